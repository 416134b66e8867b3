#include "dsp/FloatRoundedTrig.h"

#include "dsp/Simd.h"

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

struct Ops
{
    using Vec = __m128d;
    static constexpr int width = 2;

    static Vec load (const double* p) noexcept { return _mm_loadu_pd (p); }
    static Vec set1 (double x) noexcept { return _mm_set1_pd (x); }
    static Vec zero() noexcept { return _mm_setzero_pd(); }
    static Vec add (Vec a, Vec b) noexcept { return _mm_add_pd (a, b); }
    static Vec sub (Vec a, Vec b) noexcept { return _mm_sub_pd (a, b); }
    static Vec mul (Vec a, Vec b) noexcept { return _mm_mul_pd (a, b); }
    static Vec div (Vec a, Vec b) noexcept { return _mm_div_pd (a, b); }
    static Vec abs (Vec a) noexcept { return _mm_andnot_pd (_mm_set1_pd (-0.0), a); }
    static Vec negate (Vec a) noexcept { return _mm_xor_pd (_mm_set1_pd (-0.0), a); }
    static Vec bitAnd (Vec a, Vec b) noexcept { return _mm_and_pd (a, b); }
    static Vec less (Vec a, Vec b) noexcept { return _mm_cmplt_pd (a, b); }
    static Vec lessOrEqual (Vec a, Vec b) noexcept { return _mm_cmple_pd (a, b); }
    static Vec select (Vec mask, Vec yes, Vec no) noexcept { return _mm_or_pd (_mm_and_pd (mask, yes), _mm_andnot_pd (mask, no)); }
    static int laneBits (Vec mask) noexcept { return _mm_movemask_pd (mask); }

    static __m128i truncate (Vec a) noexcept { return _mm_cvttpd_epi32 (a); }
    /** 64-bit lane masks from the low two 32-bit lane masks. */
    static Vec maskFrom (__m128i m) noexcept { return _mm_castsi128_pd (_mm_unpacklo_epi32 (m, m)); }
    static __m128 toFloats (Vec a) noexcept { return _mm_cvtpd_ps (a); }
    static Vec fromFloats (__m128 f) noexcept { return _mm_cvtps_pd (f); }
    static void storeFloats (float* p, __m128 f) noexcept { _mm_store_sd (reinterpret_cast<double*> (p), _mm_castps_pd (f)); }
    static void leaveVectors() noexcept {}
};

#include "dsp/FloatRoundedTrigKernels.inl"

#undef BRELIX_LANE_TARGET
} // namespace sse2

namespace avx
{
#define BRELIX_LANE_TARGET BRELIX_TARGET_AVX

struct Ops
{
    using Vec = __m256d;
    static constexpr int width = 4;

    BRELIX_LANE_TARGET static Vec load (const double* p) noexcept { return _mm256_loadu_pd (p); }
    BRELIX_LANE_TARGET static Vec set1 (double x) noexcept { return _mm256_set1_pd (x); }
    BRELIX_LANE_TARGET static Vec zero() noexcept { return _mm256_setzero_pd(); }
    BRELIX_LANE_TARGET static Vec add (Vec a, Vec b) noexcept { return _mm256_add_pd (a, b); }
    BRELIX_LANE_TARGET static Vec sub (Vec a, Vec b) noexcept { return _mm256_sub_pd (a, b); }
    BRELIX_LANE_TARGET static Vec mul (Vec a, Vec b) noexcept { return _mm256_mul_pd (a, b); }
    BRELIX_LANE_TARGET static Vec div (Vec a, Vec b) noexcept { return _mm256_div_pd (a, b); }
    BRELIX_LANE_TARGET static Vec abs (Vec a) noexcept { return _mm256_andnot_pd (_mm256_set1_pd (-0.0), a); }
    BRELIX_LANE_TARGET static Vec negate (Vec a) noexcept { return _mm256_xor_pd (_mm256_set1_pd (-0.0), a); }
    BRELIX_LANE_TARGET static Vec bitAnd (Vec a, Vec b) noexcept { return _mm256_and_pd (a, b); }
    BRELIX_LANE_TARGET static Vec less (Vec a, Vec b) noexcept { return _mm256_cmp_pd (a, b, _CMP_LT_OS); }
    BRELIX_LANE_TARGET static Vec lessOrEqual (Vec a, Vec b) noexcept { return _mm256_cmp_pd (a, b, _CMP_LE_OS); }
    BRELIX_LANE_TARGET static Vec select (Vec mask, Vec yes, Vec no) noexcept
    {
        return _mm256_or_pd (_mm256_and_pd (mask, yes), _mm256_andnot_pd (mask, no));
    }
    BRELIX_LANE_TARGET static int laneBits (Vec mask) noexcept { return _mm256_movemask_pd (mask); }

    BRELIX_LANE_TARGET static __m128i truncate (Vec a) noexcept { return _mm256_cvttpd_epi32 (a); }
    /** 64-bit lane masks from four 32-bit lane masks. */
    BRELIX_LANE_TARGET static Vec maskFrom (__m128i m) noexcept
    {
        const __m128d low = _mm_castsi128_pd (_mm_unpacklo_epi32 (m, m));
        const __m128d high = _mm_castsi128_pd (_mm_unpackhi_epi32 (m, m));
        return _mm256_insertf128_pd (_mm256_castpd128_pd256 (low), high, 1);
    }
    BRELIX_LANE_TARGET static __m128 toFloats (Vec a) noexcept { return _mm256_cvtpd_ps (a); }
    BRELIX_LANE_TARGET static Vec fromFloats (__m128 f) noexcept { return _mm256_cvtps_pd (f); }
    BRELIX_LANE_TARGET static void storeFloats (float* p, __m128 f) noexcept { _mm_storeu_ps (p, f); }
    BRELIX_LANE_TARGET static void leaveVectors() noexcept { _mm256_zeroupper(); }
};

#include "dsp/FloatRoundedTrigKernels.inl"

#undef BRELIX_LANE_TARGET
} // namespace avx
#endif
} // namespace

FloatRoundedTrig::Kernel FloatRoundedTrig::fastestKernel() noexcept
{
#if BRELIX_SIMD_SSE2
    return simd::avxAvailable() ? Kernel::avx : Kernel::sse2;
#else
    return Kernel::plain;
#endif
}

void FloatRoundedTrig::cosines (Kernel kernel, const double* x, float* out, int n) noexcept
{
#if BRELIX_SIMD_SSE2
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
