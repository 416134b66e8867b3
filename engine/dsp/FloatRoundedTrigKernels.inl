// The side-by-side kernels of FloatRoundedTrig::cosines() and tangents(), included once per
// instruction set by FloatRoundedTrig.cpp inside a namespace that provides:
//   - BRELIX_LANE_TARGET: the attribute every function here carries (empty, or BRELIX_TARGET_AVX);
//   - Ops: the doubles of that instruction set from dsp/VectorOps.h.
// Each lane takes the operations of FloatRoundedTrig::cosine() and tangent() in their order.

using Vec = Ops::Vec;
using T = FloatRoundedTrig;

struct Reduced
{
    Vec r;
    __m128i quadrant; ///< in the low `width` 32-bit lanes
};

BRELIX_LANE_TARGET BRELIX_FORCE_INLINE Reduced reduce (Vec x) noexcept
{
    const Vec shift = Ops::set1 (T::roundingShift);
    const Vec k = Ops::sub (Ops::add (Ops::mul (x, Ops::set1 (T::twoOverPi)), shift), shift);
    const Vec r = Ops::sub (Ops::sub (Ops::sub (x, Ops::mul (k, Ops::set1 (T::halfPi1))), Ops::mul (k, Ops::set1 (T::halfPi2))),
                            Ops::mul (k, Ops::set1 (T::halfPi3)));
    return { r, Ops::truncate (k) };
}

BRELIX_LANE_TARGET BRELIX_FORCE_INLINE Vec sineSeries (Vec r) noexcept
{
    const Vec z = Ops::mul (r, r), z2 = Ops::mul (z, z);
    const Vec odd = Ops::add (Ops::set1 (T::sine3),
                              Ops::mul (z2, Ops::add (Ops::set1 (T::sine7),
                                                      Ops::mul (z2, Ops::add (Ops::set1 (T::sine11), Ops::mul (z2, Ops::set1 (T::sine15)))))));
    const Vec even = Ops::add (Ops::set1 (T::sine5), Ops::mul (z2, Ops::add (Ops::set1 (T::sine9), Ops::mul (z2, Ops::set1 (T::sine13)))));
    return Ops::add (r, Ops::mul (r, Ops::mul (z, Ops::add (odd, Ops::mul (z, even)))));
}

BRELIX_LANE_TARGET BRELIX_FORCE_INLINE Vec cosineSeries (Vec r) noexcept
{
    const Vec z = Ops::mul (r, r), z2 = Ops::mul (z, z);
    const Vec odd = Ops::add (Ops::set1 (T::cosine2),
                              Ops::mul (z2, Ops::add (Ops::set1 (T::cosine6),
                                                      Ops::mul (z2, Ops::add (Ops::set1 (T::cosine10), Ops::mul (z2, Ops::set1 (T::cosine14)))))));
    const Vec even = Ops::add (Ops::set1 (T::cosine4),
                               Ops::mul (z2, Ops::add (Ops::set1 (T::cosine8),
                                                       Ops::mul (z2, Ops::add (Ops::set1 (T::cosine12), Ops::mul (z2, Ops::set1 (T::cosine16)))))));
    return Ops::add (Ops::set1 (1.0), Ops::mul (z, Ops::add (odd, Ops::mul (z, even))));
}

/** The lanes where roundsLikeTheLibrary (v, f) holds for f, the floats of v. */
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE Vec roundsLikeTheLibrary (Vec v, __m128 f) noexcept
{
    const __m128i bits = _mm_castps_si128 (f);
    const __m128i exponentBits = _mm_and_si128 (bits, _mm_set1_epi32 (0x7f800000));
    const __m128i usable = _mm_andnot_si128 (_mm_or_si128 (_mm_cmpeq_epi32 (exponentBits, _mm_setzero_si128()),
                                                           _mm_cmpeq_epi32 (exponentBits, _mm_set1_epi32 (0x7f800000))),
                                             _mm_set1_epi32 (-1));
    const __m128i noMantissa = _mm_cmpeq_epi32 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_setzero_si128());

    const Vec power = Ops::fromFloats (_mm_castsi128_ps (exponentBits));
    const Vec toward = Ops::sub (Ops::abs (v), Ops::abs (Ops::fromFloats (f)));
    const Vec belowPower = Ops::bitAnd (Ops::maskFrom (noMantissa), Ops::less (toward, Ops::zero()));
    const Vec halfGap = Ops::mul (power, Ops::select (belowPower, Ops::set1 (0x1p-25), Ops::set1 (0x1p-24)));
    const Vec close = Ops::less (Ops::add (Ops::abs (toward), Ops::mul (Ops::abs (v), Ops::set1 (0x1p-47))), halfGap);
    return Ops::bitAnd (close, Ops::maskFrom (usable));
}

