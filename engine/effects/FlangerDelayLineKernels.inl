// The per-sample settings of FlangerDelayLine::processStereo(), worked out for a whole chunk side
// by side before its samples run. Included once per instruction set by FlangerDelayLine.cpp inside
// a namespace that provides:
//   - BRELIX_LANE_TARGET: the attribute every function here carries (empty, or BRELIX_TARGET_AVX);
//   - DOps and FOps: the doubles and floats of that instruction set from dsp/VectorOps.h; one
//     channel's samples in DOps::Vec, FOps::width / 2 samples of both channels interleaved in
//     FOps::Vec;
//   - interleave (a, b): that interleaving of two channels' floats.
// Each lane takes the operations of setDelay() and read() (plainSweepSettings() and
// plainInterleavedSettings() in FlangerDelayLine.cpp) in their order.

/** One channel's hold lengths, whole delays and fractions, and prewarp arguments. */
BRELIX_LANE_TARGET void sweepSettings (const SweepConstants& k, const double* seconds, int n, int* hold, int* whole,
                                       float* fraction, double* warp) noexcept
{
    using DVec = DOps::Vec;
    const DVec stages = DOps::set1 (k.stages), two = DOps::set1 (2.0), rate = DOps::set1 (k.rate);
    const DVec one = DOps::set1 (1.0), hundred = DOps::set1 (100.0), half = DOps::set1 (0.5);
    const DVec ratio = DOps::set1 (k.ratio), limit = DOps::set1 (k.limit), lowest = DOps::set1 (20.0);
    const DVec warpLimit = DOps::set1 (k.warpLimit), pi = DOps::set1 (k.pi), longest = DOps::set1 (k.longest);
    const __m128 oneF = _mm_set1_ps (1.0f);

    int i = 0;
    for (; i + DOps::width <= n; i += DOps::width)
    {
        const DVec s = DOps::loadu (seconds + i);
        const DVec clock = DOps::div (stages, DOps::mul (two, s));
        const DVec perClock = DOps::div (rate, clock);
        // max (x, 1) gives 1 for a NaN, as the clamp does.
        DOps::storeInts (hold + i, DOps::truncate (DOps::min (DOps::max (perClock, one), hundred)));

        // min (limit, x) passes a NaN on, and max (NaN, 20) gives 20.
        const DVec cutoff = DOps::max (DOps::min (limit, DOps::mul (DOps::mul (clock, half), ratio)), lowest);
        DOps::storeu (warp + i, DOps::div (DOps::mul (pi, DOps::min (warpLimit, cutoff)), rate));

        // The delay in samples, held within the line (max (x, 1) also takes a NaN to 1).
        const __m128 samples = DOps::toFloats (DOps::min (DOps::max (DOps::mul (s, rate), one), longest));
        const __m128i wholeSamples = _mm_cvttps_epi32 (samples);
        DOps::storeFloats (fraction + i, _mm_add_ps (_mm_sub_ps (samples, _mm_cvtepi32_ps (wholeSamples)), oneF));
        DOps::storeInts (whole + i, _mm_sub_epi32 (wholeSamples, _mm_set1_epi32 (1)));
    }

    DOps::leaveVectors();
    plainSweepSettings (k, seconds, i, n, hold, whole, fraction, warp);
}

/** The Lagrange weights and the sections' coefficients of both channels, interleaved. */
BRELIX_LANE_TARGET void interleavedSettings (const float* const* fraction, const float* const* warped, const float* damping,
                                             int n, float* const* lagrange, float* const* sections) noexcept
{
    using FVec = FOps::Vec;
    constexpr int step = FOps::width / 2;
    const FVec one = FOps::set1 (1.0f), two = FOps::set1 (2.0f), three = FOps::set1 (3.0f);
    const FVec six = FOps::set1 (6.0f), half = FOps::set1 (0.5f), sign = FOps::set1 (-0.0f);

    int i = 0;
    for (; i + step <= n; i += step)
    {
        const FVec f = interleave (fraction[0] + i, fraction[1] + i);
        const FVec d1 = FOps::sub (f, one), d2 = FOps::sub (f, two), d3 = FOps::sub (f, three);
        const FVec minusD1 = FOps::bitXor (d1, sign);
        FOps::storeu (lagrange[0] + 2 * i, f);
        FOps::storeu (lagrange[1] + 2 * i, FOps::div (FOps::mul (FOps::mul (minusD1, d2), d3), six));
        FOps::storeu (lagrange[2] + 2 * i, FOps::mul (FOps::mul (d2, d3), half));
        FOps::storeu (lagrange[3] + 2 * i, FOps::mul (FOps::mul (minusD1, d3), half));
        FOps::storeu (lagrange[4] + 2 * i, FOps::div (FOps::mul (d1, d2), six));

        const FVec g = interleave (warped[0] + i, warped[1] + i);
        FOps::storeu (sections[0] + 2 * i, g);
        for (int s = 0; s < 4; ++s)
        {
            const FVec r2PlusG = FOps::add (FOps::set1 (damping[s]), g);
            FOps::storeu (sections[1 + s] + 2 * i, FOps::div (one, FOps::add (FOps::mul (r2PlusG, g), one)));
        }
    }

    DOps::leaveVectors();
    plainInterleavedSettings (fraction, warped, damping, i, n, lagrange, sections);
}
