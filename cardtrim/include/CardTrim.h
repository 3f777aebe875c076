/* CardTrim: crops a scanned identity card image, in place, to the card.
 *
 * The image is 24 bits per pixel, row 0 first, rows padded to a multiple of 4 bytes
 * (((24 x width + 31) / 32) x 4 bytes a row), landscape (width >= height), scanned at 100, 150,
 * 200 or 300 dpi with the card's edges parallel to the image's. Byte 1 of each pixel (green in
 * bitmap order) finds the left, top and bottom edges, byte 0 (blue) the right edge.
 *
 * The settings file "IDCardDeskewConfig.ini" beside the library is read on every call; a missing
 * file or key gives the built-in value. The library keeps no state between calls; callers on
 * several threads still serialise their calls. */
#ifndef CARDTRIM_H
#define CARDTRIM_H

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
#if defined(CARDTRIM_BUILDING) && !defined(_WIN32)
#define CARDTRIM_API __attribute__((visibility("default")))
#else
#define CARDTRIM_API
#endif

/* Finds the card in the width x height image at imageData and moves the card's rectangle to the
 * start of the buffer, with rows of ((24 x newWidth + 31) / 32) x 4 bytes (padding bytes zero);
 * the bytes behind the crop keep their content. bitCount must be 24 and dpi 100, 150, 200 or 300;
 * reserved1 to reserved3 are not read.
 *
 * Returns 1 on success, with the crop's width and height stored through imageWidth and
 * imageHeight. Returns -1 and changes nothing (neither the buffer nor the sizes) when an argument
 * is missing or out of range (also: a size below 20 rows, width < height), when the card's left
 * edge lies beyond the middle of the image, when the settings make an empty crop, or when memory
 * runs out. */
CARDTRIM_API int32_t CARDSCAN_CALL CardTrim(uint8_t* imageData, int32_t* imageWidth, int32_t* imageHeight, int32_t bitCount,
                              int32_t reserved1, int32_t reserved2, int32_t reserved3, int32_t dpi);

#ifdef __cplusplus
}
#endif

#endif /* CARDTRIM_H */
