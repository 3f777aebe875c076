/* The public header used from C: a card drawn on a dark bed at 100 dpi, cropped. */
#include "CardTrim.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
    int32_t width = 362, height = 219;
    const int32_t stride = (24 * 362 + 31) / 32 * 4;
    uint8_t* image = (uint8_t*)malloc((size_t)(stride * height));
    int x, y, result;
    if (image == NULL) return 1;
    memset(image, 0, (size_t)(stride * height));
    /* The bed is dark (22); the card, 337 x 213 pixels, lies at column 12, row 3. */
    for (y = 0; y < height; ++y)
        for (x = 0; x < width; ++x) {
            uint8_t* p = image + y * stride + 3 * x;
            int card = x >= 12 && x < 12 + 337 && y >= 3 && y < 3 + 213;
            p[0] = p[1] = p[2] = card ? 236 : 22;
        }
    result = CardTrim(image, &width, &height, 24, 0, 0, 0, 100);
    free(image);
    if (result != 1 || width < 334 || width > 340 || height < 208 || height > 216) {
        fprintf(stderr, "FAILED: CardTrim gave %d, %d x %d\n", (int)result, (int)width, (int)height);
        return 1;
    }
    return 0;
}
