#pragma once
// The one place that asks the processor which vector instructions it runs; every pixel kernel that has wider
// forms chooses among them from this answer.
//
// Two ways of choosing: a kernel written with intrinsics asks cpuFeatures() (read once) and keeps a pointer to the
// widest form offered. A plain loop written in blocks of 16 pixels, which the compiler vectorizes, is marked
// OSTREL_VECTOR_CLONES: on x86-64 with GCC it is also compiled for AVX2 and the loader picks the copy the
// processor runs (the baseline build targets plain x86-64, so the wide copy would otherwise never be used). Not
// under ThreadSanitizer: its instrumented resolver would run in the loader before the sanitizer's runtime is up.

namespace ostrel::image_correction {

struct CpuFeatures {
    bool sse41 = false;
    bool avx2 = false;
    bool avx512 = false;  // F, BW and VL: what every AVX-512 kernel here needs
    bool avx512Vbmi = false;
    bool avx512Vbmi2 = false;
    bool popcnt = false;
};

// What this processor offers; all false away from x86.
const CpuFeatures& cpuFeatures();

}  // namespace ostrel::image_correction

#if defined(__x86_64__) || defined(__i386__)
#define OSTREL_X86 1
#endif

#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__)
#define OSTREL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define OSTREL_VECTOR_CLONES
#endif
