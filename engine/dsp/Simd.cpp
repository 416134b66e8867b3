#include "dsp/Simd.h"

#include <atomic>

#if BRELIX_SIMD_AVX && defined(_MSC_VER)
 #include <intrin.h>
#endif

namespace marlo::simd
{
namespace
{
bool askProcessor() noexcept
{
#if BRELIX_SIMD_AVX && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx");
#elif BRELIX_SIMD_AVX && defined(_MSC_VER)
    // AVX needs the instructions (CPUID 1, ECX bit 28) and an operating system that saves the
    // upper register halves (OSXSAVE, ECX bit 27, and XCR0 bits 1 and 2).
    int info[4] = {};
    __cpuid (info, 1);
    const bool instructions = (info[2] & (1 << 28)) != 0;
    const bool osSaves = (info[2] & (1 << 27)) != 0;
    return instructions && osSaves && (_xgetbv (0) & 6) == 6;
#else
    return false;
#endif
}

const bool hasAvx = askProcessor();
std::atomic<bool> avxAllowed { true };
} // namespace

bool processorHasAvx() noexcept
{
    return hasAvx;
}

bool avxAvailable() noexcept
{
    return hasAvx && avxAllowed.load (std::memory_order_relaxed);
}

void allowAvx (bool allowed) noexcept
{
    avxAllowed.store (allowed, std::memory_order_relaxed);
}
} // namespace marlo::simd
