#include "engine/dsp/ComplexSpectrum.h"
#include "engine/dsp/Convolver.h"
#include "engine/dsp/DoubleConvolver.h"
#include "engine/dsp/SingleConvolver.h"
#include "engine/dsp/Simd.h"
#include "tests/engine/HeldConvolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace marlo;

using marlo::Convolver;
using marlo::DoubleConvolver;
using marlo::SingleConvolver;
using convolver_test::HeldConvolver;

namespace
{
constexpr int headSize = 4;
constexpr int tailSize = 16;

std::vector<float> noise (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x ((std::size_t) n);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y (x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n)
        for (std::size_t k = 0; k < h.size() && k <= n; ++k)
            y[n] += (double) h[k] * (double) x[n - k];
    return y;
}

/** Call lengths: a fixed pattern repeated, or random lengths from 1 to 40 when the pattern is empty. */
std::vector<int> callLengths (const std::vector<int>& pattern, int total, unsigned seed)
{
    std::mt19937 rng (seed);
    std::vector<int> lengths;
    int done = 0, i = 0;
    while (done < total)
    {
        int n = pattern.empty() ? std::uniform_int_distribution<int> (1, 40) (rng)
                                : pattern[(std::size_t) i++ % pattern.size()];
        n = std::min (n, total - done);
        lengths.push_back (n);
        done += n;
    }
    return lengths;
}

enum class Kind { single, singleInPlace, twoStage, threaded };

std::string kindName (Kind k)
{
    switch (k)
    {
        case Kind::single: return "SingleConvolver";
        case Kind::singleInPlace: return "SingleConvolver in place";
        case Kind::twoStage: return "DoubleConvolver";
        case Kind::threaded: return "Convolver";
    }
    return {};
}

/** Runs x through a convolver of the given kind in calls of the given lengths. */
std::vector<float> runConvolver (Kind kind, const std::vector<float>& h, const std::vector<float>& x,
                                 const std::vector<int>& lengths)
{
    std::vector<float> y (x.size(), 12345.0f);
    std::function<void (const float*, float*, int)> process;
    SingleConvolver single;
    DoubleConvolver twoStage;
    Convolver threaded;

    if (kind == Kind::single || kind == Kind::singleInPlace)
    {
        single.init (headSize, h.data(), (int) h.size());
        process = [&] (const float* in, float* out, int n) { single.process (in, out, n); };
    }
    else if (kind == Kind::twoStage)
    {
        twoStage.init (headSize, tailSize, h.data(), (int) h.size());
        process = [&] (const float* in, float* out, int n) { twoStage.process (in, out, n); };
    }
    else
    {
        threaded.init (headSize, tailSize, h.data(), (int) h.size());
        process = [&] (const float* in, float* out, int n) { threaded.process (in, out, n); };
    }

    int pos = 0;
    for (int n : lengths)
    {
        if (kind == Kind::singleInPlace)
        {
            std::copy (x.begin() + pos, x.begin() + pos + n, y.begin() + pos);
            process (y.data() + pos, y.data() + pos, n);
        }
        else
        {
            process (x.data() + pos, y.data() + pos, n);
        }
        pos += n;
    }
    return y;
}
std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

juce::int64 ticks (double seconds)
{
    return (juce::int64) (seconds * (double) juce::Time::getHighResolutionTicksPerSecond());
}
} // namespace

