/* Classifies a drawn capital L with libGlyphSort and prints the three best classes.
 *   glyph DICTIONARY-FOLDER */
#include <GlyphSort.h>

#include <stdio.h>

int main(int argc, char** argv) {
    enum { W = 20, H = 30, STROKE = 5 };
    uint8_t pixels[W * H] = {0};
    /* Sets the left 5 columns and the bottom 5 rows to 1, the rest to 0, in rows of 20 bytes
       without padding. */
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            pixels[y * W + x] = (uint8_t)(x < STROKE || y >= H - STROKE);

    /* The argument count is tested first, so argv[1] exists when it is used. */
    if (argc != 2 || InitDictionary(argv[1]) != 0) {
        fprintf(stderr, "usage: glyph DICTIONARY-FOLDER (the folder with SegRecog.dat)\n");
        return 2;
    }
    GlyphImage glyph = {W, H, pixels};
    GlyphCandidate best[3];
    /* Success is 1 here, but 0 for InitDictionary above. */
    if (SingleClassify_eng(&glyph, best, 3, 0) != 1) {
        fprintf(stderr, "SingleClassify_eng failed\n");
        return 1;
    }
    for (int i = 0; i < 3; ++i)
        printf("%d: '%c' distance %d\n", i + 1, best[i].label[1], (int)best[i].distance);
    return 0;
}
