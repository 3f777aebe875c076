/* The public header used from C: calls before and after loading a dictionary. */
#include "GlyphSort.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <direct.h>
#include <io.h>
/* A new folder in the current one, from a pattern ending in XXXXXX. */
static char* makeFolder(char* pattern) { return _mktemp(pattern) != NULL && _mkdir(pattern) == 0 ? pattern : NULL; }
#define FOLDER_PATTERN "glyphsort-c-XXXXXX"
#define rmdir _rmdir
#else
#include <unistd.h>
/* mkdtemp, like the Windows helper, replaces the XXXXXX inside the buffer it is given, so the
   pattern must be a writable array and not a string literal. */
#define makeFolder mkdtemp
#define FOLDER_PATTERN "/tmp/glyphsort-c-XXXXXX"
#endif

#define DICTIONARY_SIZE 318942

static int failures = 0;

static void check(int condition, const char* what) {
    if (!condition) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

int main(void) {
    uint8_t pixels[6 * 8];
    GlyphImage glyph;
    GlyphCandidate candidates[3];
    char folder[] = FOLDER_PATTERN;
    char path[64];
    unsigned char* dictionary;
    FILE* file;
    int i;

    /* Ink fills columns 1..4 and rows 1..6, leaving a one-pixel background border: i = 7 is row 1,
       column 1 and gives 1, while i = 6 is column 0 and gives 0. */
    for (i = 0; i < 6 * 8; ++i) pixels[i] = (uint8_t)(i % 6 > 0 && i % 6 < 5 && i / 6 > 0 && i / 6 < 7);
    glyph.width = 6;
    glyph.height = 8;
    glyph.pixels = pixels;

    /* Has to run before any successful InitDictionary, because the library keeps its dictionary
       for the rest of the process. */
    check(SingleClassify_eng(&glyph, candidates, 3, 0) == 0, "classify without a dictionary fails");
    check(InitDictionary("/nonexistent") == 1, "missing dictionary gives 1");

    /* All prototypes and the projection zero: every class at distance 0, class order kept. */
    if (makeFolder(folder) == NULL) return 1;
    /* calloc supplies the zero prototypes and projection; only the label table at the start of the
       file, two bytes per class, is filled in below. */
    dictionary = calloc(1, DICTIONARY_SIZE);
    for (i = 0; i < 111; ++i) {
        dictionary[2 * i] = 0x20;
        /* The digits repeat every ten classes, so labels are not unique and the ranking is checked
           by classIndex; class 1 gets '1'. */
        dictionary[2 * i + 1] = (unsigned char)('0' + i % 10);
    }
    snprintf(path, sizeof path, "%s/SegRecog.dat", folder);
    file = fopen(path, "wb");
    fwrite(dictionary, 1, DICTIONARY_SIZE, file);
    fclose(file);
    free(dictionary);

    check(InitDictionary(folder) == 0, "dictionary loads");
    check(SingleClassify_eng(&glyph, candidates, 3, 0) == 1, "classify succeeds");
    check(candidates[0].classIndex == 0 && candidates[1].classIndex == 1 && candidates[2].classIndex == 2,
          "equal distances keep class order");
    check(candidates[1].label[0] == ' ' && candidates[1].label[1] == '1' && candidates[1].label[2] == 0,
          "labels copied");
    check(candidates[0].distance == 0, "distance zero");

    /* The file goes first, since rmdir removes only an empty folder. */
    remove(path);
    rmdir(folder);
    if (failures == 0) printf("C interface: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
