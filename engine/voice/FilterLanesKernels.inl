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

/** The ladder's four stages: the state its long chain of dependent operations carries. */
struct Stages
{
    Vec y1, y2, y3, y4;
};

/** The smoothed coefficients of one high-rate sample: k, g and g / 2, one row of lanes each.
    Their glide does not depend on the signal, so it stays out of the ladder's chain. */
using GlideRow = float[3][FilterLanes::maxLanes];

/** One step of the glide of LadderStage::tick for the vector at offset o: k and g from `k`
    and `g` towards the targets, into row `to`. */
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void glide (const FilterLanes& s, const float* k, const float* g, GlideRow& to, int o,
                                                   Vec alpha) noexcept
{
    const Vec kNow = Ops::load (k), gNow = Ops::load (g);
    const Vec kNext = Ops::add (kNow, Ops::mul (Ops::sub (Ops::load (s.feedbackTarget + o), kNow), alpha));
    const Vec gNext = Ops::add (gNow, Ops::mul (Ops::sub (Ops::load (s.stageTarget + o), gNow), alpha));
    Ops::store (to[0] + o, kNext);
    Ops::store (to[1] + o, gNext);
    Ops::store (to[2] + o, Ops::mul (Ops::set1 (0.5f), gNext));
}

/** The rest of LadderStage::tick in every lane, with the sample's coefficients from row c. */
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE Vec tick (Stages& l, Vec x, const GlideRow& c, int o, const VectorLimiter& limitFeedback,
                                                 const VectorLimiter& limitStage) noexcept
{
    const Vec fifth = Ops::set1 (0.2f);
    const Vec k = Ops::load (c[0] + o), g = Ops::load (c[1] + o), halfG = Ops::load (c[2] + o);

    const Vec u = Ops::sub (x, Ops::mul (k, l.y4));
    const Vec v = limit (limitFeedback, u);

    Vec z = Ops::add (l.y1, Ops::mul (g, Ops::sub (Ops::add (Ops::mul (fifth, v), u), l.y1)));
    z = limit (limitStage, z);
    l.y1 = Ops::sub (z, Ops::mul (Ops::mul (Ops::mul (halfG, z), z), z));

    l.y2 = Ops::add (l.y2, Ops::mul (g, Ops::sub (l.y1, l.y2)));
    l.y2 = Ops::sub (l.y2, Ops::mul (Ops::mul (Ops::mul (halfG, l.y2), l.y2), l.y2));
    l.y3 = Ops::add (l.y3, Ops::mul (g, Ops::sub (l.y2, l.y3)));
    l.y3 = Ops::sub (l.y3, Ops::mul (Ops::mul (Ops::mul (halfG, l.y3), l.y3), l.y3));
    l.y4 = Ops::add (l.y4, Ops::mul (g, Ops::sub (l.y3, l.y4)));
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

/** One input of an output's sum: scaled input row q from `rows` on, times tap q from `taps` on. */
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE Vec sumStep (Vec sum, const float* rows, const float* taps, int q) noexcept
{
    return Ops::add (sum, Ops::mul (Ops::load (rows + q * stride), Ops::load (taps + q * 8)));
}

/** Sixteen consecutive inputs of an output's sum, added onto `sum` in their order. */
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE Vec sumSixteen (Vec sum, const float* rows, const float* taps) noexcept
{
    // Written out input by input: the compiler then folds every offset into its instruction.
    sum = sumStep (sum, rows, taps, 0);
    sum = sumStep (sum, rows, taps, 1);
    sum = sumStep (sum, rows, taps, 2);
    sum = sumStep (sum, rows, taps, 3);
    sum = sumStep (sum, rows, taps, 4);
    sum = sumStep (sum, rows, taps, 5);
    sum = sumStep (sum, rows, taps, 6);
    sum = sumStep (sum, rows, taps, 7);
    sum = sumStep (sum, rows, taps, 8);
    sum = sumStep (sum, rows, taps, 9);
    sum = sumStep (sum, rows, taps, 10);
    sum = sumStep (sum, rows, taps, 11);
    sum = sumStep (sum, rows, taps, 12);
    sum = sumStep (sum, rows, taps, 13);
    sum = sumStep (sum, rows, taps, 14);
    return sumStep (sum, rows, taps, 15);
}

/**
    Sixteenth i of output j's sum for the vector at offset o: inputs 16 i .. 16 i + 15 of its
    16 F (rows jF + 16 i on of `filtered`). The first one starts from zero, as the resampler's
    cleared running sum; the others go on from the partial sum in the output row.
*/
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void downsamplePart (FilterLanes& s, const FilterLanes::Coefficients& c, int factor,
                                                            int j, int i, int o) noexcept
{
    float* out = s.output[j] + o;
    const Vec start = i == 0 ? Ops::zero() : Ops::load (out);
    Ops::store (out, sumSixteen (start, s.filtered[j * factor + 16 * i] + o, c.down[16 * i]));
}

/** After a block: the last 15 F scaled inputs become the history. */
template <int numVectors>
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void keepFilteredAsHistory (FilterLanes& s, int factor) noexcept
{
    const int history = (FilterLanes::numTaps - 1) * factor;
    for (int r = 0; r < history; ++r)
        for (int v = 0; v < numVectors; ++v)
            Ops::store (s.filtered[r] + v * width, Ops::load (s.filtered[FilterLanes::blockSize * factor + r] + v * width));
}

/** The 16 outputs from the scaled inputs in `filtered`; then the history moves on. */
template <int numVectors>
BRELIX_LANE_TARGET void downsampleFiltered (FilterLanes& s, const FilterLanes::Coefficients& c, int factor) noexcept
{
    // Every output's sum is one chain of dependent additions; going through all outputs and
    // vectors a sixteenth of each at a time keeps many such chains in flight.
    for (int i = 0; i < factor; ++i)
        for (int j = 0; j < FilterLanes::blockSize; ++j)
            for (int v = 0; v < numVectors; ++v)
                downsamplePart (s, c, factor, j, i, v * width);

    keepFilteredAsHistory<numVectors> (s, factor);
}

template <int numVectors>
BRELIX_LANE_TARGET void downsampleBlock (FilterLanes& s, const FilterLanes::Coefficients& c, int factor,
                                         const float (*in)[FilterLanes::maxLanes]) noexcept
{
    const Vec gain = Ops::set1 (1.0f / (float) factor);
    float (*scaled)[stride] = s.filtered + (FilterLanes::numTaps - 1) * factor;
    for (int n = 0; n < FilterLanes::blockSize * factor; ++n)
        for (int v = 0; v < numVectors; ++v)
            Ops::store (scaled[n] + v * width, Ops::mul (gain, Ops::load (in[n] + v * width)));

    downsampleFiltered<numVectors> (s, c, factor);
}
template <int numVectors>
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void loadStages (Stages* l, const FilterLanes& s) noexcept
{
    for (int v = 0; v < numVectors; ++v)
    {
        const int o = v * width;
        l[v] = { Ops::load (s.stages[0] + o), Ops::load (s.stages[1] + o), Ops::load (s.stages[2] + o), Ops::load (s.stages[3] + o) };
    }
}

template <int numVectors>
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void storeStages (const Stages* l, FilterLanes& s) noexcept
{
    for (int v = 0; v < numVectors; ++v)
    {
        const int o = v * width;
        Ops::store (s.stages[0] + o, l[v].y1);
        Ops::store (s.stages[1] + o, l[v].y2);
        Ops::store (s.stages[2] + o, l[v].y3);
        Ops::store (s.stages[3] + o, l[v].y4);
    }
}

/** The first high-rate sample's coefficients, one glide step from the state's. */
template <int numVectors>
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void firstGlide (const FilterLanes& s, GlideRow& to, Vec alpha) noexcept
{
    for (int v = 0; v < numVectors; ++v)
        glide (s, s.feedback + v * width, s.stage + v * width, to, v * width, alpha);
}

/** After a block: the last sample's coefficients are the state's. */
template <int numVectors>
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void lastGlide (FilterLanes& s, const GlideRow& last) noexcept
{
    for (int v = 0; v < numVectors; ++v)
    {
        Ops::store (s.feedback + v * width, Ops::load (last[0] + v * width));
        Ops::store (s.stage + v * width, Ops::load (last[1] + v * width));
    }
}

/**
    High-rate sample t of the vector at offset o: the glide of the coefficients for sample t + 1,
    the upsampled input, the ladder, and the result times 1/F into row `at` of `filtered` and
    into row `keep` (where the next block's history needs it).
*/
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void fusedSample (Stages& y, FilterLanes& s, int o, const GlideRow& now, GlideRow& next,
                                                         const float* window, const float* upTaps, float* at, float* keep,
                                                         Vec alpha, Vec gain, const VectorLimiter& limitFeedback,
                                                         const VectorLimiter& limitStage) noexcept
{
    glide (s, now[0] + o, now[1] + o, next, o, alpha);
    const Vec x = dot (window + o, upTaps);
    const Vec scaled = Ops::mul (gain, tick (y, x, now, o, limitFeedback, limitStage));
    Ops::store (at + o, scaled);
    Ops::store (keep + o, scaled);
}

/**
    The whole path, one high-rate sample at a time, for one or two vectors (whose stages fit in
    the registers). Besides the ladder of sample t, each step runs work that does not wait for
    it: the upsampled input of sample t, the glide of the coefficients for t + 1, and one
    sixteenth of an output's sum over samples before t. Output j's sixteenth i runs at sample
    jF + 1 + i: it needs samples up to jF - 15F + 16i + 15, which is at most jF + i for F >= 2.
    The stages are the only state the ladder's long chain carries in registers.
*/
template <int numVectors>
BRELIX_LANE_TARGET void filterFused (FilterLanes& s, const FilterLanes::Coefficients& c, int factor, float smoothing) noexcept
{
    const VectorLimiter limitFeedback = vectorLimiter (LadderStage::feedbackLimiter);
    const VectorLimiter limitStage = vectorLimiter (LadderStage::stageLimiter);
    const Vec alpha = Ops::set1 (smoothing);
    const Vec gain = Ops::set1 (1.0f / (float) factor);
    const int history = (FilterLanes::numTaps - 1) * factor;

    // Sample t's coefficients are row t mod 2; the step of sample t writes those of t + 1.
    alignas (32) GlideRow glides[2];
    firstGlide<numVectors> (s, glides[0], alpha);

    Stages y[numVectors];
    loadStages<numVectors> (y, s);

    for (int j = 0; j < FilterLanes::blockSize; ++j)
    {
        for (int p = 1; p <= factor; ++p)
        {
            // Sample t is upsampled on table row p mod F; p = F is the first to see input j.
            const int t = j * factor + p - 1;
            const bool last = p == factor;
            const float* window = s.line[last ? j + 1 : j];
            const float* upTaps = c.taps[last ? 0 : p][0];
            const GlideRow& now = glides[t & 1];
            GlideRow& next = glides[(t + 1) & 1];

            // Sample t is the next block's history sample t - F (its first F are not).
            float* at = s.filtered[history + t];
            float* keep = s.filtered[t >= factor ? t - factor : history + t];

            fusedSample (y[0], s, 0, now, next, window, upTaps, at, keep, alpha, gain, limitFeedback, limitStage);
            if (numVectors > 1)
                fusedSample (y[numVectors > 1 ? 1 : 0], s, width, now, next, window, upTaps, at, keep, alpha, gain, limitFeedback, limitStage);

            // Sixteenth p - 2 of output j, or the last one of output j - 1.
            if (t > 0)
            {
                const int out = p >= 2 ? j : j - 1;
                const int part = p >= 2 ? p - 2 : factor - 1;
                downsamplePart (s, c, factor, out, part, 0);
                if (numVectors > 1)
                    downsamplePart (s, c, factor, out, part, width);
            }
        }
    }

    for (int v = 0; v < numVectors; ++v)
        downsamplePart (s, c, factor, FilterLanes::blockSize - 1, factor - 1, v * width);

    storeStages<numVectors> (y, s);
    lastGlide<numVectors> (s, glides[(FilterLanes::blockSize * factor - 1) & 1]);
    keepInputAsHistory<numVectors> (s);
}
/** One sample of the ladder in row `row` (in place) for the vector at offset o, and the glide for the next. */
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void ladderSample (Stages& y, FilterLanes& s, int o, float* row, const GlideRow& now,
                                                          GlideRow& next, Vec alpha, const VectorLimiter& limitFeedback,
                                                          const VectorLimiter& limitStage) noexcept
{
    glide (s, now[0] + o, now[1] + o, next, o, alpha);
    Ops::store (row + o, tick (y, Ops::load (row + o), now, o, limitFeedback, limitStage));
}

/** The ladder over n rows in place, the vectors side by side. */
template <int numVectors>
BRELIX_LANE_TARGET void ladderRows (FilterLanes& s, float (*rows)[FilterLanes::maxLanes], int n, float smoothing) noexcept
{
    const VectorLimiter limitFeedback = vectorLimiter (LadderStage::feedbackLimiter);
    const VectorLimiter limitStage = vectorLimiter (LadderStage::stageLimiter);
    const Vec alpha = Ops::set1 (smoothing);

    alignas (32) GlideRow glides[2];
    firstGlide<numVectors> (s, glides[0], alpha);

    Stages y[numVectors];
    loadStages<numVectors> (y, s);

    for (int t = 0; t < n; ++t)
    {
        float* row = rows[t];
        const GlideRow& now = glides[t & 1];
        GlideRow& next = glides[(t + 1) & 1];
        ladderSample (y[0], s, 0, row, now, next, alpha, limitFeedback, limitStage);
        if (numVectors > 1)
            ladderSample (y[numVectors > 1 ? 1 : 0], s, width, row, now, next, alpha, limitFeedback, limitStage);
        if (numVectors > 2)
            ladderSample (y[numVectors > 2 ? 2 : 0], s, 2 * width, row, now, next, alpha, limitFeedback, limitStage);
        if (numVectors > 3)
            ladderSample (y[numVectors > 3 ? 3 : 0], s, 3 * width, row, now, next, alpha, limitFeedback, limitStage);
    }

    storeStages<numVectors> (y, s);
    lastGlide<numVectors> (s, glides[(n - 1) & 1]);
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
        case 1: filterFused<1> (s, c, factor, smoothing); break;
        case 2: filterFused<2> (s, c, factor, smoothing); break;
        case 3: filterInPasses<maxVectors < 3 ? maxVectors : 3> (s, c, factor, smoothing); break;
        default: filterInPasses<maxVectors> (s, c, factor, smoothing); break;
    }
}
