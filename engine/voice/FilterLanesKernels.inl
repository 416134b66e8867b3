// The vector kernels of FilterLanes, written once for any vector width. FilterLanes.cpp includes
// this file once per instruction set, inside a namespace of that set that first defines
//   - BRELIX_LANE_TARGET: the attribute every function here carries (empty, or BRELIX_TARGET_AVX),
//   - Ops: the floats of that instruction set from dsp/VectorOps.h.
// So the per-lane arithmetic is the same text for every width, and the compiler may use AVX in
// the AVX copy only. (No include guard: it is meant to be included more than once.)

constexpr int width = Ops::width;
constexpr int maxVectors = FilterLanes::maxLanes / width;
constexpr int stride = FilterLanes::maxLanes; // floats from one row to the next
using Vec = Ops::Vec;

// Runs `statement` for i = 0 .. n - 1, written out (a loop would keep the vectors in memory).
#define BRELIX_EACH_VECTOR(statement)                                                                                  \
    {                                                                                                                  \
        constexpr int i = 0;                                                                                           \
        statement;                                                                                                     \
    }                                                                                                                  \
    if constexpr (n > 1)                                                                                               \
    {                                                                                                                  \
        constexpr int i = 1;                                                                                           \
        statement;                                                                                                     \
    }                                                                                                                  \
    if constexpr (n > 2)                                                                                               \
    {                                                                                                                  \
        constexpr int i = 2;                                                                                           \
        statement;                                                                                                     \
    }                                                                                                                  \
    if constexpr (n > 3)                                                                                               \
    {                                                                                                                  \
        constexpr int i = 3;                                                                                           \
        statement;                                                                                                     \
    }

/**
    n vectors side by side (n = 1 .. 4): vector i holds the lanes i * width on of a row. Every
    operation does the same to each of them, one after the other, so the dependent chains of the
    n vectors interleave operation by operation and run at once. The operations with a Vec
    operand use it for every vector (a constant, or a table tap shared by all lanes).
*/
template <int n>
struct Group
{
    static_assert (n >= 1 && n <= 4);
    Vec v[n];

    BRELIX_LANE_TARGET static BRELIX_FORCE_INLINE Group load (const float* p) noexcept
    {
        Group r;
        BRELIX_EACH_VECTOR (r.v[i] = Ops::load (p + i * width))
        return r;
    }

    BRELIX_LANE_TARGET static BRELIX_FORCE_INLINE void store (float* p, Group x) noexcept
    {
        BRELIX_EACH_VECTOR (Ops::store (p + i * width, x.v[i]))
    }

    BRELIX_LANE_TARGET static BRELIX_FORCE_INLINE Group all (Vec x) noexcept
    {
        Group r;
        BRELIX_EACH_VECTOR (r.v[i] = x)
        return r;
    }

#define BRELIX_GROUP_OPERATION(name, operation)                                                                        \
    BRELIX_LANE_TARGET static BRELIX_FORCE_INLINE Group name (Group a, Group b) noexcept                              \
    {                                                                                                                  \
        Group r;                                                                                                       \
        BRELIX_EACH_VECTOR (r.v[i] = Ops::operation (a.v[i], b.v[i]))                                                  \
        return r;                                                                                                      \
    }                                                                                                                  \
    BRELIX_LANE_TARGET static BRELIX_FORCE_INLINE Group name (Group a, Vec b) noexcept                                \
    {                                                                                                                  \
        Group r;                                                                                                       \
        BRELIX_EACH_VECTOR (r.v[i] = Ops::operation (a.v[i], b))                                                       \
        return r;                                                                                                      \
    }

    BRELIX_GROUP_OPERATION (add, add)
    BRELIX_GROUP_OPERATION (sub, sub)
    BRELIX_GROUP_OPERATION (mul, mul)
    BRELIX_GROUP_OPERATION (greater, greater)
    BRELIX_GROUP_OPERATION (less, less)
    BRELIX_GROUP_OPERATION (greaterOrEqual, greaterOrEqual)
    BRELIX_GROUP_OPERATION (bitOr, bitOr)
#undef BRELIX_GROUP_OPERATION

    BRELIX_LANE_TARGET static BRELIX_FORCE_INLINE Group mul (Vec c, Group a) noexcept
    {
        Group r;
        BRELIX_EACH_VECTOR (r.v[i] = Ops::mul (c, a.v[i]))
        return r;
    }

