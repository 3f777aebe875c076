/* Crops a 24-bit bitmap scan to the card with libCardTrim and prints the card's size.
 *   crop SCAN.bmp DPI */
#include <CardTrim.h>

#include "bitmap_file.h"

int main(int argc, char** argv) {
    BitmapFile scan;
    if (argc != 3 || readBitmapFile(argv[1], &scan) != 0 || scan.bitCount != 24) {
        fprintf(stderr, "usage: crop SCAN.bmp DPI (a 24-bit bitmap)\n");
        return 2;
    }
    int32_t width = scan.width, height = scan.height;
    int32_t result = CardTrim(scan.bytes + scan.pixelOffset, &width, &height, 24, 0, 0, 0, atoi(argv[2]));
    free(scan.bytes);
    if (result != 1) {
        fprintf(stderr, "CardTrim failed (%d)\n", (int)result);
        return 1;
    }
    printf("card %dx%d\n", (int)width, (int)height);
    return 0;
}
