// The vector kernels of FilterLanes, written once for any vector width. FilterLanes.cpp includes
// this file once per instruction set, inside a namespace of that set that first defines
//   - BRELIX_LANE_TARGET: the attribute every function here carries (empty, or BRELIX_TARGET_AVX),
//   - struct Ops: the vector type Vec, its width, and the operations used below.
// So the per-lane arithmetic is the same text for every width, and the compiler may use AVX in
// the AVX copy only. (No include guard: it is meant to be included more than once.)

constexpr int width = Ops::width;
constexpr int maxVectors = FilterLanes::maxLanes / width;
constexpr int stride = FilterLanes::maxLanes; // floats from one row to the next
using Vec = Ops::Vec;

struct VectorLimiter
{
    Vec a, b, c, d, upperCurve, lowerCurve, upperCeiling, lowerFloor;
};

BRELIX_LANE_TARGET BRELIX_FORCE_INLINE VectorLimiter vectorLimiter (const LadderLimiter& l) noexcept
{
    return { Ops::set1 (l.a),          Ops::set1 (l.b),          Ops::set1 (l.c),
             Ops::set1 (l.d),          Ops::set1 (l.upperCurve), Ops::set1 (l.lowerCurve),
             Ops::set1 (l.upperCeiling), Ops::set1 (l.lowerFloor) };
}

/** LadderLimiter::operator() in every lane. */
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE Vec limit (const VectorLimiter& l, Vec x) noexcept
{
    const Vec above = Ops::greater (x, l.a);
    const Vec below = Ops::less (x, l.c);

    // Most samples lie between the knees: then the value passes, and the branch is cheap.
    if (! Ops::any (Ops::bitOr (above, below)))
        return x;

    const Vec du = Ops::sub (x, l.a);
    const Vec upper = Ops::select (Ops::less (x, l.b), Ops::sub (x, Ops::mul (Ops::mul (du, du), l.upperCurve)), l.upperCeiling);
    const Vec dl = Ops::sub (x, l.c);
    const Vec lower = Ops::select (Ops::greaterOrEqual (x, l.d), Ops::sub (x, Ops::mul (Ops::mul (dl, dl), l.lowerCurve)), l.lowerFloor);
    return Ops::select (above, upper, Ops::select (below, lower, x));
}

struct LadderLanes
{
    Vec y1, y2, y3, y4, k, g, kTarget, gTarget;
};

/** LadderStage::tick in every lane. */
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE Vec tick (LadderLanes& l, Vec x, Vec alpha, const VectorLimiter& limitFeedback,
                                    const VectorLimiter& limitStage) noexcept
{
    const Vec half = Ops::set1 (0.5f);
    const Vec fifth = Ops::set1 (0.2f);

    l.k = Ops::add (l.k, Ops::mul (Ops::sub (l.kTarget, l.k), alpha));
    l.g = Ops::add (l.g, Ops::mul (Ops::sub (l.gTarget, l.g), alpha));
    const Vec halfG = Ops::mul (half, l.g);

    const Vec u = Ops::sub (x, Ops::mul (l.k, l.y4));
    const Vec v = limit (limitFeedback, u);

    Vec z = Ops::add (l.y1, Ops::mul (l.g, Ops::sub (Ops::add (Ops::mul (fifth, v), u), l.y1)));
    z = limit (limitStage, z);
    l.y1 = Ops::sub (z, Ops::mul (Ops::mul (Ops::mul (halfG, z), z), z));

    l.y2 = Ops::add (l.y2, Ops::mul (l.g, Ops::sub (l.y1, l.y2)));
    l.y2 = Ops::sub (l.y2, Ops::mul (Ops::mul (Ops::mul (halfG, l.y2), l.y2), l.y2));
    l.y3 = Ops::add (l.y3, Ops::mul (l.g, Ops::sub (l.y2, l.y3)));
    l.y3 = Ops::sub (l.y3, Ops::mul (Ops::mul (Ops::mul (halfG, l.y3), l.y3), l.y3));
    l.y4 = Ops::add (l.y4, Ops::mul (l.g, Ops::sub (l.y3, l.y4)));
    l.y4 = Ops::sub (l.y4, Ops::mul (Ops::mul (Ops::mul (halfG, l.y4), l.y4), l.y4));
    return l.y4;
}

