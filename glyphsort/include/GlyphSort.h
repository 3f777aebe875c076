/* GlyphSort: recognises one printed character from a small black-and-white image against a
 * trained dictionary ("SegRecog.dat") of 111 classes.
 *
 * Call InitDictionary once with the folder that holds the dictionary, then SingleClassify_eng
 * for each character. The library keeps one dictionary and static work storage: callers
 * serialise their calls. */
#ifndef GLYPHSORT_H
#define GLYPHSORT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* CARDSCAN_CALL, the calling convention of every exported function of the system's libraries
 * and of the outside libraries they load: __stdcall on 32-bit Windows (defined before this header
 * to build or call the libraries with another one); 64-bit Windows and Linux have only one. */
#ifndef CARDSCAN_CALL
#if defined(_WIN32) && !defined(_WIN64)
#define CARDSCAN_CALL __stdcall
#else
#define CARDSCAN_CALL
#endif
#endif

/* On Windows the library's .def file lists its exports. */
#if defined(GLYPHSORT_BUILDING) && !defined(_WIN32)
#define GLYPHSORT_API __attribute__((visibility("default")))
#else
#define GLYPHSORT_API
#endif

/* A character image: width x height bytes, row-major, top row first, no row padding.
 * 1 is ink, 0 is background. */
typedef struct GlyphImage {
    int32_t width;
    int32_t height;
    const uint8_t* pixels;
} GlyphImage;

/* One ranked class. label[0..1] are the class's two label bytes: a one-byte character is stored
 * as a space (0x20) and the character, a Chinese character as its two GBK bytes; label[2..3]
 * are zero. distance is the Euclidean distance to the class's nearest prototype times 100000,
 * truncated. */
typedef struct GlyphCandidate {
    uint8_t label[4];
    int32_t distance;
    int32_t classIndex;     /* 0..110 */
    int32_t prototypeIndex; /* 0..7, the nearest prototype of the class */
} GlyphCandidate;

/* Loads "SegRecog.dat" (exactly 318,942 bytes) from dictionaryFolder, a folder path without a
 * trailing separator. Returns 0 on success; 1 when the file cannot be opened or read, or has any
 * other size, in which case the dictionary loaded before (if any) stays in use. */
GLYPHSORT_API int32_t CARDSCAN_CALL InitDictionary(const char* dictionaryFolder);

/* Classifies one glyph. candidates must hold candidateCount records (1..111); classifyMode must
 * be 0. Returns 1 and fills candidates with the best classes, nearest first. Returns 0 and
 * leaves candidates untouched when an argument is missing or out of range, no dictionary is
 * loaded, the glyph has no ink (no byte equal to 1) or cannot be normalised. */
GLYPHSORT_API int32_t CARDSCAN_CALL SingleClassify_eng(const GlyphImage* glyph, GlyphCandidate* candidates,
                                         int32_t candidateCount, int32_t classifyMode);

#ifdef __cplusplus
}
#endif

#endif /* GLYPHSORT_H */
