#pragma once

// Thin wrappers over the vector instructions, one struct per register type, so that one kernel
// source compiles for SSE2 and for AVX alike: the kernel is included once in a namespace that
// names the structs for its instruction set. Plain IEEE operations only (no fused multiply-add,
// no approximations), so a kernel gives the same bits at either width as its scalar form.
//
// load / store need addresses aligned to the vector; loadu / storeu take any address.
// storeFloats / storeInts write `width` values (the doubles' floats or 32-bit integers, from the
// low lanes of an __m128 / __m128i). leaveVectors() ends the wide registers' use before plain
// code runs (the compiler does not always do so itself, and SSE code after it then runs slowly).

#include "dsp/Simd.h"

#if BRELIX_SIMD_SSE2

namespace marlo::simd
{
namespace sse2
{
struct Floats
{
    using Vec = __m128;
    static constexpr int width = 4;

    static Vec load (const float* p) noexcept { return _mm_load_ps (p); }
    static Vec loadu (const float* p) noexcept { return _mm_loadu_ps (p); }
    static void store (float* p, Vec x) noexcept { _mm_store_ps (p, x); }
    static void storeu (float* p, Vec x) noexcept { _mm_storeu_ps (p, x); }
    static Vec set1 (float x) noexcept { return _mm_set1_ps (x); }
    static Vec zero() noexcept { return _mm_setzero_ps(); }
    static Vec add (Vec a, Vec b) noexcept { return _mm_add_ps (a, b); }
    static Vec sub (Vec a, Vec b) noexcept { return _mm_sub_ps (a, b); }
    static Vec mul (Vec a, Vec b) noexcept { return _mm_mul_ps (a, b); }
    static Vec div (Vec a, Vec b) noexcept { return _mm_div_ps (a, b); }
    static Vec bitOr (Vec a, Vec b) noexcept { return _mm_or_ps (a, b); }
    static Vec bitXor (Vec a, Vec b) noexcept { return _mm_xor_ps (a, b); }
    static Vec greater (Vec a, Vec b) noexcept { return _mm_cmpgt_ps (a, b); }
    static Vec less (Vec a, Vec b) noexcept { return _mm_cmplt_ps (a, b); }
    static Vec greaterOrEqual (Vec a, Vec b) noexcept { return _mm_cmpge_ps (a, b); }
    static bool any (Vec mask) noexcept { return _mm_movemask_ps (mask) != 0; }
    static Vec select (Vec mask, Vec yes, Vec no) noexcept { return _mm_or_ps (_mm_and_ps (mask, yes), _mm_andnot_ps (mask, no)); }
    static void leaveVectors() noexcept {}
};

struct Doubles
{
    using Vec = __m128d;
    static constexpr int width = 2;

    static Vec loadu (const double* p) noexcept { return _mm_loadu_pd (p); }
    static void storeu (double* p, Vec x) noexcept { _mm_storeu_pd (p, x); }
    static Vec set1 (double x) noexcept { return _mm_set1_pd (x); }
    static Vec zero() noexcept { return _mm_setzero_pd(); }
    static Vec add (Vec a, Vec b) noexcept { return _mm_add_pd (a, b); }
    static Vec sub (Vec a, Vec b) noexcept { return _mm_sub_pd (a, b); }
    static Vec mul (Vec a, Vec b) noexcept { return _mm_mul_pd (a, b); }
    static Vec div (Vec a, Vec b) noexcept { return _mm_div_pd (a, b); }
    static Vec min (Vec a, Vec b) noexcept { return _mm_min_pd (a, b); }
    static Vec max (Vec a, Vec b) noexcept { return _mm_max_pd (a, b); }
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
    static void storeInts (int* p, __m128i x) noexcept { _mm_storel_epi64 (reinterpret_cast<__m128i*> (p), x); }
    static void leaveVectors() noexcept {}
};

/** Two channels frame by frame through a step on an __m128 with the left sample in lane 0 and the
    right one in lane 1: out[c][i] = lane c of step (in[0][i], in[1][i]). In place when out is in. */
template <typename Step>
BRELIX_FORCE_INLINE void runChannelPair (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                         int numFrames, Step&& step) noexcept
{
    for (int i = 0; i < numFrames; ++i)
    {
        alignas (16) float y[4];
        _mm_store_ps (y, step (_mm_setr_ps (inLeft[i], inRight[i], 0.0f, 0.0f)));
        outLeft[i] = y[0];
        outRight[i] = y[1];
    }
}
} // namespace sse2

namespace avx
{
struct Floats
{
    using Vec = __m256;
    static constexpr int width = 8;

