/* A small logging library: each call appends one timestamped line, the message followed by the
 * value, to the day's log file "TraceSink-YYYYMMDD.log" in the given folder. Texts are written
 * as the bytes given (the callers use GBK). A folder that cannot be written is skipped
 * silently; a missing folder (one level) is created. Folders and log files that this library
 * creates are readable and writable by their owner only, since the lines may hold personal
 * data. */
#ifndef TRACESINK_H
#define TRACESINK_H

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
#if defined(TRACESINK_BUILDING) && !defined(_WIN32)
#define TRACESINK_API __attribute__((visibility("default")))
#else
#define TRACESINK_API
#endif

TRACESINK_API void CARDSCAN_CALL logInfoStr(const char* message, const char* value, const char* folder);
TRACESINK_API void CARDSCAN_CALL logInfoInt(const char* message, int value, const char* folder);

#ifdef __cplusplus
}
#endif

#endif /* TRACESINK_H */
