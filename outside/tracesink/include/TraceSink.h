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

#if defined(TRACESINK_BUILDING)
#define TRACESINK_API __attribute__((visibility("default")))
#else
#define TRACESINK_API
#endif

TRACESINK_API void logInfoStr(const char* message, const char* value, const char* folder);
TRACESINK_API void logInfoInt(const char* message, int value, const char* folder);

#ifdef __cplusplus
}
#endif

#endif /* TRACESINK_H */
