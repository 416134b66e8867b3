/*
 * Runs cosine() or tangent() over arrays, choosing between a one-argument-at-a-time loop and SSE2
 * or AVX kernels. Both vector kernels come from one shared kernel file, included twice in separate
 * namespaces with its own Ops lane type each time, so one body of code is built at two widths.
 */
#include "dsp/FloatRoundedTrig.h"

#include "dsp/Simd.h"
#include "dsp/VectorOps.h"

namespace marlo
{
namespace
{
void plainCosines (const double* x, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = FloatRoundedTrig::cosine (x[i]);
}

void plainTangents (const double* x, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = FloatRoundedTrig::tangent (x[i]);
}

#if BRELIX_SIMD_SSE2
namespace sse2
{
#define BRELIX_LANE_TARGET

using Ops = simd::sse2::Doubles;

#include "dsp/FloatRoundedTrigKernels.inl"

#undef BRELIX_LANE_TARGET
} // namespace sse2

namespace avx
{
#define BRELIX_LANE_TARGET BRELIX_TARGET_AVX

using Ops = simd::avx::Doubles;

#include "dsp/FloatRoundedTrigKernels.inl"

#undef BRELIX_LANE_TARGET
} // namespace avx
#endif
} // namespace

void FloatRoundedTrig::cosines (Kernel kernel, const double* x, float* out, int n) noexcept
{
#if BRELIX_SIMD_SSE2
    // AVX runs only when it is asked for and the processor reports it. Any other non-plain
    // request, including AVX on a processor without it, takes SSE2. A build without SSE2 always
    // takes the plain loop.
    if (kernel == Kernel::avx && simd::processorHasAvx())
        return avx::cosines (x, out, n);
    if (kernel != Kernel::plain)
        return sse2::cosines (x, out, n);
#endif
    plainCosines (x, out, n);
}

void FloatRoundedTrig::tangents (Kernel kernel, const double* x, float* out, int n) noexcept
{
#if BRELIX_SIMD_SSE2
    if (kernel == Kernel::avx && simd::processorHasAvx())
        return avx::tangents (x, out, n);
    if (kernel != Kernel::plain)
        return sse2::tangents (x, out, n);
#endif
    plainTangents (x, out, n);
}
} // namespace marlo