/**
    One upsampled output: the 16 history rows from `h` on against one table row's taps, summed as
    PolyphaseResampler::upsample sums: four partial sums q of taps q, 4 + q, 8 + q and 12 + q (as
    (t0 + t1) + (t2 + t3)), then (s0 + s2) + (s1 + s3).
*/
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE Vec product (const float* h, const float* taps, int t) noexcept
{
    return Ops::mul (Ops::load (h + t * stride), Ops::load (taps + t * 8));
}

BRELIX_LANE_TARGET BRELIX_FORCE_INLINE Vec dot (const float* h, const float* taps) noexcept
{
    // Written out tap by tap: the compiler then folds every offset into its instruction.
    const Vec s0 = Ops::add (Ops::add (product (h, taps, 0), product (h, taps, 4)), Ops::add (product (h, taps, 8), product (h, taps, 12)));
    const Vec s1 = Ops::add (Ops::add (product (h, taps, 1), product (h, taps, 5)), Ops::add (product (h, taps, 9), product (h, taps, 13)));
    const Vec s2 = Ops::add (Ops::add (product (h, taps, 2), product (h, taps, 6)), Ops::add (product (h, taps, 10), product (h, taps, 14)));
    const Vec s3 = Ops::add (Ops::add (product (h, taps, 3), product (h, taps, 7)), Ops::add (product (h, taps, 11), product (h, taps, 15)));
    return Ops::add (Ops::add (s0, s2), Ops::add (s1, s3));
}

BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void accumulateTap (float* a, Vec x, const float* taps, int t) noexcept
{
    Ops::store (a + t * stride, Ops::add (Ops::load (a + t * stride), Ops::mul (x, Ops::load (taps + t * 8))));
}

/** One downsampler input x (already scaled by the gain) into the 16 accumulator rows from `a`. */
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void accumulate (float* a, Vec x, const float* taps) noexcept
{
    accumulateTap (a, x, taps, 0);
    accumulateTap (a, x, taps, 1);
    accumulateTap (a, x, taps, 2);
    accumulateTap (a, x, taps, 3);
    accumulateTap (a, x, taps, 4);
    accumulateTap (a, x, taps, 5);
    accumulateTap (a, x, taps, 6);
    accumulateTap (a, x, taps, 7);
    accumulateTap (a, x, taps, 8);
    accumulateTap (a, x, taps, 9);
    accumulateTap (a, x, taps, 10);
    accumulateTap (a, x, taps, 11);
    accumulateTap (a, x, taps, 12);
    accumulateTap (a, x, taps, 13);
    accumulateTap (a, x, taps, 14);
    accumulateTap (a, x, taps, 15);
}

/** Before a block: the rows the accumulators move into during it start at zero. */
template <int numVectors>
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void clearNextAccumulators (FilterLanes& s) noexcept
{
    for (int t = FilterLanes::numTaps; t < 2 * FilterLanes::numTaps; ++t)
        for (int v = 0; v < numVectors; ++v)
            Ops::store (s.accumulators[t] + v * width, Ops::zero());
}

/** After a block: output j was accumulator row j; rows 16..31 hold the taps for the next block. */
template <int numVectors>
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void finishAccumulators (FilterLanes& s) noexcept
{
    for (int j = 0; j < FilterLanes::blockSize; ++j)
        for (int v = 0; v < numVectors; ++v)
            Ops::store (s.output[j] + v * width, Ops::load (s.accumulators[j] + v * width));
    for (int t = 0; t < FilterLanes::numTaps; ++t)
        for (int v = 0; v < numVectors; ++v)
            Ops::store (s.accumulators[t] + v * width, Ops::load (s.accumulators[FilterLanes::numTaps + t] + v * width));
}

