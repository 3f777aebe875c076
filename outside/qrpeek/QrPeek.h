/* QrPeek: reads a QR code from an 8-bit grey buffer. */
#ifndef QRPEEK_H
#define QRPEEK_H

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
#if defined(_WIN32)
#define QRPEEK_API
#else
#define QRPEEK_API __attribute__((visibility("default")))
#endif

#define QRPEEK_TEXT_CAPACITY 260

/* pixels: width x height bytes, row-major, top row first (0 dark, 255 light). On success returns 0,
 * writes at most 260 bytes of the decoded text (UTF-8, not zero-terminated when it fills the
 * buffer, cut at a character boundary) into text and their number into *textLength. Returns 1 for
 * a missing argument or an impossible size, 2 when no QR code is found. */
QRPEEK_API int32_t CARDSCAN_CALL QRDecodeFromBuf(uint8_t* pixels, int32_t height, int32_t width, char* text,
                                             int32_t* textLength);

#ifdef __cplusplus
}
#endif

#endif
