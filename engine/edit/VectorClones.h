#pragma once
// Marks a function whose loops are written to vectorise: on x86-64 with GCC it is built twice, for
// the baseline and for AVX2 with FMA instructions available, and the loader picks the one this
// processor runs. Elsewhere it is built once, as usual. HALVORA_IVDEP before a loop over row
// arrays that never overlap tells GCC so, sparing it the overlap tests it would otherwise need.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define HALVORA_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define HALVORA_VECTOR_CLONES
#endif
#if defined(__GNUC__) && !defined(__clang__)
#define HALVORA_IVDEP _Pragma("GCC ivdep")
#else
#define HALVORA_IVDEP
#endif
