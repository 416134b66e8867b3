// The per-sample settings of FlangerDelayLine::processStereo(), worked out for a whole chunk side
// by side before its samples run. Included once per instruction set by FlangerDelayLine.cpp inside
// a namespace that provides:
//   - BRELIX_LANE_TARGET: the attribute every function here carries (empty, or BRELIX_TARGET_AVX);
//   - Ops: DVec (doubleWidth doubles, one channel's samples), their floats in the low lanes of an
//     __m128 and their 32-bit integers in the low lanes of an __m128i; and FVec (floatWidth floats,
//     floatWidth / 2 samples of both channels interleaved); and leaveVectors(), which ends the wide
//     registers' use before plain code runs (the compiler does not always do so itself, and plain
//     SSE code after it then runs slowly).
// Each lane takes the operations of setDelay() and read() (plainSweepSettings() and
// plainInterleavedSettings() in FlangerDelayLine.cpp) in their order.

/** One channel's hold lengths, whole delays and fractions, and prewarp arguments. */
BRELIX_LANE_TARGET void sweepSettings (const SweepConstants& k, const double* seconds, int n, int* hold, int* whole,
                                       float* fraction, double* warp) noexcept
{
    using DVec = Ops::DVec;
    const DVec stages = Ops::set1 (k.stages), two = Ops::set1 (2.0), rate = Ops::set1 (k.rate);
    const DVec one = Ops::set1 (1.0), hundred = Ops::set1 (100.0), half = Ops::set1 (0.5);
    const DVec ratio = Ops::set1 (k.ratio), limit = Ops::set1 (k.limit), lowest = Ops::set1 (20.0);
    const DVec warpLimit = Ops::set1 (k.warpLimit), pi = Ops::set1 (k.pi), longest = Ops::set1 (k.longest);
    const __m128 oneF = _mm_set1_ps (1.0f);

    int i = 0;
    for (; i + Ops::doubleWidth <= n; i += Ops::doubleWidth)
    {
        const DVec s = Ops::load (seconds + i);
        const DVec clock = Ops::div (stages, Ops::mul (two, s));
        const DVec perClock = Ops::div (rate, clock);
        // max (x, 1) gives 1 for a NaN, as the clamp does.
        Ops::storeInts (hold + i, Ops::truncate (Ops::min (Ops::max (perClock, one), hundred)));

        // min (limit, x) passes a NaN on, and max (NaN, 20) gives 20.
        const DVec cutoff = Ops::max (Ops::min (limit, Ops::mul (Ops::mul (clock, half), ratio)), lowest);
        Ops::store (warp + i, Ops::div (Ops::mul (pi, Ops::min (warpLimit, cutoff)), rate));

        // The delay in samples, held within the line (max (x, 1) also takes a NaN to 1).
        const __m128 samples = Ops::toFloats (Ops::min (Ops::max (Ops::mul (s, rate), one), longest));
        const __m128i wholeSamples = _mm_cvttps_epi32 (samples);
        Ops::storeFloats (fraction + i, _mm_add_ps (_mm_sub_ps (samples, _mm_cvtepi32_ps (wholeSamples)), oneF));
        Ops::storeInts (whole + i, _mm_sub_epi32 (wholeSamples, _mm_set1_epi32 (1)));
    }

    Ops::leaveVectors();
    plainSweepSettings (k, seconds, i, n, hold, whole, fraction, warp);
}

/** The Lagrange weights and the sections' coefficients of both channels, interleaved. */
BRELIX_LANE_TARGET void interleavedSettings (const float* const* fraction, const float* const* warped, const float* damping,
                                             int n, float* const* lagrange, float* const* sections) noexcept
{
    using FVec = Ops::FVec;
    constexpr int step = Ops::floatWidth / 2;
    const FVec one = Ops::set1f (1.0f), two = Ops::set1f (2.0f), three = Ops::set1f (3.0f);
    const FVec six = Ops::set1f (6.0f), half = Ops::set1f (0.5f), sign = Ops::set1f (-0.0f);

    int i = 0;
    for (; i + step <= n; i += step)
    {
        const FVec f = Ops::interleave (fraction[0] + i, fraction[1] + i);
        const FVec d1 = Ops::subf (f, one), d2 = Ops::subf (f, two), d3 = Ops::subf (f, three);
        const FVec minusD1 = Ops::xorf (d1, sign);
        Ops::storef (lagrange[0] + 2 * i, f);
        Ops::storef (lagrange[1] + 2 * i, Ops::divf (Ops::mulf (Ops::mulf (minusD1, d2), d3), six));
        Ops::storef (lagrange[2] + 2 * i, Ops::mulf (Ops::mulf (d2, d3), half));
        Ops::storef (lagrange[3] + 2 * i, Ops::mulf (Ops::mulf (minusD1, d3), half));
        Ops::storef (lagrange[4] + 2 * i, Ops::divf (Ops::mulf (d1, d2), six));

        const FVec g = Ops::interleave (warped[0] + i, warped[1] + i);
        Ops::storef (sections[0] + 2 * i, g);
        for (int s = 0; s < 4; ++s)
        {
            const FVec r2PlusG = Ops::addf (Ops::set1f (damping[s]), g);
            Ops::storef (sections[1 + s] + 2 * i, Ops::divf (one, Ops::addf (Ops::mulf (r2PlusG, g), one)));
        }
    }

    Ops::leaveVectors();
    plainInterleavedSettings (fraction, warped, damping, i, n, lagrange, sections);
}
