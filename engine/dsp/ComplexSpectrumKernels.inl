// The vector kernels of the complex multiply-accumulate (ComplexSpectrum.h), written once for any
// vector width. ComplexSpectrum.cpp includes this file once per instruction set, inside a
// namespace of that set that first defines
//   - BRELIX_LANE_TARGET: the attribute every function here carries (empty, or BRELIX_TARGET_AVX),
//   - Ops: the floats of that instruction set from dsp/VectorOps.h.
// Each bin takes the operations of the plain loops in their order: re += ar * br - ai * bi and
// im += ar * bi + ai * br, one product after another. (No include guard: it is meant to be
// included more than once.)

using Vec = Ops::Vec;
constexpr std::size_t width = (std::size_t) Ops::width;

/** One vector of bins: re, im += (ar, ai) * (br, bi). */
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void accumulate (Vec& re, Vec& im, Vec ar, Vec ai, Vec br, Vec bi) noexcept
{
    re = Ops::add (re, Ops::sub (Ops::mul (ar, br), Ops::mul (ai, bi)));
    im = Ops::add (im, Ops::add (Ops::mul (ar, bi), Ops::mul (ai, br)));
}

/** The running sums of two vectors of bins: two independent sums per part let the additions
    overlap. (Named members rather than an array, so that they stay in registers.) */
struct Pair
{
    Vec re0, re1, im0, im1;
};

BRELIX_LANE_TARGET BRELIX_FORCE_INLINE Pair zeroPair() noexcept
{
    return { Ops::zero(), Ops::zero(), Ops::zero(), Ops::zero() };
}

BRELIX_LANE_TARGET BRELIX_FORCE_INLINE Pair loadPair (const float* re, const float* im) noexcept
{
    return { Ops::loadu (re), Ops::loadu (re + width), Ops::loadu (im), Ops::loadu (im + width) };
}

BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void storePair (float* re, float* im, const Pair& s) noexcept
{
    Ops::storeu (re, s.re0);
    Ops::storeu (re + width, s.re1);
    Ops::storeu (im, s.im0);
    Ops::storeu (im + width, s.im1);
}

/** s += x * y over the two vectors of bins of the split spectra x and y. */
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void accumulatePair (Pair& s, const float* xRe, const float* xIm,
                                                            const float* yRe, const float* yIm) noexcept
{
    accumulate (s.re0, s.im0, Ops::loadu (xRe), Ops::loadu (xIm), Ops::loadu (yRe), Ops::loadu (yIm));
    accumulate (s.re1, s.im1, Ops::loadu (xRe + width), Ops::loadu (xIm + width), Ops::loadu (yRe + width),
                Ops::loadu (yIm + width));
}

BRELIX_LANE_TARGET void multiplyAccumulate (float* outRe, float* outIm, const float* fromRe, const float* fromIm,
                                            const SpectrumProduct* products, std::size_t numProducts,
                                            std::size_t numBins) noexcept
{
    std::size_t k = 0;

    for (; k + 2 * width <= numBins; k += 2 * width)
    {
        Pair sums = loadPair (fromRe + k, fromIm + k);
        for (std::size_t p = 0; p < numProducts; ++p)
        {
            const auto& s = products[p];
            accumulatePair (sums, s.aRe + k, s.aIm + k, s.bRe + k, s.bIm + k);
        }
        storePair (outRe + k, outIm + k, sums);
    }

    for (; k + width <= numBins; k += width)
    {
        Vec re = Ops::loadu (fromRe + k), im = Ops::loadu (fromIm + k);
        for (std::size_t p = 0; p < numProducts; ++p)
        {
            const auto& s = products[p];
            accumulate (re, im, Ops::loadu (s.aRe + k), Ops::loadu (s.aIm + k), Ops::loadu (s.bRe + k), Ops::loadu (s.bIm + k));
        }
        Ops::storeu (outRe + k, re);
        Ops::storeu (outIm + k, im);
    }

    Ops::leaveVectors();
    multiplyAccumulateTail (outRe, outIm, fromRe, fromIm, products, numProducts, k, numBins);
}

constexpr std::size_t w = SpectrumSet::chunkBins;
static_assert (w % (2 * width) == 0, "a chunk is a whole number of vector pairs");

/** One spectrum's real parts of a chunk at x, its imaginary parts w floats on. */
BRELIX_LANE_TARGET BRELIX_FORCE_INLINE void accumulateChunk (Pair& s, const float* x, const float* y) noexcept
{
    accumulatePair (s, x, x + w, y, y + w);
}

BRELIX_LANE_TARGET void multiplyAccumulateSets (float* sumRe, float* sumIm, const SpectrumSet& a, const SpectrumSet& b,
                                                const std::size_t* aIndex, const std::size_t* bIndex,
                                                std::size_t numProducts) noexcept
{
    const std::size_t aStride = a.getChunkStride(), bStride = b.getChunkStride();

    for (std::size_t c = 0; c < a.getNumChunks(); ++c)
    {
        const float* aChunk = a.data() + c * aStride;
        const float* bChunk = b.data() + c * bStride;

        for (std::size_t h = 0; h < w; h += 2 * width)
        {
            Pair sums = zeroPair();
            for (std::size_t p = 0; p < numProducts; ++p)
                accumulateChunk (sums, aChunk + aIndex[p] * 2 * w + h, bChunk + bIndex[p] * 2 * w + h);
            storePair (sumRe + c * w + h, sumIm + c * w + h, sums);
        }
    }
    Ops::leaveVectors();
}

BRELIX_LANE_TARGET void multiplyAccumulateSetPair (float* sumRe, float* sumIm, float* secondSumRe, float* secondSumIm,
                                                   const SpectrumSet& a, const SpectrumSet& second, const SpectrumSet& b,
                                                   const std::size_t* aIndex, const std::size_t* bIndex,
                                                   std::size_t numProducts, std::size_t numSecondProducts) noexcept
{
    const std::size_t aStride = a.getChunkStride(), sStride = second.getChunkStride(), bStride = b.getChunkStride();
    const std::size_t shared = std::min (numProducts, numSecondProducts);

    for (std::size_t c = 0; c < a.getNumChunks(); ++c)
    {
        const float* aChunk = a.data() + c * aStride;
        const float* sChunk = second.data() + c * sStride;
        const float* bChunk = b.data() + c * bStride;

        for (std::size_t h = 0; h < w; h += 2 * width)
        {
            Pair sums = zeroPair(), secondSums = zeroPair();
            std::size_t p = 0;

            // Both sums over the products they share: b's spectrum is read once for the two.
            for (; p < shared; ++p)
            {
                const float* y = bChunk + bIndex[p] * 2 * w + h;
                accumulateChunk (sums, aChunk + aIndex[p] * 2 * w + h, y);
                accumulateChunk (secondSums, sChunk + aIndex[p] * 2 * w + h, y);
            }
            for (; p < numProducts; ++p)
                accumulateChunk (sums, aChunk + aIndex[p] * 2 * w + h, bChunk + bIndex[p] * 2 * w + h);
            for (; p < numSecondProducts; ++p)
                accumulateChunk (secondSums, sChunk + aIndex[p] * 2 * w + h, bChunk + bIndex[p] * 2 * w + h);

            storePair (sumRe + c * w + h, sumIm + c * w + h, sums);
            storePair (secondSumRe + c * w + h, secondSumIm + c * w + h, secondSums);
        }
    }
    Ops::leaveVectors();
}
