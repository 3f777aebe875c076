/* PermitScan: reads the printed fields of the Taiwan residents' travel permit and of the Hong Kong
 * and Macau travel permit from scans of the card's two sides.
 *
 * InitPermitScan once with the folder that holds libGlyphSort.so, libQrPeek.so and SegRecog.dat;
 * then PermitScan for each card, each call followed by ReleaseOCRResult on its result (also after
 * a failure); finally ReleasePermitScan. Calls must be serialised: the library keeps one set of
 * work buffers. */
#ifndef PERMITSCAN_H
#define PERMITSCAN_H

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
#if defined(PERMITSCAN_BUILDING) && !defined(_WIN32)
#define PERMITSCAN_API __attribute__((visibility("default")))
#else
#define PERMITSCAN_API
#endif

/* A device-independent bitmap in four parts, which need not lie in one block:
 *   fileHeader  the 14-byte bitmap file header ("BM", file size, two reserved words, pixel offset)
 *   infoHeader  the 40-byte bitmap info header (size 40, width, height > 0, planes, bit count,
 *               compression, image size, resolutions, colour counts)
 *   palette     2 entries (1 bit) or 256 entries (8 bits) of 4 bytes; unused for 24 bits
 *   bits        the pixel rows, bottom row first, each padded to a multiple of 4 bytes
 * Images of 1, 8 and 24 bits per pixel are read. */
typedef struct DibImage {
    uint8_t* fileHeader;
    uint8_t* infoHeader;
    uint8_t* palette;
    uint8_t* bits;
} DibImage;

/* One read field. fieldSource: 0 and 1 the text fields of the Taiwan permit's first and second
 * side, 2 the text fields of the Hong Kong and Macau permit's first side, 3 its QR codes on the
 * second side. fieldIndex numbers the fields of one source from 0. text is zero-terminated for
 * text fields; for QR fields it holds the decoder's textLength bytes. */
typedef struct PermitField {
    int32_t fieldSource;
    int32_t fieldIndex;
    int32_t reserved[2];
    char text[260];
    int32_t textLength;
} PermitField;

/* The caller's result record. fields is allocated by PermitScan and freed by ReleaseOCRResult.
 * failedField is -1 unless a field failed, then that field's number (the fields before it hold
 * valid text). anchorNX/anchorNY: top-left corner of the anchor found in image N. */
typedef struct PermitResult {
    int32_t fieldCount;
    int32_t failedField;
    int32_t anchor1X;
    int32_t anchor1Y;
    int32_t anchor2X;
    int32_t anchor2Y;
    PermitField* fields;
} PermitResult;

/* Result codes of InitPermitScan. */
#define PERMITSCAN_INIT_OK 0
#define PERMITSCAN_INIT_NO_FOLDER 1      /* dictionaryFolder is null */
#define PERMITSCAN_INIT_LOAD_FAILED 2    /* a library, a function or the dictionary cannot be loaded */

/* Result codes of PermitScan. */
#define PERMITSCAN_OK 0
#define PERMITSCAN_BAD_ARGUMENT 1        /* an image, anchorIndex, anchorSide or result is null */
#define PERMITSCAN_BAD_IMAGE 3           /* an image descriptor is invalid, or no memory for its grey copy */
#define PERMITSCAN_NO_ANCHOR 4           /* no anchor matched in one of the images */
#define PERMITSCAN_NO_LAYOUT 5           /* image1 shows a second side (its anchor selects no layout) */
#define PERMITSCAN_NO_MEMORY 6           /* no memory for the fields array */
#define PERMITSCAN_OUTSIDE_IMAGE 7       /* a search window or field region lies outside its image */
#define PERMITSCAN_FIELD_UNREADABLE 17   /* a field gave no acceptable text, or no QR code decoded */
#define PERMITSCAN_NOT_INITIALISED 18    /* called before a successful InitPermitScan or after ReleasePermitScan */

/* Loads libGlyphSort.so and libQrPeek.so from dictionaryFolder (no trailing separator) and the
 * dictionary SegRecog.dat from the same folder. */
PERMITSCAN_API int32_t CARDSCAN_CALL InitPermitScan(const char* dictionaryFolder);

/* Reads the fields of the card whose two sides are image1 and image2. anchorIndex (0..3) and
 * anchorSide (1 or 4) receive the anchor found in image1: 0 selects the Taiwan permit (3 fields),
 * 2 the Hong Kong and Macau permit (4 fields). When image1 is a 24-bit image both images are
 * converted to grey; otherwise both must be 8-bit grey images. */
PERMITSCAN_API int32_t CARDSCAN_CALL PermitScan(const DibImage* image1, const DibImage* image2, int32_t* anchorIndex,
                                  int32_t* anchorSide, PermitResult* result);

/* Frees result->fields and sets it to null; harmless on a null record or null fields. */
PERMITSCAN_API void CARDSCAN_CALL ReleaseOCRResult(PermitResult* result);

/* Unloads the libraries loaded by InitPermitScan. */
PERMITSCAN_API void CARDSCAN_CALL ReleasePermitScan(void);

#ifdef __cplusplus
}
#endif

#endif /* PERMITSCAN_H */
