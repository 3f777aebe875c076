#pragma once

// Marks a hot loop to be compiled twice on x86-64, for AVX2 and for any x86-64 processor, the
// loader choosing the build that the processor runs. Other processors get the one plain build:
// their compilers know no "avx2" target; Windows has no loader support (ifunc) for the choice.
// ThreadSanitizer instruments the loader's chooser too, which then runs before its run-time is
// set up and crashes: a build for it gets the plain build as well.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CARDSCAN_NO_CLONES
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define CARDSCAN_NO_CLONES
#endif

#if defined(__x86_64__) && !defined(_WIN32) && !defined(CARDSCAN_NO_CLONES)
#define CARDSCAN_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#define CARDSCAN_HAS_AVX2_CLONES 1
#else
#define CARDSCAN_AVX2_CLONES
#endif

// Byte shuffles by a table of indices are one instruction on aarch64 (tbl) and in the AVX2 build
// (pshufb); a plain x86-64 build would take them apart byte by byte.
#if defined(__aarch64__) || defined(__SSSE3__) || defined(CARDSCAN_HAS_AVX2_CLONES)
#define CARDSCAN_FAST_BYTE_SHUFFLES 1
#endif