/** After a block: the block's input becomes the history. */
template <int numVectors>
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void keepInputAsHistory (FilterLanes& s) noexcept
{
    for (int t = 0; t < FilterLanes::numTaps; ++t)
        for (int v = 0; v < numVectors; ++v)
            Ops::store (s.line[t] + v * width, Ops::load (s.line[FilterLanes::blockSize + t] + v * width));
}

template <int numVectors>
BRELIX_LANE_TARGET void upsampleBlock (FilterLanes& s, const FilterLanes::Coefficients& c, int factor,
                                       float (*out)[FilterLanes::maxLanes]) noexcept
{
    // Output p of input j (p = 1..F) uses table row p mod F; the last one, on row 0, is the
    // first to see input j.
    for (int j = 0; j < FilterLanes::blockSize; ++j)
    {
        for (int p = 1; p <= factor; ++p)
        {
            const bool last = p == factor;
            const float* window = s.line[last ? j + 1 : j];
            const float* taps = c.taps[last ? 0 : p][0];
            float* o = out[j * factor + p - 1];

            for (int v = 0; v < numVectors; ++v)
                Ops::store (o + v * width, dot (window + v * width, taps));
        }
    }

    keepInputAsHistory<numVectors> (s);
}

/** Eight accumulators (in registers) take one input x on eight taps. */
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void accumulateEight (Vec* a, Vec x, const float* taps) noexcept
{
    a[0] = Ops::add (a[0], Ops::mul (x, Ops::load (taps)));
    a[1] = Ops::add (a[1], Ops::mul (x, Ops::load (taps + 8)));
    a[2] = Ops::add (a[2], Ops::mul (x, Ops::load (taps + 16)));
    a[3] = Ops::add (a[3], Ops::mul (x, Ops::load (taps + 24)));
    a[4] = Ops::add (a[4], Ops::mul (x, Ops::load (taps + 32)));
    a[5] = Ops::add (a[5], Ops::mul (x, Ops::load (taps + 40)));
    a[6] = Ops::add (a[6], Ops::mul (x, Ops::load (taps + 48)));
    a[7] = Ops::add (a[7], Ops::mul (x, Ops::load (taps + 56)));
}

template <int numVectors>
BRELIX_LANE_TARGET void downsampleBlock (FilterLanes& s, const FilterLanes::Coefficients& c, int factor,
                                         const float (*in)[FilterLanes::maxLanes]) noexcept
{
    const Vec gain = Ops::set1 (1.0f / (float) factor);
    clearNextAccumulators<numVectors> (s);

    // Input p of output j (p = 0..F-1) uses table row p and adds into rows j..j+15. The F inputs
    // of an output go into eight of those rows at a time, held in registers; each row still takes
    // its inputs in their order.
    for (int j = 0; j < FilterLanes::blockSize; ++j)
        for (int v = 0; v < numVectors; ++v)
            for (int half = 0; half < FilterLanes::numTaps; half += 8)
            {
                Vec a[8];
                for (int t = 0; t < 8; ++t)
                    a[t] = Ops::load (s.accumulators[j + half + t] + v * width);

                for (int p = 0; p < factor; ++p)
                    accumulateEight (a, Ops::mul (gain, Ops::load (in[j * factor + p] + v * width)), c.taps[p][half]);

                for (int t = 0; t < 8; ++t)
                    Ops::store (s.accumulators[j + half + t] + v * width, a[t]);
            }

    finishAccumulators<numVectors> (s);
}

template <int numVectors>
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void loadLadder (LadderLanes* l, const FilterLanes& s) noexcept
{
    for (int v = 0; v < numVectors; ++v)
    {
        const int o = v * width;
        l[v] = { Ops::load (s.stages[0] + o), Ops::load (s.stages[1] + o), Ops::load (s.stages[2] + o),
                 Ops::load (s.stages[3] + o), Ops::load (s.feedback + o),  Ops::load (s.stage + o),
                 Ops::load (s.feedbackTarget + o), Ops::load (s.stageTarget + o) };
    }
}

