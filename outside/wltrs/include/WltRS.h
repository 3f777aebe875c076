/* The photo decoder: turns a card's compressed photo file (".wlt") into a 102 x 126 pixel 24-bit
 * bitmap named "XP.bmp" in the same folder. */
#ifndef WLTRS_H
#define WLTRS_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(WLTRS_BUILDING)
#define WLTRS_API __attribute__((visibility("default")))
#else
#define WLTRS_API
#endif

/* mode must be 1. Returns 1 when "XP.bmp" was written; -1 when the photo file cannot be read,
 * -2 when it is not a valid photo, -3 when the bitmap cannot be written, -4 for another mode. */
WLTRS_API int GetBmp(const char* wltFile, int mode);

#ifdef __cplusplus
}
#endif

#endif /* WLTRS_H */
