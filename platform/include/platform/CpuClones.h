#pragma once

// Marks a hot loop to be compiled twice on x86-64, for AVX2 and for any x86-64 processor, the
// loader choosing the build that the processor runs. Other processors get the one plain build:
// their compilers know no "avx2" target; Windows has no loader support (ifunc) for the choice.
#if defined(__x86_64__) && !defined(_WIN32)
#define CARDSCAN_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define CARDSCAN_AVX2_CLONES
#endif