/** The floats of the lanes, and in `done` the lanes whose float needs no library call. */
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE __m128 cosineLanes (Vec x, int& done) noexcept
{
    const Reduced a = reduce (x);
    const __m128i q = _mm_and_si128 (a.quadrant, _mm_set1_epi32 (3));
    const __m128i odd = _mm_cmpeq_epi32 (_mm_and_si128 (q, _mm_set1_epi32 (1)), _mm_set1_epi32 (1));
    // Quadrants 1 and 2 are the ones where q + 1 has bit 1 set.
    const __m128i negative = _mm_cmpeq_epi32 (_mm_and_si128 (_mm_add_epi32 (q, _mm_set1_epi32 (1)), _mm_set1_epi32 (2)),
                                              _mm_set1_epi32 (2));

    const Vec v = Ops::select (Ops::maskFrom (odd), sineSeries (a.r), cosineSeries (a.r));
    const Vec signedV = Ops::select (Ops::maskFrom (negative), Ops::negate (v), v);
    const __m128 f = Ops::toFloats (signedV);

    const Vec inRange = Ops::lessOrEqual (Ops::abs (x), Ops::set1 (T::maximumArgument));
    done = Ops::laneBits (Ops::bitAnd (inRange, roundsLikeTheLibrary (signedV, f)));
    return f;
}

BRELIX_LANE_TARGET BRELIX_FORCE_INLINE __m128 tangentLanes (Vec x, int& done) noexcept
{
    const Reduced a = reduce (x);
    const Vec odd = Ops::maskFrom (_mm_cmpeq_epi32 (_mm_and_si128 (a.quadrant, _mm_set1_epi32 (1)), _mm_set1_epi32 (1)));
    const Vec s = sineSeries (a.r), c = cosineSeries (a.r);

    // -c / s in the odd quadrants, s / c in the even ones.
    const Vec v = Ops::div (Ops::select (odd, Ops::negate (c), s), Ops::select (odd, s, c));
    const __m128 f = Ops::toFloats (v);

    const Vec inRange = Ops::lessOrEqual (Ops::abs (x), Ops::set1 (T::maximumArgument));
    done = Ops::laneBits (Ops::bitAnd (inRange, roundsLikeTheLibrary (v, f)));
    return f;
}

// The floats of whole vectors of arguments, with the library's for the lanes that the check
// refused; the last few arguments one at a time through the scalar function.
BRELIX_LANE_TARGET void cosines (const double* x, float* out, int n) noexcept
{
    constexpr int all = (1 << Ops::width) - 1;
    int i = 0;
    for (; i + Ops::width <= n; i += Ops::width)
    {
        int done = 0;
        Ops::storeFloats (out + i, cosineLanes (Ops::loadu (x + i), done));
        if (done != all)
            for (int lane = 0; lane < Ops::width; ++lane)
                if ((done & (1 << lane)) == 0)
                    out[i + lane] = (float) std::cos (x[i + lane]);
    }

    Ops::leaveVectors();
    for (; i < n; ++i)
        out[i] = T::cosine (x[i]);
}

BRELIX_LANE_TARGET void tangents (const double* x, float* out, int n) noexcept
{
    constexpr int all = (1 << Ops::width) - 1;
    int i = 0;
    for (; i + Ops::width <= n; i += Ops::width)
    {
        int done = 0;
        Ops::storeFloats (out + i, tangentLanes (Ops::loadu (x + i), done));
        if (done != all)
            for (int lane = 0; lane < Ops::width; ++lane)
                if ((done & (1 << lane)) == 0)
                    out[i + lane] = (float) std::tan (x[i + lane]);
    }

    Ops::leaveVectors();
    for (; i < n; ++i)
        out[i] = T::tangent (x[i]);
}