    /** Whether any lane of any vector is set. */
    BRELIX_LANE_TARGET static BRELIX_FORCE_INLINE bool any (Group mask) noexcept
    {
        Vec m = mask.v[0];
        if constexpr (n > 1)
            m = Ops::bitOr (m, mask.v[1]);
        if constexpr (n > 2)
            m = Ops::bitOr (m, mask.v[2]);
        if constexpr (n > 3)
            m = Ops::bitOr (m, mask.v[3]);
        return Ops::any (m);
    }

    BRELIX_LANE_TARGET static BRELIX_FORCE_INLINE Group select (Group mask, Group yes, Group no) noexcept
    {
        Group r;
        BRELIX_EACH_VECTOR (r.v[i] = Ops::select (mask.v[i], yes.v[i], no.v[i]))
        return r;
    }

    BRELIX_LANE_TARGET static BRELIX_FORCE_INLINE Group select (Group mask, Group yes, Vec no) noexcept
    {
        Group r;
        BRELIX_EACH_VECTOR (r.v[i] = Ops::select (mask.v[i], yes.v[i], no))
        return r;
    }
};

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
template <int n>
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE Group<n> limit (const VectorLimiter& l, Group<n> x) noexcept
{
    using G = Group<n>;
    const G above = G::greater (x, l.a);
    const G below = G::less (x, l.c);

    // Most samples lie between the knees: then the value passes, and the branch is cheap.
    if (! G::any (G::bitOr (above, below)))
        return x;

    const G du = G::sub (x, l.a);
    const G upper = G::select (G::less (x, l.b), G::sub (x, G::mul (G::mul (du, du), l.upperCurve)), l.upperCeiling);
    const G dl = G::sub (x, l.c);
    const G lower = G::select (G::greaterOrEqual (x, l.d), G::sub (x, G::mul (G::mul (dl, dl), l.lowerCurve)), l.lowerFloor);
    return G::select (above, upper, G::select (below, lower, x));
}

/** The ladder's four stages: the state its long chain of dependent operations carries. */
template <int n>
struct Stages
{
    Group<n> y1, y2, y3, y4;
};

/** The smoothed coefficients of one high-rate sample: k, g and g / 2, one row of lanes each.
    Their glide does not depend on the signal, so it stays out of the ladder's chain. */
using GlideRow = float[3][FilterLanes::maxLanes];

/** One step of the glide of LadderStage::tick: k and g from `k` and `g` towards the targets,
    into row `to`. */
template <int n>
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void glide (const FilterLanes& s, const float* k, const float* g, GlideRow& to,
                                                   Vec alpha) noexcept
{
    using G = Group<n>;
    const G kNow = G::load (k), gNow = G::load (g);
    const G kNext = G::add (kNow, G::mul (G::sub (G::load (s.feedbackTarget), kNow), alpha));
    const G gNext = G::add (gNow, G::mul (G::sub (G::load (s.stageTarget), gNow), alpha));
    G::store (to[0], kNext);
    G::store (to[1], gNext);
    G::store (to[2], G::mul (Ops::set1 (0.5f), gNext));
}

/** The rest of LadderStage::tick in every lane, with the sample's coefficients from row c. */
template <int n>
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE Group<n> tick (Stages<n>& l, Group<n> x, const GlideRow& c,
                                                      const VectorLimiter& limitFeedback, const VectorLimiter& limitStage) noexcept
{
    using G = Group<n>;
    const Vec fifth = Ops::set1 (0.2f);
    const G k = G::load (c[0]), g = G::load (c[1]), halfG = G::load (c[2]);

    const G u = G::sub (x, G::mul (k, l.y4));
    const G v = limit (limitFeedback, u);

    G z = G::add (l.y1, G::mul (g, G::sub (G::add (G::mul (fifth, v), u), l.y1)));
    z = limit (limitStage, z);
    l.y1 = G::sub (z, G::mul (G::mul (G::mul (halfG, z), z), z));

    l.y2 = G::add (l.y2, G::mul (g, G::sub (l.y1, l.y2)));
    l.y2 = G::sub (l.y2, G::mul (G::mul (G::mul (halfG, l.y2), l.y2), l.y2));
    l.y3 = G::add (l.y3, G::mul (g, G::sub (l.y2, l.y3)));
    l.y3 = G::sub (l.y3, G::mul (G::mul (G::mul (halfG, l.y3), l.y3), l.y3));
    l.y4 = G::add (l.y4, G::mul (g, G::sub (l.y3, l.y4)));
    l.y4 = G::sub (l.y4, G::mul (G::mul (G::mul (halfG, l.y4), l.y4), l.y4));
    return l.y4;
}

