#pragma once

// The one place that decides which vector instructions the engine may use.
//
// SSE2: every x86-64 target has it. BRELIX_SIMD_SSE2 is 1 with the intrinsics included, 0
// otherwise: code keeps a plain C++ path for the other processors.
//
// AVX: not every x86-64 processor has it, so AVX code is chosen at run time. A kernel that uses
// AVX is a function marked BRELIX_TARGET_AVX (the compiler may then use AVX inside it, and only
// there), called only when simd::avxAvailable() says so. BRELIX_TARGET_AVX asks for AVX alone,
// never FMA: a fused multiply-add rounds once where a multiply and an add round twice, so an AVX
// kernel computes exactly the floats of its SSE2 and scalar counterparts, operation for operation.
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
 #include <immintrin.h>
 #define BRELIX_SIMD_SSE2 1
 #define BRELIX_SIMD_AVX 1
 #if defined(__GNUC__) || defined(__clang__)
  #define BRELIX_TARGET_AVX __attribute__ ((target ("avx")))
 #else
  #define BRELIX_TARGET_AVX
 #endif
#else
 #define BRELIX_SIMD_SSE2 0
 #define BRELIX_SIMD_AVX 0
 #define BRELIX_TARGET_AVX
#endif

// BRELIX_FORCE_INLINE: for the small steps of a kernel that must melt into its loop (the compiler's
// own judgement keeps a large step as a call, and its vectors then go through memory).
#if defined(_MSC_VER)
 #define BRELIX_FORCE_INLINE __forceinline
#elif defined(__GNUC__) || defined(__clang__)
 #define BRELIX_FORCE_INLINE inline __attribute__ ((always_inline))
#else
 #define BRELIX_FORCE_INLINE inline
#endif

namespace marlo::simd
{
/** True when the processor and the operating system support AVX and it has not been turned off
    with allowAvx (false). Cheap: the processor is asked once per process. */
bool avxAvailable() noexcept;

/** Turns the AVX kernels off (false) or back on where the processor has them, for the whole
    process; tests and benchmarks use it to run the SSE2 paths on an AVX machine. */
void allowAvx (bool allowed) noexcept;

/** Whether the processor itself supports AVX, whatever allowAvx says. */
bool processorHasAvx() noexcept;
} // namespace marlo::simd
