/* Reads the chip-reader library's version and the first character class of the dictionary's
 * folder: the smallest program that loads two of the DLLs through their import libraries.
 *   x86_64-w64-mingw32-gcc -Iinclude example.c -Llib -lQF305DLL -lGlyphSort -o example.exe
 * Run it in the folder that holds the DLLs (bin), with the dictionary's folder as its argument. */
#include "GlyphSort.h"
#include "QF305DLL.h"

#include <stdio.h>

int main(int argc, char** argv) {
    char version[16] = {0};
    if (ZOLT_GetDLLVersion(version) != 0) return 1;
    printf("QF305DLL %s\n", version);
    if (argc > 1) {
        int loaded = InitDictionary(argv[1]);
        printf("InitDictionary(\"%s\") = %d\n", argv[1], loaded);
        if (loaded != 0) return 2;
    }
    return 0;
}
