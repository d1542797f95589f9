#pragma once
// Hot loops are written as plain blocks of 16 pixels that the compiler vectorizes. On x86-64 with GCC each such
// function is also compiled for AVX2, and the loader picks the copy the processor runs (the baseline build targets
// plain x86-64, so the wide copy would otherwise never be used). Not under ThreadSanitizer: its instrumented
// resolver would run in the loader before the sanitizer's runtime is up.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__)
#define OSTREL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define OSTREL_VECTOR_CLONES
#endif
