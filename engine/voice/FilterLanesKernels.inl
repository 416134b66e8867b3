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

BRELIX_LANE_TARGET inline VectorLimiter vectorLimiter (const LadderLimiter& l) noexcept
{
    return { Ops::set1 (l.a),          Ops::set1 (l.b),          Ops::set1 (l.c),
             Ops::set1 (l.d),          Ops::set1 (l.upperCurve), Ops::set1 (l.lowerCurve),
             Ops::set1 (l.upperCeiling), Ops::set1 (l.lowerFloor) };
}

/** LadderLimiter::operator() in every lane. */
BRELIX_LANE_TARGET inline Vec limit (const VectorLimiter& l, Vec x) noexcept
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
BRELIX_LANE_TARGET inline Vec tick (LadderLanes& l, Vec x, Vec alpha, const VectorLimiter& limitFeedback,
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
BRELIX_LANE_TARGET inline Vec dot (const float* h, const float* taps) noexcept
{
    Vec s[4];
    for (int q = 0; q < 4; ++q)
    {
        const Vec t0 = Ops::mul (Ops::load (h + q * stride), Ops::load (taps + q * 8));
        const Vec t1 = Ops::mul (Ops::load (h + (4 + q) * stride), Ops::load (taps + (4 + q) * 8));
        const Vec t2 = Ops::mul (Ops::load (h + (8 + q) * stride), Ops::load (taps + (8 + q) * 8));
        const Vec t3 = Ops::mul (Ops::load (h + (12 + q) * stride), Ops::load (taps + (12 + q) * 8));
        s[q] = Ops::add (Ops::add (t0, t1), Ops::add (t2, t3));
    }
    return Ops::add (Ops::add (s[0], s[2]), Ops::add (s[1], s[3]));
}

/** One downsampler input x (already scaled by the gain) into the 16 accumulators; the ring of
    accumulator rows starts at row `first`. */
BRELIX_LANE_TARGET inline void accumulate (float* accumulators, int first, Vec x, const float* taps) noexcept
{
    for (int t = 0; t < FilterLanes::numTaps; ++t)
    {
        float* a = accumulators + ((first + t) & (FilterLanes::numTaps - 1)) * stride;
        Ops::store (a, Ops::add (Ops::load (a), Ops::mul (x, Ops::load (taps + t * 8))));
    }
}

/** Emits output row j (accumulator row j of the ring) and clears that row for the next taps. */
template <int numVectors>
BRELIX_LANE_TARGET inline void emit (FilterLanes& s, int j) noexcept
{
    float* a = s.accumulators[j & (FilterLanes::numTaps - 1)];
    for (int v = 0; v < numVectors; ++v)
    {
        Ops::store (s.output[j] + v * width, Ops::load (a + v * width));
        Ops::store (a + v * width, Ops::zero());
    }
}

/** After a block: the block's input becomes the history. */
template <int numVectors>
BRELIX_LANE_TARGET inline void keepInputAsHistory (FilterLanes& s) noexcept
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

template <int numVectors>
BRELIX_LANE_TARGET void downsampleBlock (FilterLanes& s, const FilterLanes::Coefficients& c, int factor,
                                         const float (*in)[FilterLanes::maxLanes]) noexcept
{
    const Vec gain = Ops::set1 (1.0f / (float) factor);

    // Input p of output j (p = 0..F-1) uses table row p; output j follows input F-1.
    for (int j = 0; j < FilterLanes::blockSize; ++j)
    {
        for (int p = 0; p < factor; ++p)
        {
            const float* x = in[j * factor + p];
            for (int v = 0; v < numVectors; ++v)
                accumulate (s.accumulators[0] + v * width, j, Ops::mul (gain, Ops::load (x + v * width)), c.taps[p][0]);
        }

        emit<numVectors> (s, j);
    }
}

template <int numVectors>
BRELIX_LANE_TARGET inline void loadLadder (LadderLanes* l, const FilterLanes& s) noexcept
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
BRELIX_LANE_TARGET inline void storeLadder (const LadderLanes* l, FilterLanes& s) noexcept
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

template <int numVectors>
BRELIX_LANE_TARGET void filterBlock (FilterLanes& s, const FilterLanes::Coefficients& c, int factor, float smoothing) noexcept
{
    const VectorLimiter limitFeedback = vectorLimiter (LadderStage::feedbackLimiter);
    const VectorLimiter limitStage = vectorLimiter (LadderStage::stageLimiter);
    const Vec alpha = Ops::set1 (smoothing);
    const Vec gain = Ops::set1 (1.0f / (float) factor);

    LadderLanes l[numVectors];
    loadLadder<numVectors> (l, s);

    // High-rate sample p of input j: upsampled on table row p mod F (p = 1..F), filtered, and
    // taken into the downsampler on row p - 1; output j follows the last one.
    for (int j = 0; j < FilterLanes::blockSize; ++j)
    {
        for (int p = 1; p <= factor; ++p)
        {
            const bool last = p == factor;
            const float* window = s.line[last ? j + 1 : j];
            const float* upTaps = c.taps[last ? 0 : p][0];
            const float* downTaps = c.taps[p - 1][0];

            for (int v = 0; v < numVectors; ++v)
            {
                const Vec y = tick (l[v], dot (window + v * width, upTaps), alpha, limitFeedback, limitStage);
                accumulate (s.accumulators[0] + v * width, j, Ops::mul (gain, y), downTaps);
            }
        }

        emit<numVectors> (s, j);
    }

    storeLadder<numVectors> (l, s);
    keepInputAsHistory<numVectors> (s);
}

/** Factor 1: the ladder alone, from the input rows to the output rows. */
template <int numVectors>
BRELIX_LANE_TARGET void ladderBlock (FilterLanes& s, float smoothing) noexcept
{
    const VectorLimiter limitFeedback = vectorLimiter (LadderStage::feedbackLimiter);
    const VectorLimiter limitStage = vectorLimiter (LadderStage::stageLimiter);
    const Vec alpha = Ops::set1 (smoothing);

    LadderLanes l[numVectors];
    loadLadder<numVectors> (l, s);

    for (int j = 0; j < FilterLanes::blockSize; ++j)
        for (int v = 0; v < numVectors; ++v)
            Ops::store (s.output[j] + v * width,
                        tick (l[v], Ops::load (s.line[FilterLanes::numTaps + j] + v * width), alpha, limitFeedback, limitStage));

    storeLadder<numVectors> (l, s);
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
        case 2: filterBlock<2> (s, c, factor, smoothing); break;
        case 3: filterBlock<maxVectors < 3 ? maxVectors : 3> (s, c, factor, smoothing); break;
        default: filterBlock<maxVectors> (s, c, factor, smoothing); break;
    }
}