// Every convolver against direct convolution, for responses around the partition and stage
// boundaries (H = 4, T = 16) and for call lengths that do and do not line up with them.
TEST (Convolvers, MatchDirectConvolution)
{
    const std::vector<int> responseLengths { 1, 3, 4, 5, 15, 16, 17, 31, 32, 33, 53, 100 };
    const std::vector<std::pair<const char*, std::vector<int>>> patterns {
        { "1", { 1 } },
        { "7", { 7 } },
        { "H", { headSize } },
        { "3H+5", { 3 * headSize + 5 } },
        { "longer than T", { tailSize + 11 } },
        { "random", {} },
    };
    const int total = 10 * tailSize + 9;
    const auto x = noise (total, 1);

    for (auto kind : { Kind::single, Kind::singleInPlace, Kind::twoStage, Kind::threaded })
    {
        for (int length : responseLengths)
        {
            const auto h = noise (length, 100 + (unsigned) length);
            const auto expected = directConvolution (x, h);

            for (const auto& [patternName, pattern] : patterns)
            {
                const auto y = runConvolver (kind, h, x, callLengths (pattern, total, (unsigned) length));

                double worst = 0.0;
                int worstAt = 0;
                for (int i = 0; i < total; ++i)
                {
                    const double e = std::abs (y[(std::size_t) i] - expected[(std::size_t) i]);
                    if (e > worst)
                    {
                        worst = e;
                        worstAt = i;
                    }
                }

                EXPECT_LT (worst, 2.0e-5) << kindName (kind) << ", response " << length << ", calls of "
                                          << patternName << ": sample " << worstAt;
            }
        }
    }
}

TEST (Convolvers, ResponseDecidesTheStages)
{
    struct Case
    {
        int length;
        bool ready, tail0, tail;
    };

    for (const auto& c : std::vector<Case> { { 0, false, false, false },
                                             { 16, true, false, false },
                                             { 17, true, true, false },
                                             { 32, true, true, false },
                                             { 33, true, true, true } })
    {
        auto h = noise (std::max (1, c.length), 9);
        DoubleConvolver conv;
        EXPECT_TRUE (conv.init (headSize, tailSize, h.data(), c.length));
        EXPECT_EQ (conv.isReady(), c.ready) << c.length;
        EXPECT_EQ (conv.usesTail0Stage(), c.tail0) << c.length;
        EXPECT_EQ (conv.usesTailStage(), c.tail) << c.length;
    }
}

TEST (Convolvers, QuietEndOfTheResponseIsTrimmed)
{
    auto h = noise (20, 4);
    h.resize (60, 0.0f);
    h[45] = 0.0000009f; // below the trimming threshold

    DoubleConvolver conv;
    conv.init (headSize, tailSize, h.data(), (int) h.size());
    EXPECT_EQ (conv.getLength(), 20);
    EXPECT_FALSE (conv.usesTailStage());
}

TEST (Convolvers, SilentResponseLeavesTheOutputUntouched)
{
    const std::vector<float> h (500, 0.0000005f);
    const auto x = noise (64, 2);

    Convolver conv;
    conv.init (headSize, tailSize, h.data(), (int) h.size());
    EXPECT_FALSE (conv.isReady());

    std::vector<float> y (64, 3.0f);
    conv.process (x.data(), y.data(), 64);
    for (float v : y)
        EXPECT_EQ (v, 3.0f);

    // An uninitialised convolver does the same.
    SingleConvolver fresh;
    fresh.process (x.data(), y.data(), 64);
    EXPECT_EQ (y[0], 3.0f);
}

TEST (Convolvers, HeadBlockIsRoundedUpToAPowerOfTwo)
{
    const auto h = noise (10, 5);
    for (auto [requested, expected] : std::vector<std::pair<int, int>> { { 480, 512 }, { 512, 512 }, { 1, 1 }, { 0, 1 }, { -3, 1 } })
    {
        DoubleConvolver conv;
        conv.init (requested, 8192, h.data(), (int) h.size());
        EXPECT_EQ (conv.getHeadBlockSize(), expected) << requested;
        EXPECT_EQ (conv.getTailBlockSize(), 8192);
    }
}