/**
    One upsampled output: the 16 history rows from `h` on against one table row's taps, summed as
    PolyphaseResampler::upsample sums: four partial sums q of taps q, 4 + q, 8 + q and 12 + q (as
    (t0 + t1) + (t2 + t3)), then (s0 + s2) + (s1 + s3).
*/
template <int n>
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE Group<n> product (const float* h, const float* taps, int t) noexcept
{
    return Group<n>::mul (Group<n>::load (h + t * stride), Ops::load (taps + t * 8));
}

template <int n>
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE Group<n> dot (const float* h, const float* taps) noexcept
{
    using G = Group<n>;
    // Written out tap by tap: the compiler then folds every offset into its instruction. The
    // partial sums are combined as soon as both sides are there, so few of them are alive.
    const G s0 = G::add (G::add (product<n> (h, taps, 0), product<n> (h, taps, 4)), G::add (product<n> (h, taps, 8), product<n> (h, taps, 12)));
    const G s2 = G::add (G::add (product<n> (h, taps, 2), product<n> (h, taps, 6)), G::add (product<n> (h, taps, 10), product<n> (h, taps, 14)));
    const G s02 = G::add (s0, s2);
    const G s1 = G::add (G::add (product<n> (h, taps, 1), product<n> (h, taps, 5)), G::add (product<n> (h, taps, 9), product<n> (h, taps, 13)));
    const G s3 = G::add (G::add (product<n> (h, taps, 3), product<n> (h, taps, 7)), G::add (product<n> (h, taps, 11), product<n> (h, taps, 15)));
    return G::add (s02, G::add (s1, s3));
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
                Ops::store (o + v * width, dot<1> (window + v * width, taps).v[0]);
        }
    }

    keepInputAsHistory<numVectors> (s);
}

/** One input of an output's sum: scaled input row q from `rows` on, times tap q from `taps` on. */
template <int n>
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE Group<n> sumStep (Group<n> sum, const float* rows, const float* taps, int q) noexcept
{
    return Group<n>::add (sum, Group<n>::mul (Group<n>::load (rows + q * stride), Ops::load (taps + q * 8)));
}

/** Sixteen consecutive inputs of an output's sum, added onto `sum` in their order. */
template <int n>
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE Group<n> sumSixteen (Group<n> sum, const float* rows, const float* taps) noexcept
{
    // Written out input by input: the compiler then folds every offset into its instruction.
    sum = sumStep<n> (sum, rows, taps, 0);
    sum = sumStep<n> (sum, rows, taps, 1);
    sum = sumStep<n> (sum, rows, taps, 2);
    sum = sumStep<n> (sum, rows, taps, 3);
    sum = sumStep<n> (sum, rows, taps, 4);
    sum = sumStep<n> (sum, rows, taps, 5);
    sum = sumStep<n> (sum, rows, taps, 6);
    sum = sumStep<n> (sum, rows, taps, 7);
    sum = sumStep<n> (sum, rows, taps, 8);
    sum = sumStep<n> (sum, rows, taps, 9);
    sum = sumStep<n> (sum, rows, taps, 10);
    sum = sumStep<n> (sum, rows, taps, 11);
    sum = sumStep<n> (sum, rows, taps, 12);
    sum = sumStep<n> (sum, rows, taps, 13);
    sum = sumStep<n> (sum, rows, taps, 14);
    return sumStep<n> (sum, rows, taps, 15);
}

/**
    Sixteenth i of output j's sum for the vectors from offset o: inputs 16 i .. 16 i + 15 of its
    16 F (rows jF + 16 i on of `filtered`). The first one starts from zero, as the resampler's
    cleared running sum; the others go on from the partial sum in the output row.
*/
template <int n>
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void downsamplePart (FilterLanes& s, const FilterLanes::Coefficients& c, int factor,
                                                            int j, int i, int o) noexcept
{
    using G = Group<n>;
    float* out = s.output[j] + o;
    const G start = i == 0 ? G::all (Ops::zero()) : G::load (out);
    G::store (out, sumSixteen<n> (start, s.filtered[j * factor + 16 * i] + o, c.down[16 * i]));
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
                downsamplePart<1> (s, c, factor, j, i, v * width);

    keepFilteredAsHistory<numVectors> (s, factor);
}

