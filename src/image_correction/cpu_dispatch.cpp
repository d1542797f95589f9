/*
 * Queries the processor's vector extensions on first use and gives later callers the same stored
 * answer.
 */
#include "cpu_dispatch.h"

namespace ostrel::image_correction {
namespace {

CpuFeatures readFeatures() {
    CpuFeatures f;
#ifdef OSTREL_X86
    __builtin_cpu_init();
    f.sse41 = __builtin_cpu_supports("sse4.1") != 0;
    f.avx2 = __builtin_cpu_supports("avx2") != 0;
    f.avx512 = __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
               __builtin_cpu_supports("avx512vl") != 0;
    // Both VBMI flags build on avx512, so a kernel that tests one of them may use F, BW and VL
    // too.
    f.avx512Vbmi = f.avx512 && __builtin_cpu_supports("avx512vbmi") != 0;
    f.avx512Vbmi2 = f.avx512 && __builtin_cpu_supports("avx512vbmi2") != 0;
    f.popcnt = __builtin_cpu_supports("popcnt") != 0;
#endif
    return f;
}

}  // namespace

const CpuFeatures& cpuFeatures() {
    static const CpuFeatures features = readFeatures();
    return features;
}

}  // namespace ostrel::image_correction