TEST (Convolvers, HeadBlockOfOneStillConvolvesCorrectly)
{
    const auto h = noise (40, 6);
    const auto x = noise (150, 7);
    const auto expected = directConvolution (x, h);

    DoubleConvolver conv;
    conv.init (1, 8, h.data(), (int) h.size());
    std::vector<float> y (x.size());
    conv.process (x.data(), y.data(), (int) x.size());

    for (std::size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR (y[i], expected[i], 2.0e-5) << i;
}

#if JUCE_LINUX
TEST (Convolvers, TheWorkerIsNamedInTheSystemsThreadList)
{
    // Linux keeps 15 characters of a thread's name and refuses a longer one outright.
    auto namedWorkers = []
    {
        int count = 0;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            count += task.getChildFile ("comm").loadFileAsString().trim() == "ConvolutionBack" ? 1 : 0;
        return count;
    };
    const int before = namedWorkers();
    Convolver conv;
    ASSERT_TRUE (conv.hasBackgroundThread());
    bool named = false;
    for (int i = 0; i < 500 && ! named; ++i)
    {
        named = namedWorkers() == before + 1;
        if (! named)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    EXPECT_TRUE (named);
}
#endif

TEST (Convolvers, ManyConstructionsAndDestructionsDoNotHang)
{
    const auto h = noise (200, 8);
    const auto x = noise (3 * tailSize, 9);
    std::vector<float> y (x.size());

    for (int round = 0; round < 200; ++round)
    {
        auto conv = std::make_unique<Convolver>();
        EXPECT_TRUE (conv->hasBackgroundThread());

        if (round % 2 == 0)
        {
            // Leaves a late block in flight on the background thread when it is destroyed.
            conv->init (headSize, tailSize, h.data(), (int) h.size());
            conv->process (x.data(), y.data(), (int) x.size());
        }
    }
}

TEST (Convolvers, AStarvedWorkerCostsOneLatePartAndNeverStallsTheCall)
{
    // H = 4, T = 16: the late stage covers taps 32..99. The worker takes the first T-block at
    // sample 16 and is held; its result is due at 32. The call that reaches 32 gives up when its
    // wait budget is spent and returns while the worker is still held, and the T-block 32..47
    // plays without the late part; once the worker is let go, the block that waited is handed
    // over and the output is exact again.
    const auto h = noise (100, 10);
    const auto x = noise (12 * tailSize, 11);
    const auto expected = directConvolution (x, h);

    HeldConvolver conv;
    ASSERT_TRUE (conv.hasBackgroundThread());
    conv.init (headSize, tailSize, h.data(), (int) h.size());
    std::vector<float> y (x.size());

    conv.setTailWaitBudget (ticks (0.02));
    conv.process (x.data(), y.data(), tailSize);

    // Should the call wait for the worker after all, it is let go later so that the test ends.
    std::atomic<bool> returned { false }, letGoByWatchdog { false };
    std::thread watchdog ([&]
    {
        for (int i = 0; i < 1000 && ! returned; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        letGoByWatchdog = ! returned;
        conv.letGo();
    });

    conv.setTailWaitBudget (ticks (0.02));
    conv.process (x.data() + tailSize, y.data() + tailSize, tailSize);
    const bool returnedWhileHeld = conv.isBusy();
    returned = true;
    watchdog.join();

    EXPECT_FALSE (letGoByWatchdog);
    EXPECT_TRUE (returnedWhileHeld);
    EXPECT_EQ (conv.getMissedTails(), 1);

    for (int at = 2 * tailSize; at < (int) x.size(); at += tailSize)
    {
        conv.setTailWaitBudget (ticks (5.0));
        conv.process (x.data() + at, y.data() + at, tailSize);
    }
    EXPECT_EQ (conv.getMissedTails(), 1);

    for (int n = 0; n < (int) x.size(); ++n)
    {
        double wanted = expected[(size_t) n];
        if (n >= 2 * tailSize && n < 3 * tailSize)
        {
            // Without the late part of the first T-block.
            for (int k = 2 * tailSize; k <= n; ++k)
                wanted -= (double) h[(size_t) k] * (double) x[(size_t) (n - k)];
        }
        ASSERT_NEAR (y[(size_t) n], wanted, 2.0e-5) << "sample " << n;
    }
}

// A worker late at several tail boundaries in a row, against a twin that is never late (H = 64,
// T = 1024, a response of 14 T: the late stage holds 12 partitions; calls of 256). The worker is
// held while it has certain blocks, the calls at the boundaries of a late run give up at once, and
// it is let go after the run. The periods whose late part was due in a run play without it (they
// equal a twin without the late stage); every other period is the head stages' output plus the
// late stage's over the input it heard, float for float: all of it in order, or, after a stall
// longer than the blocks the convolver keeps for the worker (14), silence before the newest ones
// kept. From the first boundary in time (or, after a stall on blocks the worker caught up with,
// once the late stage has heard enough blocks again) the output is the never-late twin's.
TEST (Convolvers, LateTailsInARowCostOnlyThePeriodsMissed)
{
    constexpr int head = 64, tail = 1024, call = 256, blocks = 54;
    const auto h = noise (14 * tail, 50);
    const auto x = noise (blocks * tail, 51);

    auto runTwin = [&] (int responseLength)
    {
        DoubleConvolver twin;
        twin.init (head, tail, h.data(), responseLength);
        std::vector<float> y (x.size());
        for (std::size_t at = 0; at < x.size(); at += call)
            twin.process (x.data() + at, y.data() + at, call);
        return y;
    };
    const auto neverLate = runTwin ((int) h.size());
    const auto withoutLateStage = runTwin (2 * tail);

    struct Case
    {
        const char* name;
        std::vector<int> holdBefore;           // before these T-blocks the worker may finish, then it is held
        std::vector<std::pair<int, int>> late; // runs of missed boundaries: first T-block whose end is missed, count
        int heardFrom;                         // the late stage hears silence before this T-block
        int exactFrom;                         // the T-block from which on the output is the twin's
    };
    const std::vector<Case> cases {
        { "late at 1 boundary", { 16 }, { { 17, 1 } }, 0, 19 },
        { "late at 2 boundaries in a row", { 16 }, { { 17, 2 } }, 0, 20 },
        { "late at 3 boundaries in a row", { 16 }, { { 17, 3 } }, 0, 21 },
        { "stalled longer than the blocks kept", { 16 }, { { 17, 20 } }, 24, 38 },
        { "stalled again on the blocks it caught up with", { 16, 20 }, { { 17, 3 }, { 20, 15 } }, 24, 38 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto lateBoundary = [&] (int block)
        {
            for (auto [first, count] : c.late)
                if (block >= first && block < first + count)
                    return true;
            return false;
        };

        HeldConvolver conv;
        ASSERT_TRUE (conv.hasBackgroundThread());
        conv.letGo();
        conv.init (head, tail, h.data(), (int) h.size());
        std::vector<float> y (x.size());
        int missed = 0;

        for (int block = 0; block < blocks; ++block)
        {
            if (std::find (c.holdBefore.begin(), c.holdBefore.end(), block) != c.holdBefore.end())
            {
                while (conv.isBusy())
                    std::this_thread::yield();
                conv.hold();
            }

            for (int at = block * tail; at < (block + 1) * tail; at += call)
            {
                conv.setTailWaitBudget (lateBoundary (block) ? 0 : ticks (10.0));
                conv.process (x.data() + at, y.data() + at, call);
            }

            missed += lateBoundary (block) ? 1 : 0;
            for (auto [first, count] : c.late)
            {
                if (block == first + count - 1)
                {
                    EXPECT_TRUE (conv.isBusy()) << "the calls of the run returned while the worker was held";
                    conv.letGo();
                }
            }
        }
        EXPECT_EQ (conv.getMissedTails(), missed);

        // The late stage alone over what it heard (all blocks; after a restart, silence before the
        // blocks kept); its result for a T-block plays two blocks later.
        auto lateStageOver = [&] (int silentBefore)
        {
            SingleConvolver lateStage;
            lateStage.init (tail, h.data() + 2 * tail, (int) h.size() - 2 * tail);
            std::vector<float> heard (x.begin(), x.end() - 2 * tail), output (heard.size());
            std::fill (heard.begin(), heard.begin() + silentBefore * tail, 0.0f);
            for (std::size_t at = 0; at < heard.size(); at += tail)
                lateStage.process (heard.data() + at, output.data() + at, tail);
            return output;
        };
        const auto lateBeforeRestart = lateStageOver (0);
        const auto lateAfterRestart = lateStageOver (c.heardFrom);

        // The T-blocks that differ from what is wanted, with their largest difference.
        std::string wrong, notTheTwins;
        for (int block = 0; block < blocks; ++block)
        {
            const bool playsLatePart = block >= 2 && ! lateBoundary (block - 1);
            float worst = 0.0f;
            bool twins = true;
            for (int i = block * tail; i < (block + 1) * tail; ++i)
            {
                const auto n = (std::size_t) i;
                const auto& late = block - 2 >= c.heardFrom ? lateAfterRestart : lateBeforeRestart;
                const float wanted = playsLatePart ? withoutLateStage[n] + late[n - 2 * tail] : withoutLateStage[n];
                if (y[n] != wanted)
                    worst = std::max (worst, std::abs (y[n] - wanted) + 1.0e-30f);
                twins = twins && y[n] == neverLate[n];
            }
            if (worst > 0.0f)
                wrong += " " + std::to_string (block) + (playsLatePart ? "" : " (missed)") + ": " + std::to_string (worst) + ";";
            if (block >= c.exactFrom && ! twins)
                notTheTwins += " " + std::to_string (block);
        }
        EXPECT_EQ (wrong, "");
        EXPECT_EQ (notTheTwins, "");
    }
}

// The vector kernels of the spectral multiply-accumulate against the plain loop, bit for bit:
// bin counts around the vector widths (and the convolvers' 2^n + 1), several products in a row,
// and values that stress the rounding (large and small magnitudes, signed zeros, denormals).
TEST (SpectralMultiplyAccumulate, VectorKernelsGiveThePlainLoopsFloats)
{
    std::mt19937 rng (21);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent (-30, 30);
    auto value = [&] (int k)
    {
        switch (k % 11)
        {
            case 3: return 0.0f;
            case 7: return -0.0f;
            case 9: return 1.0e-39f * dist (rng);
            default: return std::ldexp (dist (rng), exponent (rng));
        }
    };

    struct Kernel
    {
        const char* name;
        spectral::MultiplyAccumulateFunction function;
        bool available;
    };
    const Kernel kernels[] { { "SSE2", &spectral::multiplyAccumulateSse2, true },
                             { "AVX", &spectral::multiplyAccumulateAvx, simd::processorHasAvx() } };

    for (std::size_t bins : { 1u, 3u, 4u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 33u, 129u, 257u, 513u, 4097u })
    {
        for (std::size_t products : { 1u, 2u, 5u })
        {
            std::vector<std::vector<float>> parts (4 * products, std::vector<float> (bins));
            for (std::size_t p = 0; p < parts.size(); ++p)
                for (std::size_t k = 0; k < bins; ++k)
                    parts[p][k] = value ((int) (k + 3 * p));

            std::vector<SpectrumProduct> list;
            for (std::size_t p = 0; p < products; ++p)
                list.push_back ({ parts[4 * p].data(), parts[4 * p + 1].data(), parts[4 * p + 2].data(), parts[4 * p + 3].data() });

            std::vector<float> startRe (bins), startIm (bins);
            for (std::size_t k = 0; k < bins; ++k)
            {
                startRe[k] = value ((int) k + 5);
                startIm[k] = value ((int) k + 6);
            }

            std::vector<float> expectedRe (bins), expectedIm (bins);
            spectral::multiplyAccumulateScalar (expectedRe.data(), expectedIm.data(), startRe.data(), startIm.data(),
                                                list.data(), products, bins);

            for (const auto& kernel : kernels)
            {
                if (! kernel.available)
                    continue;

                // Into other arrays, and in place.
                std::vector<float> re (bins, 99.0f), im (bins, 99.0f);
                kernel.function (re.data(), im.data(), startRe.data(), startIm.data(), list.data(), products, bins);
                auto inPlaceRe = startRe, inPlaceIm = startIm;
                kernel.function (inPlaceRe.data(), inPlaceIm.data(), inPlaceRe.data(), inPlaceIm.data(), list.data(), products, bins);

                for (std::size_t k = 0; k < bins; ++k)
                {
                    ASSERT_EQ (bitsOf (re[k]), bitsOf (expectedRe[k]))
                        << kernel.name << ", " << bins << " bins, " << products << " products, bin " << k;
                    ASSERT_EQ (bitsOf (im[k]), bitsOf (expectedIm[k]))
                        << kernel.name << ", " << bins << " bins, " << products << " products, bin " << k;
                    ASSERT_EQ (bitsOf (inPlaceRe[k]), bitsOf (expectedRe[k])) << kernel.name << " in place, bin " << k;
                    ASSERT_EQ (bitsOf (inPlaceIm[k]), bitsOf (expectedIm[k])) << kernel.name << " in place, bin " << k;
                }
            }
        }
    }
}

// The kernels over spectrum sets (chunked layout, products picked by index) against the plain
// loop over split arrays, bit for bit; the set keeps every spectrum it is given.
TEST (SpectralMultiplyAccumulate, SetKernelsGiveThePlainLoopsFloats)
{
    std::mt19937 rng (22);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent (-30, 30);
    auto randomSpectrum = [&] (std::size_t bins)
    {
        std::vector<float> v (bins);
        for (std::size_t k = 0; k < bins; ++k)
            v[k] = (k % 13 == 4) ? -0.0f : std::ldexp (dist (rng), exponent (rng));
        return v;
    };

    struct Kernel
    {
        const char* name;
        spectral::MultiplyAccumulateSetsFunction function;
        bool available;
    };
    const Kernel kernels[] { { "scalar", &spectral::multiplyAccumulateSetsScalar, true },
                             { "SSE2", &spectral::multiplyAccumulateSetsSse2, true },
                             { "AVX", &spectral::multiplyAccumulateSetsAvx, simd::processorHasAvx() } };

    constexpr std::size_t numSpectra = 6;

    for (std::size_t bins : { 1u, 15u, 16u, 17u, 33u, 129u, 257u, 4097u })
    {
        std::vector<std::vector<float>> aRe, aIm, bRe, bIm;
        SpectrumSet a, b;
        a.setSize (numSpectra, bins);
        b.setSize (numSpectra, bins);

        for (std::size_t s = 0; s < numSpectra; ++s)
        {
            aRe.push_back (randomSpectrum (bins));
            aIm.push_back (randomSpectrum (bins));
            bRe.push_back (randomSpectrum (bins));
            bIm.push_back (randomSpectrum (bins));
            a.store (s, aRe[s].data(), aIm[s].data());
            b.store (s, bRe[s].data(), bIm[s].data());
        }

        for (std::size_t s = 0; s < numSpectra; ++s)
        {
            std::vector<float> re (bins), im (bins);
            b.load (s, re.data(), im.data());
            ASSERT_EQ (re, bRe[s]) << bins << " bins, spectrum " << s;
            ASSERT_EQ (im, bIm[s]) << bins << " bins, spectrum " << s;
        }

        // Partitions 1..5 against the slots of a rotating history, as the convolver picks them.
        const std::vector<std::size_t> aIndex { 1, 2, 3, 4, 5 }, bIndex { 4, 5, 0, 1, 2 };

        // The sums start from +0, so a product of -0 comes out +0 as in the plain loop from a cleared array.
        const std::vector<float> zeros (bins, 0.0f);
        std::vector<float> expectedRe (bins), expectedIm (bins);
        std::vector<SpectrumProduct> products;
        for (std::size_t p = 0; p < aIndex.size(); ++p)
            products.push_back ({ aRe[aIndex[p]].data(), aIm[aIndex[p]].data(), bRe[bIndex[p]].data(), bIm[bIndex[p]].data() });
        spectral::multiplyAccumulateScalar (expectedRe.data(), expectedIm.data(), zeros.data(), zeros.data(),
                                            products.data(), products.size(), bins);

        for (const auto& kernel : kernels)
        {
            if (! kernel.available)
                continue;

            std::vector<float> re (a.getPaddedBins(), 99.0f), im (a.getPaddedBins(), 99.0f);
            kernel.function (re.data(), im.data(), a, b, aIndex.data(), bIndex.data(), aIndex.size());

            for (std::size_t k = bins; k < a.getPaddedBins(); ++k)
                ASSERT_TRUE (re[k] == 0.0f && im[k] == 0.0f) << kernel.name << ", " << bins << " bins: padding bin " << k;

            for (std::size_t k = 0; k < bins; ++k)
            {
                ASSERT_EQ (bitsOf (re[k]), bitsOf (expectedRe[k])) << kernel.name << ", " << bins << " bins, bin " << k;
                ASSERT_EQ (bitsOf (im[k]), bitsOf (expectedIm[k])) << kernel.name << ", " << bins << " bins, bin " << k;
            }
        }
    }
}

// The kernels that sum two responses' products with the same input spectra: each sum is bit for
// bit the plain loop's, whichever response has more products.
TEST (SpectralMultiplyAccumulate, SetPairKernelsGiveThePlainLoopsFloats)
{
    std::mt19937 rng (23);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    auto randomSpectrum = [&] (std::size_t bins)
    {
        std::vector<float> v (bins);
        for (std::size_t k = 0; k < bins; ++k)
            v[k] = (k % 7 == 2) ? -0.0f : std::ldexp (dist (rng), (int) (k % 21) - 10);
        return v;
    };

    struct Kernel
    {
        const char* name;
        spectral::MultiplyAccumulateSetPairFunction function;
        bool available;
    };
    const Kernel kernels[] { { "scalar", &spectral::multiplyAccumulateSetPairScalar, true },
                             { "SSE2", &spectral::multiplyAccumulateSetPairSse2, true },
                             { "AVX", &spectral::multiplyAccumulateSetPairAvx, simd::processorHasAvx() } };

    constexpr std::size_t numSpectra = 6;
    const std::vector<std::size_t> aIndex { 1, 2, 3, 4, 5 }, bIndex { 3, 4, 5, 0, 1 };

    for (std::size_t bins : { 17u, 257u })
    {
        // Spectra 0..5 of each of the three sets, as split arrays and in the sets.
        std::vector<std::vector<float>> split[3][2];
        SpectrumSet sets[3];
        for (int s = 0; s < 3; ++s)
        {
            sets[s].setSize (numSpectra, bins);
            for (std::size_t i = 0; i < numSpectra; ++i)
            {
                split[s][0].push_back (randomSpectrum (bins));
                split[s][1].push_back (randomSpectrum (bins));
                sets[s].store (i, split[s][0][i].data(), split[s][1][i].data());
            }
        }

        auto plainSum = [&] (int set, std::size_t count)
        {
            std::vector<SpectrumProduct> products;
            for (std::size_t p = 0; p < count; ++p)
                products.push_back ({ split[set][0][aIndex[p]].data(), split[set][1][aIndex[p]].data(),
                                      split[2][0][bIndex[p]].data(), split[2][1][bIndex[p]].data() });
            const std::vector<float> zeros (bins, 0.0f);
            std::vector<float> re (bins), im (bins);
            spectral::multiplyAccumulateScalar (re.data(), im.data(), zeros.data(), zeros.data(), products.data(), count, bins);
            return std::make_pair (re, im);
        };

        for (auto [first, second] : std::vector<std::pair<std::size_t, std::size_t>> { { 5, 5 }, { 5, 2 }, { 1, 5 }, { 0, 3 } })
        {
            const auto expectedFirst = plainSum (0, first);
            const auto expectedSecond = plainSum (1, second);

            for (const auto& kernel : kernels)
            {
                if (! kernel.available)
                    continue;

                const std::size_t padded = sets[0].getPaddedBins();
                std::vector<float> re (padded, 9.0f), im (padded, 9.0f), re2 (padded, 9.0f), im2 (padded, 9.0f);
                kernel.function (re.data(), im.data(), re2.data(), im2.data(), sets[0], sets[1], sets[2],
                                 aIndex.data(), bIndex.data(), first, second);

                for (std::size_t k = 0; k < bins; ++k)
                {
                    ASSERT_EQ (bitsOf (re[k]), bitsOf (expectedFirst.first[k])) << kernel.name << " " << first << "/" << second << ", bin " << k;
                    ASSERT_EQ (bitsOf (im[k]), bitsOf (expectedFirst.second[k])) << kernel.name << " " << first << "/" << second << ", bin " << k;
                    ASSERT_EQ (bitsOf (re2[k]), bitsOf (expectedSecond.first[k])) << kernel.name << " " << first << "/" << second << ", bin " << k;
                    ASSERT_EQ (bitsOf (im2[k]), bitsOf (expectedSecond.second[k])) << kernel.name << " " << first << "/" << second << ", bin " << k;
                }
            }
        }
    }
}

// A second response riding on a convolver's input spectra gives, block by block, the floats of a
// convolver of its own fed the same blocks whole, and leaves the first response's output as it
// would be alone: shorter, as long and longer than the first, for calls of any length.
TEST (Convolvers, SecondResponseGivesTheFloatsOfItsOwnConvolver)
{
    constexpr int block = 8;
    const auto x = noise (40 * block + 5, 31);

    struct Case
    {
        int firstLength, secondLength;
        std::vector<int> pattern;
    };
    const std::vector<Case> cases { { 8 * block, 8 * block, { block } },
                                    { 8 * block, 3 * block + 1, { 3 } },
                                    { 2 * block, 5 * block - 2, {} },
                                    { block, block, { 1 } },
                                    { 5 * block, 1, { 2 * block + 3 } } };

    for (const auto& c : cases)
    {
        const auto h = noise (c.firstLength, 32 + (unsigned) c.firstLength);
        const auto g = noise (c.secondLength, 33 + (unsigned) c.secondLength);

        SingleConvolver shared, alone, second;
        shared.init (block, h.data(), (int) h.size(), g.data(), (int) g.size());
        alone.init (block, h.data(), (int) h.size());
        second.init (block, g.data(), (int) g.size());

        std::vector<float> y (x.size()), expected (x.size());
        std::vector<float> secondOut, expectedSecond;
        int pos = 0, fill = 0;

        for (int n : callLengths (c.pattern, (int) x.size(), 34))
        {
            // Calls end at block ends, as the two-stage convolver makes them.
            while (n > 0)
            {
                const int part = std::min (n, block - fill);
                shared.process (x.data() + pos, y.data() + pos, part);
                alone.process (x.data() + pos, expected.data() + pos, part);
                pos += part;
                n -= part;
                fill = (fill + part) % block;

                if (fill == 0)
                {
                    secondOut.resize ((std::size_t) pos);
                    expectedSecond.resize ((std::size_t) pos);
                    shared.processSecondBlock (secondOut.data() + pos - block);
                    second.process (x.data() + pos - block, expectedSecond.data() + pos - block, block);
                }
            }
        }

        const std::string name = std::to_string (c.firstLength) + " + " + std::to_string (c.secondLength);
        for (std::size_t i = 0; i < y.size(); ++i)
            ASSERT_EQ (bitsOf (y[i]), bitsOf (expected[i])) << name << ": first response, sample " << i;
        for (std::size_t i = 0; i < secondOut.size(); ++i)
            ASSERT_EQ (bitsOf (secondOut[i]), bitsOf (expectedSecond[i])) << name << ": second response, sample " << i;
        EXPECT_GT (secondOut.size(), 30u * block) << name;
    }
}

// The two-stage convolver gives the same floats whichever kernels the processor runs: with the
// AVX kernels and with the SSE2 ones, for responses over all three stages and uneven calls, at
// partition sizes whose transforms take every kind of pass.
TEST (Convolvers, AvxAndSse2KernelsGiveTheSameOutput)
{
    if (! simd::processorHasAvx())
        GTEST_SKIP() << "no AVX on this processor";

    struct Case
    {
        int head, tail, responseLength, inputLength;
    };

    for (const auto& c : { Case { headSize, tailSize, 7 * tailSize + 3, 30 * tailSize },
                           Case { 128, 1024, 5000, 12000 } })
    {
        const auto h = noise (c.responseLength, 41);
        const auto x = noise (c.inputLength, 42);
        const auto lengths = callLengths ({}, (int) x.size(), 43);

        auto run = [&] (bool avx)
        {
            simd::allowAvx (avx);
            DoubleConvolver conv;
            conv.init (c.head, c.tail, h.data(), (int) h.size());
            simd::allowAvx (true);

            std::vector<float> y (x.size());
            int pos = 0;
            for (int n : lengths)
            {
                conv.process (x.data() + pos, y.data() + pos, n);
                pos += n;
            }
            return y;
        };

        const auto withAvx = run (true);
        const auto withSse2 = run (false);
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ (bitsOf (withAvx[i]), bitsOf (withSse2[i])) << "head " << c.head << ", sample " << i;
    }
}
