/* QrPeek: reads a QR code from an 8-bit grey buffer. */
#ifndef QRPEEK_H
#define QRPEEK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QRPEEK_TEXT_CAPACITY 260

/* pixels: width x height bytes, row-major, top row first (0 dark, 255 light). On success returns 0,
 * writes at most 260 bytes of the decoded text (UTF-8, not zero-terminated when it fills the
 * buffer, cut at a character boundary) into text and their number into *textLength. Returns 1 for
 * a missing argument or an impossible size, 2 when no QR code is found. */
__attribute__((visibility("default"))) int32_t QRDecodeFromBuf(uint8_t* pixels, int32_t height, int32_t width, char* text,
                                                              int32_t* textLength);

#ifdef __cplusplus
}
#endif

#endif