template <int numVectors>
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void storeLadder (const LadderLanes* l, FilterLanes& s) noexcept
{
    for (int v = 0; v < numVectors; ++v)
    {
        const int o = v * width;
        Ops::store (s.stages[0] + o, l[v].y1);
        Ops::store (s.stages[1] + o, l[v].y2);
        Ops::store (s.stages[2] + o, l[v].y3);
        Ops::store (s.stages[3] + o, l[v].y4);
        Ops::store (s.feedback + o, l[v].k);
        Ops::store (s.stage + o, l[v].g);
    }
}

/** One high-rate sample of vector v: up, the ladder, and into the downsampler. */
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void filterSample (LadderLanes& l, FilterLanes& s, int v, int j, const float* window,
                                             const float* upTaps, const float* downTaps, Vec alpha, Vec gain,
                                             const VectorLimiter& limitFeedback, const VectorLimiter& limitStage) noexcept
{
    const Vec y = tick (l, dot (window + v * width, upTaps), alpha, limitFeedback, limitStage);
    accumulate (s.accumulators[j] + v * width, Ops::mul (gain, y), downTaps);
}

template <int numVectors>
BRELIX_LANE_TARGET void filterBlock (FilterLanes& s, const FilterLanes::Coefficients& c, int factor, float smoothing) noexcept
{
    const VectorLimiter limitFeedback = vectorLimiter (LadderStage::feedbackLimiter);
    const VectorLimiter limitStage = vectorLimiter (LadderStage::stageLimiter);
    const Vec alpha = Ops::set1 (smoothing);
    const Vec gain = Ops::set1 (1.0f / (float) factor);

    LadderLanes l[numVectors];
    loadLadder<numVectors> (l, s);
    clearNextAccumulators<numVectors> (s);

    // High-rate sample p of input j: upsampled on table row p mod F (p = 1..F), filtered, and
    // taken into the downsampler on row p - 1. The vectors are written out one by one (not a
    // loop) so that each one's ladder can stay in registers.
    for (int j = 0; j < FilterLanes::blockSize; ++j)
    {
        for (int p = 1; p <= factor; ++p)
        {
            const bool last = p == factor;
            const float* window = s.line[last ? j + 1 : j];
            const float* upTaps = c.taps[last ? 0 : p][0];
            const float* downTaps = c.taps[p - 1][0];

            filterSample (l[0], s, 0, j, window, upTaps, downTaps, alpha, gain, limitFeedback, limitStage);
            if (numVectors > 1)
                filterSample (l[numVectors > 1 ? 1 : 0], s, 1, j, window, upTaps, downTaps, alpha, gain, limitFeedback, limitStage);
            if (numVectors > 2)
                filterSample (l[numVectors > 2 ? 2 : 0], s, 2, j, window, upTaps, downTaps, alpha, gain, limitFeedback, limitStage);
            if (numVectors > 3)
                filterSample (l[numVectors > 3 ? 3 : 0], s, 3, j, window, upTaps, downTaps, alpha, gain, limitFeedback, limitStage);
        }
    }

    storeLadder<numVectors> (l, s);
    finishAccumulators<numVectors> (s);
    keepInputAsHistory<numVectors> (s);
}

