/* The photo decoder: turns a card's compressed photo file (".wlt") into a 102 x 126 pixel 24-bit
 * bitmap named "XP.bmp" in the same folder. */
#ifndef WLTRS_H
#define WLTRS_H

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
#if defined(WLTRS_BUILDING) && !defined(_WIN32)
#define WLTRS_API __attribute__((visibility("default")))
#else
#define WLTRS_API
#endif

/* mode must be 1. Returns 1 when "XP.bmp" was written; -1 when the photo file cannot be read,
 * -2 when it is not a valid photo, -3 when the bitmap cannot be written, -4 for another mode. */
WLTRS_API int CARDSCAN_CALL GetBmp(const char* wltFile, int mode);

#ifdef __cplusplus
}
#endif

#endif /* WLTRS_H */