template <int numVectors>
BRELIX_LANE_TARGET void downsampleBlock (FilterLanes& s, const FilterLanes::Coefficients& c, int factor,
                                         const float (*in)[FilterLanes::maxLanes]) noexcept
{
    const Vec gain = Ops::set1 (1.0f / (float) factor);
    float (*scaled)[stride] = s.filtered + (FilterLanes::numTaps - 1) * factor;
    for (int r = 0; r < FilterLanes::blockSize * factor; ++r)
        for (int v = 0; v < numVectors; ++v)
            Ops::store (scaled[r] + v * width, Ops::mul (gain, Ops::load (in[r] + v * width)));

    downsampleFiltered<numVectors> (s, c, factor);
}

template <int n>
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void loadStages (Stages<n>& l, const FilterLanes& s) noexcept
{
    using G = Group<n>;
    l = { G::load (s.stages[0]), G::load (s.stages[1]), G::load (s.stages[2]), G::load (s.stages[3]) };
}

template <int n>
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void storeStages (const Stages<n>& l, FilterLanes& s) noexcept
{
    using G = Group<n>;
    G::store (s.stages[0], l.y1);
    G::store (s.stages[1], l.y2);
    G::store (s.stages[2], l.y3);
    G::store (s.stages[3], l.y4);
}

/** After a block: the last sample's coefficients are the state's. */
template <int n>
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void storeGlide (FilterLanes& s, const GlideRow& last) noexcept
{
    Group<n>::store (s.feedback, Group<n>::load (last[0]));
    Group<n>::store (s.stage, Group<n>::load (last[1]));
}

/**
    The coefficients of the first sample in glides[0]. When the glide has come to rest (`gliding`
    false: a step leaves k and g as they are, so every step does), they serve the whole block.
*/
template <int n, bool gliding>
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void firstGlide (const FilterLanes& s, GlideRow* glides, Vec alpha) noexcept
{
    using G = Group<n>;
    if constexpr (gliding)
    {
        glide<n> (s, s.feedback, s.stage, glides[0], alpha);
    }
    else
    {
        const G g = G::load (s.stage);
        G::store (glides[0][0], G::load (s.feedback));
        G::store (glides[0][1], g);
        G::store (glides[0][2], G::mul (Ops::set1 (0.5f), g));
    }
}

/**
    The whole path, one high-rate sample at a time, all n vectors as one group. Besides the
    ladder of sample t, each step runs work that does not wait for it: the upsampled input of
    sample t, the glide of the coefficients for t + 1, and one sixteenth of an output's sum over
    samples before t. Output j's sixteenth i runs at sample jF + 1 + i: it needs samples up to
    jF - 15F + 16i + 15, which is at most jF + i for F >= 2. The stages are the only state the
    ladder's chain carries from sample to sample.
*/
template <int n, bool gliding>
BRELIX_LANE_TARGET void filterFused (FilterLanes& s, const FilterLanes::Coefficients& c, int factor, float smoothing) noexcept
{
    using G = Group<n>;
    const VectorLimiter limitFeedback = vectorLimiter (LadderStage::feedbackLimiter);
    const VectorLimiter limitStage = vectorLimiter (LadderStage::stageLimiter);
    const Vec alpha = Ops::set1 (smoothing);
    const Vec gain = Ops::set1 (1.0f / (float) factor);
    const int history = (FilterLanes::numTaps - 1) * factor;

    // Sample t's coefficients are row t mod 2 (or row 0 at rest); the step of sample t writes
    // those of t + 1.
    alignas (32) GlideRow glides[2];
    firstGlide<n, gliding> (s, glides, alpha);

    Stages<n> y;
    loadStages<n> (y, s);

    for (int j = 0; j < FilterLanes::blockSize; ++j)
    {
        for (int p = 1; p <= factor; ++p)
        {
            // Sample t is upsampled on table row p mod F; p = F is the first to see input j.
            const int t = j * factor + p - 1;
            const bool last = p == factor;
            const GlideRow& now = glides[gliding ? t & 1 : 0];

            if constexpr (gliding)
                glide<n> (s, now[0], now[1], glides[(t + 1) & 1], alpha);

            const G x = dot<n> (s.line[last ? j + 1 : j], c.taps[last ? 0 : p][0]);
            const G scaled = G::mul (gain, tick (y, x, now, limitFeedback, limitStage));

            // Sample t is also the next block's history sample t - F (its first F are not).
            G::store (s.filtered[history + t], scaled);
            G::store (s.filtered[t >= factor ? t - factor : history + t], scaled);

            // Sixteenth p - 2 of output j, or the last one of output j - 1.
            if (t > 0)
                downsamplePart<n> (s, c, factor, p >= 2 ? j : j - 1, p >= 2 ? p - 2 : factor - 1, 0);
        }
    }

    downsamplePart<n> (s, c, factor, FilterLanes::blockSize - 1, factor - 1, 0);

    storeStages<n> (y, s);
    if constexpr (gliding)
        storeGlide<n> (s, glides[(FilterLanes::blockSize * factor - 1) & 1]);
    keepInputAsHistory<n> (s);
}