    BRELIX_TARGET_AVX static Vec load (const float* p) noexcept { return _mm256_load_ps (p); }
    BRELIX_TARGET_AVX static Vec loadu (const float* p) noexcept { return _mm256_loadu_ps (p); }
    BRELIX_TARGET_AVX static void store (float* p, Vec x) noexcept { _mm256_store_ps (p, x); }
    BRELIX_TARGET_AVX static void storeu (float* p, Vec x) noexcept { _mm256_storeu_ps (p, x); }
    BRELIX_TARGET_AVX static Vec set1 (float x) noexcept { return _mm256_set1_ps (x); }
    BRELIX_TARGET_AVX static Vec zero() noexcept { return _mm256_setzero_ps(); }
    BRELIX_TARGET_AVX static Vec add (Vec a, Vec b) noexcept { return _mm256_add_ps (a, b); }
    BRELIX_TARGET_AVX static Vec sub (Vec a, Vec b) noexcept { return _mm256_sub_ps (a, b); }
    BRELIX_TARGET_AVX static Vec mul (Vec a, Vec b) noexcept { return _mm256_mul_ps (a, b); }
    BRELIX_TARGET_AVX static Vec div (Vec a, Vec b) noexcept { return _mm256_div_ps (a, b); }
    BRELIX_TARGET_AVX static Vec bitOr (Vec a, Vec b) noexcept { return _mm256_or_ps (a, b); }
    BRELIX_TARGET_AVX static Vec bitXor (Vec a, Vec b) noexcept { return _mm256_xor_ps (a, b); }
    BRELIX_TARGET_AVX static Vec greater (Vec a, Vec b) noexcept { return _mm256_cmp_ps (a, b, _CMP_GT_OS); }
    BRELIX_TARGET_AVX static Vec less (Vec a, Vec b) noexcept { return _mm256_cmp_ps (a, b, _CMP_LT_OS); }
    BRELIX_TARGET_AVX static Vec greaterOrEqual (Vec a, Vec b) noexcept { return _mm256_cmp_ps (a, b, _CMP_GE_OS); }
    BRELIX_TARGET_AVX static bool any (Vec mask) noexcept { return _mm256_movemask_ps (mask) != 0; }
    BRELIX_TARGET_AVX static Vec select (Vec mask, Vec yes, Vec no) noexcept
    {
        return _mm256_or_ps (_mm256_and_ps (mask, yes), _mm256_andnot_ps (mask, no));
    }
    BRELIX_TARGET_AVX static void leaveVectors() noexcept { _mm256_zeroupper(); }
};

struct Doubles
{
    using Vec = __m256d;
    static constexpr int width = 4;

    BRELIX_TARGET_AVX static Vec loadu (const double* p) noexcept { return _mm256_loadu_pd (p); }
    BRELIX_TARGET_AVX static void storeu (double* p, Vec x) noexcept { _mm256_storeu_pd (p, x); }
    BRELIX_TARGET_AVX static Vec set1 (double x) noexcept { return _mm256_set1_pd (x); }
    BRELIX_TARGET_AVX static Vec zero() noexcept { return _mm256_setzero_pd(); }
    BRELIX_TARGET_AVX static Vec add (Vec a, Vec b) noexcept { return _mm256_add_pd (a, b); }
    BRELIX_TARGET_AVX static Vec sub (Vec a, Vec b) noexcept { return _mm256_sub_pd (a, b); }
    BRELIX_TARGET_AVX static Vec mul (Vec a, Vec b) noexcept { return _mm256_mul_pd (a, b); }
    BRELIX_TARGET_AVX static Vec div (Vec a, Vec b) noexcept { return _mm256_div_pd (a, b); }
    BRELIX_TARGET_AVX static Vec min (Vec a, Vec b) noexcept { return _mm256_min_pd (a, b); }
    BRELIX_TARGET_AVX static Vec max (Vec a, Vec b) noexcept { return _mm256_max_pd (a, b); }
    BRELIX_TARGET_AVX static Vec abs (Vec a) noexcept { return _mm256_andnot_pd (_mm256_set1_pd (-0.0), a); }
    BRELIX_TARGET_AVX static Vec negate (Vec a) noexcept { return _mm256_xor_pd (_mm256_set1_pd (-0.0), a); }
    BRELIX_TARGET_AVX static Vec bitAnd (Vec a, Vec b) noexcept { return _mm256_and_pd (a, b); }
    BRELIX_TARGET_AVX static Vec less (Vec a, Vec b) noexcept { return _mm256_cmp_pd (a, b, _CMP_LT_OS); }
    BRELIX_TARGET_AVX static Vec lessOrEqual (Vec a, Vec b) noexcept { return _mm256_cmp_pd (a, b, _CMP_LE_OS); }
    BRELIX_TARGET_AVX static Vec select (Vec mask, Vec yes, Vec no) noexcept
    {
        return _mm256_or_pd (_mm256_and_pd (mask, yes), _mm256_andnot_pd (mask, no));
    }
    BRELIX_TARGET_AVX static int laneBits (Vec mask) noexcept { return _mm256_movemask_pd (mask); }

    BRELIX_TARGET_AVX static __m128i truncate (Vec a) noexcept { return _mm256_cvttpd_epi32 (a); }
    /** 64-bit lane masks from four 32-bit lane masks. */
    BRELIX_TARGET_AVX static Vec maskFrom (__m128i m) noexcept
    {
        const __m128d low = _mm_castsi128_pd (_mm_unpacklo_epi32 (m, m));
        const __m128d high = _mm_castsi128_pd (_mm_unpackhi_epi32 (m, m));
        return _mm256_insertf128_pd (_mm256_castpd128_pd256 (low), high, 1);
    }
    BRELIX_TARGET_AVX static __m128 toFloats (Vec a) noexcept { return _mm256_cvtpd_ps (a); }
    BRELIX_TARGET_AVX static Vec fromFloats (__m128 f) noexcept { return _mm256_cvtps_pd (f); }
    BRELIX_TARGET_AVX static void storeFloats (float* p, __m128 f) noexcept { _mm_storeu_ps (p, f); }
    BRELIX_TARGET_AVX static void storeInts (int* p, __m128i x) noexcept { _mm_storeu_si128 (reinterpret_cast<__m128i*> (p), x); }
    BRELIX_TARGET_AVX static void leaveVectors() noexcept { _mm256_zeroupper(); }
};
} // namespace avx
} // namespace marlo::simd

#endif
