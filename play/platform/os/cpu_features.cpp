/*
 * Builds the capability word from CPUID leaf 1 and asks the compiler's runtime about AVX2; other
 * processors keep the base bits and report no AVX2.
 */
#include "cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

uint32_t ProbeCpuCaps() {
    uint32_t caps = 0x7F;
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid checks that the processor has CPUID and the leaf exists.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        const bool mmx = (edx >> 23) & 1;
        const bool sse = (edx >> 25) & 1;
        if (mmx)
            caps = 0x17F;
        // SSE alone gives 0x7F | 0x80 = 0xFF; with MMX's 0x100 as well it is 0x1FF.
        if (sse)
            caps = mmx ? 0x1FF : 0xFF;
    }
#endif
    return caps;
}

bool CpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}