/** The ladder over m rows in place, all n vectors as one group. */
template <int n, bool gliding>
BRELIX_LANE_TARGET void ladderRows (FilterLanes& s, float (*rows)[FilterLanes::maxLanes], int m, float smoothing) noexcept
{
    using G = Group<n>;
    const VectorLimiter limitFeedback = vectorLimiter (LadderStage::feedbackLimiter);
    const VectorLimiter limitStage = vectorLimiter (LadderStage::stageLimiter);
    const Vec alpha = Ops::set1 (smoothing);

    alignas (32) GlideRow glides[2];
    firstGlide<n, gliding> (s, glides, alpha);

    Stages<n> y;
    loadStages<n> (y, s);

    for (int t = 0; t < m; ++t)
    {
        const GlideRow& now = glides[gliding ? t & 1 : 0];
        if constexpr (gliding)
            glide<n> (s, now[0], now[1], glides[(t + 1) & 1], alpha);
        G::store (rows[t], tick (y, G::load (rows[t]), now, limitFeedback, limitStage));
    }

    storeStages<n> (y, s);
    if constexpr (gliding)
        storeGlide<n> (s, glides[(m - 1) & 1]);
}

/** Factor 1: the ladder alone, from the input rows to the output rows. */
template <int n, bool gliding>
BRELIX_LANE_TARGET void ladderBlock (FilterLanes& s, float smoothing) noexcept
{
    for (int j = 0; j < FilterLanes::blockSize; ++j)
        Group<n>::store (s.output[j], Group<n>::load (s.line[FilterLanes::numTaps + j]));
    ladderRows<n, gliding> (s, s.output, FilterLanes::blockSize, smoothing);
}

#undef BRELIX_EACH_VECTOR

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

template <bool gliding>
BRELIX_LANE_TARGET void filterWith (int numVectors, FilterLanes& s, const FilterLanes::Coefficients& c, int factor,
                                    float smoothing) noexcept
{
    constexpr int three = maxVectors < 3 ? maxVectors : 3;
    if (factor == 1)
    {
        switch (numVectors)
        {
            case 1: ladderBlock<1, gliding> (s, smoothing); break;
            case 2: ladderBlock<2, gliding> (s, smoothing); break;
            case 3: ladderBlock<three, gliding> (s, smoothing); break;
            default: ladderBlock<maxVectors, gliding> (s, smoothing); break;
        }
        return;
    }

    switch (numVectors)
    {
        case 1: filterFused<1, gliding> (s, c, factor, smoothing); break;
        case 2: filterFused<2, gliding> (s, c, factor, smoothing); break;
        case 3: filterFused<three, gliding> (s, c, factor, smoothing); break;
        default: filterFused<maxVectors, gliding> (s, c, factor, smoothing); break;
    }
}

BRELIX_LANE_TARGET void filter (int numVectors, FilterLanes& s, const FilterLanes::Coefficients& c, int factor,
                                float smoothing, bool gliding) noexcept
{
    if (gliding)
        filterWith<true> (numVectors, s, c, factor, smoothing);
    else
        filterWith<false> (numVectors, s, c, factor, smoothing);
}