/** The ladder over n rows in place, the vectors side by side. */
template <int numVectors>
BRELIX_LANE_TARGET void ladderRows (FilterLanes& s, float (*rows)[FilterLanes::maxLanes], int n, float smoothing) noexcept
{
    const VectorLimiter limitFeedback = vectorLimiter (LadderStage::feedbackLimiter);
    const VectorLimiter limitStage = vectorLimiter (LadderStage::stageLimiter);
    const Vec alpha = Ops::set1 (smoothing);

    LadderLanes l[numVectors];
    loadLadder<numVectors> (l, s);

    for (int t = 0; t < n; ++t)
    {
        float* row = rows[t];
        Ops::store (row, tick (l[0], Ops::load (row), alpha, limitFeedback, limitStage));
        if (numVectors > 1)
            Ops::store (row + width, tick (l[numVectors > 1 ? 1 : 0], Ops::load (row + width), alpha, limitFeedback, limitStage));
        if (numVectors > 2)
            Ops::store (row + 2 * width, tick (l[numVectors > 2 ? 2 : 0], Ops::load (row + 2 * width), alpha, limitFeedback, limitStage));
        if (numVectors > 3)
            Ops::store (row + 3 * width, tick (l[numVectors > 3 ? 3 : 0], Ops::load (row + 3 * width), alpha, limitFeedback, limitStage));
    }

    storeLadder<numVectors> (l, s);
}

/** Several vectors: up, the ladder and down one after the other, through the work rows. */
template <int numVectors>
BRELIX_LANE_TARGET void filterInPasses (FilterLanes& s, const FilterLanes::Coefficients& c, int factor, float smoothing) noexcept
{
    upsampleBlock<numVectors> (s, c, factor, s.work);
    ladderRows<numVectors> (s, s.work, FilterLanes::blockSize * factor, smoothing);
    downsampleBlock<numVectors> (s, c, factor, s.work);
}

/** Factor 1: the ladder alone, from the input rows to the output rows. */
template <int numVectors>
BRELIX_LANE_TARGET void ladderBlock (FilterLanes& s, float smoothing) noexcept
{
    for (int j = 0; j < FilterLanes::blockSize; ++j)
        for (int v = 0; v < numVectors; ++v)
            Ops::store (s.output[j] + v * width, Ops::load (s.line[FilterLanes::numTaps + j] + v * width));
    ladderRows<numVectors> (s, s.output, FilterLanes::blockSize, smoothing);
}

// The entry points: numVectors is 1 .. maxVectors.

BRELIX_LANE_TARGET void upsample (int numVectors, FilterLanes& s, const FilterLanes::Coefficients& c, int factor,
                                  float (*out)[FilterLanes::maxLanes]) noexcept
{
    switch (numVectors)
    {
        case 1: upsampleBlock<1> (s, c, factor, out); break;
        case 2: upsampleBlock<2> (s, c, factor, out); break;
        case 3: upsampleBlock<maxVectors < 3 ? maxVectors : 3> (s, c, factor, out); break;
        default: upsampleBlock<maxVectors> (s, c, factor, out); break;
    }
}

BRELIX_LANE_TARGET void downsample (int numVectors, FilterLanes& s, const FilterLanes::Coefficients& c, int factor,
                                    const float (*in)[FilterLanes::maxLanes]) noexcept
{
    switch (numVectors)
    {
        case 1: downsampleBlock<1> (s, c, factor, in); break;
        case 2: downsampleBlock<2> (s, c, factor, in); break;
        case 3: downsampleBlock<maxVectors < 3 ? maxVectors : 3> (s, c, factor, in); break;
        default: downsampleBlock<maxVectors> (s, c, factor, in); break;
    }
}

BRELIX_LANE_TARGET void filter (int numVectors, FilterLanes& s, const FilterLanes::Coefficients& c, int factor,
                                float smoothing) noexcept
{
    if (factor == 1)
    {
        switch (numVectors)
        {
            case 1: ladderBlock<1> (s, smoothing); break;
            case 2: ladderBlock<2> (s, smoothing); break;
            case 3: ladderBlock<maxVectors < 3 ? maxVectors : 3> (s, smoothing); break;
            default: ladderBlock<maxVectors> (s, smoothing); break;
        }
        return;
    }

    switch (numVectors)
    {
        case 1: filterBlock<1> (s, c, factor, smoothing); break;
        case 2: filterInPasses<2> (s, c, factor, smoothing); break;
        case 3: filterInPasses<maxVectors < 3 ? maxVectors : 3> (s, c, factor, smoothing); break;
        default: filterInPasses<maxVectors> (s, c, factor, smoothing); break;
    }
}
