/*
 * Builds a clocked stereo delay line for a flanger. Each sample's delay time sets a clock of
 * stageCount / (2 × seconds), and that clock sets three things: a sample-and-hold count, the
 * cutoff of four low-pass sections and, through the delay time, a third-order Lagrange read from a
 * ring. The read then passes the first section, the hold, the other sections, an optional low
 * shelf and an arc-tangent limit, and write() stores input plus delayed times feedback. clock,
 * holdCount and cutoff are single members shared by every channel, so the last setDelay() of any
 * channel decides them. processStereo() runs both channels per sample in vector lanes from
 * precomputed chunk settings, and ends by leaving the members as the per-sample reference would.
 */
#include "effects/FlangerDelayLine.h"

#include "dsp/FloatRoundedTrig.h"
#include "dsp/SampleRateLimits.h"
#include "dsp/Simd.h"
#include "dsp/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace marlo
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279;

// The line holds a second at 44.1 kHz, and never less than the longest sweep at the rate.
constexpr int minimumCapacity = 44100;
// At 48 kHz the sweep needs ceil (0.0061 × 48000) = 293 samples, so minimumCapacity decides the
// ring size until the rate passes 44100 / 0.0061, about 7.23 MHz.
constexpr double longestDelaySeconds = 0.0061;
}

FlangerDelayLine::FlangerDelayLine()
{
    // Four second-order sections with the poles of an eighth-order Butterworth low-pass.
    for (int k = 0; k < numSections; ++k)
    {
        sections[(size_t) k].setOutputType (StateVariableFilter::lowPass);
        // The sections' resonances are the Butterworth pair Qs: k = 0 gives 1 / (2 cos (π/16)) ≈
        // 0.510, and k = 3 gives 1 / (2 cos (7π/16)) ≈ 2.563.
        sections[(size_t) k].setResonance (1.0 / (2.0 * std::cos ((2.0 * k + 1.0) * pi / 16.0)));
    }

    shelf.setType (IirFilter::lowShelf);
    shelf.setResonance (0.1);
    // The linear factor 10^-0.3 is about 0.501.
    shelf.setGain (std::pow (10.0, -0.3));

    // The same relation as setClock(): 512 stages over a 5 ms delay would give a clock of 51200
    // per second.
    clock = stageCount / (2.0 * restingDelaySeconds);
    // Prepared at 44.1 kHz and stereo at once, so the line can be read and written before the host
    // prepares it.
    prepare (44100.0, 256, 2);
}

void FlangerDelayLine::prepare (double newSampleRate, int maximumBlockSize, int numChannels)
{
    // A rate that is not positive keeps the previous one.
    if (SampleRateLimits::isPositive (newSampleRate))
        sampleRate = newSampleRate;

    channelCount = juce::jmax (1, numChannels);

    // Storage depends only on rate and channel count.
    juce::ignoreUnused (maximumBlockSize);

    // The ring holds the longest delay plus one sample; reads reach at most four samples past
    // the whole delay.
    const int capacity = juce::jmax (minimumCapacity, (int) std::ceil (longestDelaySeconds * juce::jmin (sampleRate, 1.0e8)) + 4);
    // At 44.1 kHz the sweep needs ceil (269.01) + 4 = 274 samples, so the 44100 minimum holds, the
    // ring is 44101 and maximumDelaySamples is 44096. The 1e8 cap keeps the product inside an int.
    ringSize = juce::jmax (4, capacity + 1);
    // One block of channelCount × ringSize floats.
    ringBuffer.assign ((size_t) channelCount * (size_t) ringSize, 0.0f);
    readPosition.assign ((size_t) channelCount, 0);
    writePosition.assign ((size_t) channelCount, 0);
    // Four samples are kept back so that the four Lagrange taps past the whole delay stay inside
    // the ring.
    maximumDelaySamples = (float) (ringSize - 1) - 4.0f;
#if BRELIX_SIMD_SSE2
    // The kernel choice is made once per preparation.
    avxKernels = simd::avxAvailable();
#endif

    // The shelf sits at 3 Hz at 44.1 kHz and moves with the rate.
    shelf.setFrequency (3.0 * sampleRate / 44100.0);
    // At 96 kHz this puts the shelf at 3 × 96000 / 44100 ≈ 6.53 Hz.
    shelf.prepare (sampleRate, channelCount);

    for (auto& section : sections)
        section.prepare (sampleRate, channelCount);

    holdCounter.assign ((size_t) channelCount, 0);
    heldValue.assign ((size_t) channelCount, 0.0f);
    delayTime.assign ((size_t) channelCount, restingDelaySeconds);

    // Clears all audio state, so a new preparation never reads samples laid out for the old ring
    // size.
    reset();
}

void FlangerDelayLine::reset()
{
    clearSignal();
    std::fill (holdCounter.begin(), holdCounter.end(), 0);

    // Recovers the seconds last given to setClock() while the stage count is unchanged. A clock
    // that is infinite (0 seconds) or not positive falls back to the resting delay.
    const double restingTime = clock > 0.0 && std::isfinite (clock) ? stageCount / (2.0 * clock)
                                                                    : restingDelaySeconds;
    std::fill (delayTime.begin(), delayTime.end(), restingTime);
}

// Clears only the audio: delay times, hold counters and coefficients stay as they are.
void FlangerDelayLine::clearSignal() noexcept
{
    std::fill (ringBuffer.begin(), ringBuffer.end(), 0.0f);
    std::fill (readPosition.begin(), readPosition.end(), 0);
    std::fill (writePosition.begin(), writePosition.end(), 0);
    shelf.reset (0.0);
    for (auto& section : sections)
        section.reset();
    std::fill (heldValue.begin(), heldValue.end(), 0.0f);
}

void FlangerDelayLine::setStageCount (int stages) noexcept
{
    // With at least one stage the clock is never zero through the stage count.
    stageCount = juce::jmax (1, stages);
}

double FlangerDelayLine::getDelayTime (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, channelCount) ? delayTime[(size_t) channel] : 0.0;
}

void FlangerDelayLine::setClock (int channel, double seconds) noexcept
{
    if (! juce::isPositiveAndBelow (channel, channelCount))
        return;

    // delayTime is per channel, but clock and holdCount are shared, so the last call for any
    // channel sets them.
    delayTime[(size_t) channel] = seconds;
    clock = stageCount / (2.0 * seconds);
    holdCount = holdLengthFor (seconds);
}

int FlangerDelayLine::holdLengthFor (double seconds) const noexcept
{
    // At 44.1 kHz a clock of 10000 gives 4.41 samples per clock and a hold of 4. A clock of 51200
    // gives 0.86, held at 1, so a new value is taken every sample. NaN gives 1.
    const double clockFor = stageCount / (2.0 * seconds);
    const double samplesPerClock = sampleRate / clockFor;
    return (int) std::floor (std::isnan (samplesPerClock) ? 1.0 : juce::jlimit (1.0, 100.0, samplesPerClock));
}

// Advances the hold counter exactly as read() would, without touching the ring or the filters.
void FlangerDelayLine::skipSample (int channel, double seconds) noexcept
{
    if (! juce::isPositiveAndBelow (channel, channelCount))
        return;

    setClock (channel, seconds);
    auto& counter = holdCounter[(size_t) channel];
    if (++counter >= holdCount)
        counter = 0;
}

void FlangerDelayLine::skipHold (int channel, int count, int holdLength) noexcept
{
    if (! juce::isPositiveAndBelow (channel, channelCount) || count <= 0)
        return;

    // The count climbs by one a sample and falls to 0 on reaching the hold length: the first
    // fall comes after max (1, length - count) samples, then one every length samples.
    auto& counter = holdCounter[(size_t) channel];
    const int length = juce::jmax (1, holdLength);
    const int firstFall = juce::jmax (1, length - counter);
    // Counter 2, length 4 and count 7 give a first fall after 2 samples, then (7 − 2) % 4 = 1, as
    // stepping 3, 0, 1, 2, 3, 0, 1 shows. A counter already at or past the length falls after one
    // sample.
    counter = count < firstFall ? counter + count : (count - firstFall) % length;
}

void FlangerDelayLine::setDelay (int channel, double seconds) noexcept
{
    if (! juce::isPositiveAndBelow (channel, channelCount))
        return;

    setClock (channel, seconds);

    // Below a clock's worth of samples the filters stop at 20 Hz; the hold lasts up to 100 samples.
    const double clockCutoff = clock * 0.5 * filterRatio;
    // Half the clock times filterRatio, held between 20 Hz and 0.49 × rate, which is 21609 Hz at
    // 44.1 kHz. A NaN clock gives 20 Hz.
    cutoff = juce::jmax (20.0, std::isnan (clockCutoff) ? 20.0 : juce::jmin (0.49 * sampleRate, clockCutoff));

    // The prewarped gain is computed once and shared by all four sections and, through cutoff, by
    // all channels.
    const float warped = StateVariableFilter::prewarpToFloat (cutoff, sampleRate);
    for (auto& section : sections)
        section.setCutoffPrewarped (cutoff, warped);
}

float FlangerDelayLine::read (int channel) noexcept
{
    if (! juce::isPositiveAndBelow (channel, channelCount))
        return 0.0f;

    const auto c = (size_t) channel;
    const double samples = delayTime[c] * sampleRate;
    // 3 ms at 44.1 kHz gives 132.3 samples. The delay is held within 1 and maximumDelaySamples,
    // and NaN reads one sample back.
    const float delaySamples = std::isnan (samples) ? 1.0f : (float) juce::jlimit (1.0, (double) maximumDelaySamples, samples);

    auto& position = readPosition[c];
    float y = lagrangeRead (ring (channel), position, ringSize, delaySamples);
    // Read and write positions both step downwards, so indices above the read position hold older
    // samples. Each sample must pair one read with one write to keep their distance.
    position = position > 0 ? position - 1 : ringSize - 1;

    // With antiAliasing the first section runs before the hold, so what is held is already
    // filtered. The other three always run after it.
    if (antiAliasing)
        y = sections[0].process (channel, y);

    // With a hold count of 1 the counter reaches 1 on every sample, and each sample is taken.
    if (++holdCounter[c] >= holdCount)
    {
        holdCounter[c] = 0;
        heldValue[c] = y;
    }

    // holdMix 0 keeps the live sample and 1 keeps the held one.
    y += (heldValue[c] - y) * holdMix;

    for (int k = 1; k < numSections; ++k)
        y = sections[(size_t) k].process (channel, y);

    if (shelfOn)
        y = shelf.process (channel, y);

    // The arc tangent bounds the output to ±outputGain × π/2, whatever the input.
    return outputGain * std::atan (inputGain * y);
}

void FlangerDelayLine::write (int channel, float x) noexcept
{
    if (! juce::isPositiveAndBelow (channel, channelCount))
        return;

    auto& position = writePosition[(size_t) channel];
    ring (channel)[position] = x;
    // The write position steps down after storing, like the read position.
    position = position > 0 ? position - 1 : ringSize - 1;
}

// All of channel 0's samples run before channel 1's, so the shared clock, hold count and cutoff
// end on channel 1's last delay.
void FlangerDelayLine::processStereoReference (const double* const* delays, const float* const* input,
                                               const float* const* feedback, float* const* delayed, int n) noexcept
{
    // With fewer than two channels nothing runs, and delayed is left unwritten.
    if (channelCount < 2)
        return;

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < n; ++i)
        {
            setDelay (c, delays[c][i]);
            const float y = read (c);
            delayed[c][i] = y;
            // What goes into the line is the delayed output times the feedback plus the input.
            write (c, y * feedback[c][i] + input[c][i]);
        }
    }
}


//==================================================================================================
namespace
{
/** What the settings of a chunk need from the line. */
struct SweepConstants
{
    // The rate, the cutoff limits, pi and the longest delay in samples, as read() and setDelay()
    // use them for one chunk.
    double stages, rate, ratio, limit, warpLimit, pi, longest;
};

/** Samples from..n of one channel's sweepSettings(), in the words of setDelay() and read(). */
void plainSweepSettings (const SweepConstants& k, const double* seconds, int from, int n, int* hold, int* whole,
                         float* fraction, double* warp) noexcept
{
    for (int i = from; i < n; ++i)
    {
        const double clock = k.stages / (2.0 * seconds[i]);
        const double perClock = k.rate / clock;
        // The same hold length as holdLengthFor().
        hold[i] = (int) std::floor (std::isnan (perClock) ? 1.0 : juce::jlimit (1.0, 100.0, perClock));

        const double clockCutoff = clock * 0.5 * k.ratio;
        const double cutoff = juce::jmax (20.0, std::isnan (clockCutoff) ? 20.0 : juce::jmin (k.limit, clockCutoff));
        // π × cutoff / rate, whose tangent is the prewarped gain. The limit of 0.4999 × rate keeps
        // the argument below π/2.
        warp[i] = k.pi * std::clamp (std::isnan (cutoff) ? 0.0 : cutoff, 0.0, k.warpLimit) / k.rate;

        const double samples = seconds[i] * k.rate;
        const float delaySamples = std::isnan (samples) ? 1.0f : (float) juce::jlimit (1.0, k.longest, samples);
        int w = (int) std::floor (delaySamples);
        float f = delaySamples - (float) w;
        // 132.3 samples gives w = 132 and f = 0.3, moved to w = 131 and f = 1.3. Since the delay
        // is at least 1, f lies in 1..2 and the point read falls between the second and third of
        // the four taps.
        if (w >= 1)
        {
            f += 1.0f;
            --w;
        }
        whole[i] = w;
        fraction[i] = f;
    }
}

/** Samples from..n of interleavedSettings(), in the words of lagrangeRead() and StateVariableCore. */
void plainInterleavedSettings (const float* const* fraction, const float* const* warped, const float* damping,
                               int from, int n, float* const* lagrange, float* const* sections) noexcept
{
    for (int i = from; i < n; ++i)
        for (int c = 0; c < 2; ++c)
        {
            // Both channels interleave as c0 c1 per sample, which is the lane order the vector
            // loop loads.
            const int at = 2 * i + c;
            const float f = fraction[c][i];
            const float d1 = f - 1.0f, d2 = f - 2.0f, d3 = f - 3.0f;
            // Slot 0 keeps f itself. Weight 1 is tap 0's full Lagrange weight, for example −0.0595
            // at f = 1.3. Weights 2 to 4 lack a factor f, which the read applies once to their
            // sum.
            lagrange[0][at] = f;
            lagrange[1][at] = -d1 * d2 * d3 / 6.0f;
            lagrange[2][at] = d2 * d3 * 0.5f;
            lagrange[3][at] = -d1 * d3 * 0.5f;
            lagrange[4][at] = d1 * d2 / 6.0f;

            const float g = warped[c][i];
            sections[0][at] = g;
            for (int s = 0; s < 4; ++s)
                sections[1 + s][at] = 1.0f / ((damping[s] + g) * g + 1.0f);
        }
}

#if BRELIX_SIMD_SSE2
namespace sse2
{
#define BRELIX_LANE_TARGET

using DOps = simd::sse2::Doubles;
using FOps = simd::sse2::Floats;

/** Samples i and i + 1 of two channels as c0 c1 c0 c1. */
inline FOps::Vec interleave (const float* a, const float* b) noexcept
{
    // Two adjacent floats are loaded as one double, and unpacking gives a0 b0 a1 b1.
    const __m128 x = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (a)));
    const __m128 y = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (b)));
    return _mm_unpacklo_ps (x, y);
}

#include "effects/FlangerDelayLineKernels.inl"

#undef BRELIX_LANE_TARGET
} // namespace sse2

namespace avx
{
// The same kernels are compiled a second time for the AVX target.
#define BRELIX_LANE_TARGET BRELIX_TARGET_AVX

using DOps = simd::avx::Doubles;
using FOps = simd::avx::Floats;

/** Samples i to i + 3 of two channels as c0 c1 c0 c1 ... */
BRELIX_TARGET_AVX inline FOps::Vec interleave (const float* a, const float* b) noexcept
{
    const __m128 x = _mm_loadu_ps (a), y = _mm_loadu_ps (b);
    // The low and high unpacks of four floats per channel fill eight lanes in c0 c1 order.
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_unpacklo_ps (x, y)), _mm_unpackhi_ps (x, y), 1);
}

#include "effects/FlangerDelayLineKernels.inl"

#undef BRELIX_LANE_TARGET
} // namespace avx
#endif
} // namespace

// Sized once for a whole chunk, so processing does not allocate.
FlangerDelayLine::ChunkSettings::ChunkSettings()
{
    for (int c = 0; c < 2; ++c)
    {
        hold[c].assign ((size_t) chunkLength, 1);
        whole[c].assign ((size_t) chunkLength, 0);
        fraction[c].assign ((size_t) chunkLength, 0.0f);
        warped[c].assign ((size_t) chunkLength, 0.0f);
        warp[c].assign ((size_t) chunkLength, 0.0);
    }
    for (auto& l : lagrange)
        l.assign (2 * (size_t) chunkLength, 0.0f);
    for (auto& s : sections)
        s.assign (2 * (size_t) chunkLength, 0.0f);
    filtered.assign (2 * (size_t) chunkLength, 0.0f);
}

#if BRELIX_SIMD_SSE2
void FlangerDelayLine::prepareChunk (const double* const* delays, int n) noexcept
{
    const SweepConstants k { (double) stageCount, sampleRate, (double) filterRatio, 0.49 * sampleRate,
                             0.4999 * sampleRate, pi, (double) maximumDelaySamples };
    const auto trig = avxKernels ? FloatRoundedTrig::Kernel::avx : FloatRoundedTrig::Kernel::sse2;

    // Channels whose delays are the same doubles (in-phase sweeps) share everything up to the
    // interleaving, the arc tangents of the cutoff above all.
    const bool shared = std::memcmp (delays[0], delays[1], sizeof (double) * (size_t) n) == 0;
    // In-phase sweeps compute channel 0 only and copy its results.
    for (int c = 0; c < (shared ? 1 : 2); ++c)
    {
        if (avxKernels)
            avx::sweepSettings (k, delays[c], n, chunk.hold[c].data(), chunk.whole[c].data(), chunk.fraction[c].data(), chunk.warp[c].data());
        else
            sse2::sweepSettings (k, delays[c], n, chunk.hold[c].data(), chunk.whole[c].data(), chunk.fraction[c].data(), chunk.warp[c].data());
        // The tangents turn each warp into the section gain g.
        FloatRoundedTrig::tangents (trig, chunk.warp[c].data(), chunk.warped[c].data(), n);
    }
    // warp itself is not copied, since only warped goes on into the interleaved settings.
    if (shared)
    {
        std::copy_n (chunk.hold[0].data(), n, chunk.hold[1].data());
        std::copy_n (chunk.whole[0].data(), n, chunk.whole[1].data());
        std::copy_n (chunk.fraction[0].data(), n, chunk.fraction[1].data());
        std::copy_n (chunk.warped[0].data(), n, chunk.warped[1].data());
    }

    // Each section's damping is read from its current core.
    const float damping[] = { sections[0].getCore().r2, sections[1].getCore().r2, sections[2].getCore().r2, sections[3].getCore().r2 };
    const float* fractions[] = { chunk.fraction[0].data(), chunk.fraction[1].data() };
    const float* warped[] = { chunk.warped[0].data(), chunk.warped[1].data() };
    float* lagrange[] = { chunk.lagrange[0].data(), chunk.lagrange[1].data(), chunk.lagrange[2].data(), chunk.lagrange[3].data(), chunk.lagrange[4].data() };
    float* coefficients[] = { chunk.sections[0].data(), chunk.sections[1].data(), chunk.sections[2].data(), chunk.sections[3].data(), chunk.sections[4].data() };
    if (avxKernels)
        avx::interleavedSettings (fractions, warped, damping, n, lagrange, coefficients);
    else
        sse2::interleavedSettings (fractions, warped, damping, n, lagrange, coefficients);
}

// The vector path only models four low-pass sections and, when the shelf is on, an enabled
// second-order shelf. The shelf's coefficients are designed here, before they are read.
bool FlangerDelayLine::canRunStereo() noexcept
{
    for (auto& section : sections)
        if (section.getOutputType() != StateVariableFilter::lowPass)
            return false;

    if (shelfOn && (! shelf.isEnabled() || shelf.getOrder() != 2))
        return false;

    shelf.designIfNeeded();
    return true;
}

// With whole delays of 3 from sample 0, sample 1 passes (3 > 1), sample 2 passes (3 > 2) and
// sample 3 fails (3 > 3), so the run covers samples 0 to 2. Every run has at least one sample.
int FlangerDelayLine::runEnd (int from, int n) const noexcept
{
    // A run ends before the first sample whose read reaches a sample written within the run
    // (k samples into a run, a whole delay below k + 1); its first sample reads only what came
    // before.
    const int* const whole0 = chunk.whole[0].data();
    const int* const whole1 = chunk.whole[1].data();
    int to = from + 1;
    while (to < n && whole0[to] > to - from && whole1[to] > to - from)
        ++to;
    return to;
}
#endif

void FlangerDelayLine::processStereo (const double* const* delays, const float* const* input,
                                      const float* const* feedback, float* const* delayed, int n) noexcept
{
    // Fewer than two channels or no samples leaves everything untouched.
    if (channelCount < 2 || n <= 0)
        return;

#if BRELIX_SIMD_SSE2
    if (! canRunStereo())
    {
        processStereoReference (delays, input, feedback, delayed, n);
        return;
    }

    // Lanes 0 and 1 carry channels 0 and 1 (the upper float lanes are unused); every lane takes
    // the operations of setDelay(), read() and write() in their order. A run's reads go through
    // the filters as a pipeline: step j reads and filters sample j through the first section and
    // the hold, and takes samples j - 1, j - 2 and j - 3 through the second, third and fourth
    // sections, so that the four sections' work of one step is independent. The shelf, the soft
    // limit and the writes follow sample by sample.
    __m128 s1[numSections], s2[numSections], r2[numSections];
    for (int k = 0; k < numSections; ++k)
    {
        auto& section = sections[(size_t) k];
        // Channel states go into lanes 0 and 1, and the upper lanes stay zero.
        s1[k] = _mm_setr_ps (section.getState (0).s1, section.getState (1).s1, 0.0f, 0.0f);
        s2[k] = _mm_setr_ps (section.getState (0).s2, section.getState (1).s2, 0.0f, 0.0f);
        r2[k] = _mm_set1_ps (section.getCore().r2);
    }
    const __m128 holdMixV = _mm_set1_ps (holdMix);
    __m128 held = _mm_setr_ps (heldValue[0], heldValue[1], 0.0f, 0.0f);

    // The shelf runs in doubles as a transposed direct form II: out = b0 x + z0, z0 = b1 x − a1
    // out + z1, z1 = b2 x − a2 out.
    const __m128d b0 = _mm_set1_pd (shelf.getNumerator (0)), b1 = _mm_set1_pd (shelf.getNumerator (1));
    const __m128d b2 = _mm_set1_pd (shelf.getNumerator (2));
    const __m128d a1 = _mm_set1_pd (shelf.getDenominator (1)), a2 = _mm_set1_pd (shelf.getDenominator (2));
    auto& shelfState0 = shelf.getState (0);
    auto& shelfState1 = shelf.getState (1);
    __m128d z0 = _mm_setr_pd (shelfState0[0], shelfState1[0]);
    __m128d z1 = _mm_setr_pd (shelfState0[1], shelfState1[1]);

    // Counters and positions are kept locally and stored back once at the end.
    int counter0 = holdCounter[0], counter1 = holdCounter[1];
    int read0 = readPosition[0], read1 = readPosition[1];
    int write0 = writePosition[0], write1 = writePosition[1];
    float* const ring0 = ring (0);
    float* const ring1 = ring (1);
    const int size = ringSize;

    const float* const fractions = chunk.lagrange[0].data();
    const float* const weight1 = chunk.lagrange[1].data();
    const float* const weight2 = chunk.lagrange[2].data();
    const float* const weight3 = chunk.lagrange[3].data();
    const float* const weight4 = chunk.lagrange[4].data();
    const float* const warpedCutoffs = chunk.sections[0].data();
    const float* const hs[] = { chunk.sections[1].data(), chunk.sections[2].data(), chunk.sections[3].data(), chunk.sections[4].data() };
    const int* const hold0 = chunk.hold[0].data();
    const int* const hold1 = chunk.hold[1].data();
    const int* const whole0 = chunk.whole[0].data();
    const int* const whole1 = chunk.whole[1].data();
    float* const filtered = chunk.filtered.data();

    // Loads interleaved entries 2i and 2i + 1, that is both channels of sample i.
    auto pairAt = [] (const float* p, int i)
    {
        return _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p + 2 * i)));
    };

    // Section k on sample i of the chunk.
    auto section = [&] (int k, int i, __m128 x)
    {
        const __m128 g = pairAt (warpedCutoffs, i);
        const __m128 rpg = _mm_add_ps (r2[k], g);
        return StateVariableCore::tickLanes (x, g, rpg, pairAt (hs[k], i), s1[k], s2[k]).lp;
    };

    // The read of sample i through the first section and the hold.
    auto readAndHold = [&] (int i)
    {
        int i1 = read0 + whole0[i], j1 = read1 + whole1[i];
        int i2 = i1 + 1, i3 = i1 + 2, i4 = i1 + 3;
        int j2 = j1 + 1, j3 = j1 + 2, j4 = j1 + 3;
        // Wrapping only happens when the last tap passes the end. With size 44101, read 44000 and
        // whole 131, i1 = 44131 wraps to 30.
        if (i4 >= size)
        {
            i1 %= size; i2 %= size; i3 %= size; i4 %= size;
        }
        if (j4 >= size)
        {
            j1 %= size; j2 %= size; j3 %= size; j4 %= size;
        }

        const __m128 v1 = _mm_unpacklo_ps (_mm_load_ss (ring0 + i1), _mm_load_ss (ring1 + j1));
        const __m128 v2 = _mm_unpacklo_ps (_mm_load_ss (ring0 + i2), _mm_load_ss (ring1 + j2));
        const __m128 v3 = _mm_unpacklo_ps (_mm_load_ss (ring0 + i3), _mm_load_ss (ring1 + j3));
        const __m128 v4 = _mm_unpacklo_ps (_mm_load_ss (ring0 + i4), _mm_load_ss (ring1 + j4));
        const __m128 inner = _mm_add_ps (_mm_add_ps (_mm_mul_ps (v2, pairAt (weight2, i)), _mm_mul_ps (v3, pairAt (weight3, i))),
                                         _mm_mul_ps (v4, pairAt (weight4, i)));
        // The same Lagrange sum as read(): w1 v1 + f (w2 v2 + w3 v3 + w4 v4).
        __m128 y = _mm_add_ps (_mm_mul_ps (v1, pairAt (weight1, i)), _mm_mul_ps (pairAt (fractions, i), inner));

        read0 = read0 > 0 ? read0 - 1 : size - 1;
        read1 = read1 > 0 ? read1 - 1 : size - 1;

        if (antiAliasing)
            y = section (0, i, y);

        // The sample-and-hold takes a new value every hold count of samples.
        const bool take0 = ++counter0 >= hold0[i];
        const bool take1 = ++counter1 >= hold1[i];
        if (take0)
            counter0 = 0;
        if (take1)
            counter1 = 0;
        // The all-ones mask takes the new sample in each lane whose counter reached its hold
        // length, and the other lanes keep their held value.
        const __m128 take = _mm_castsi128_ps (_mm_setr_epi32 (take0 ? -1 : 0, take1 ? -1 : 0, 0, 0));
        held = _mm_or_ps (_mm_and_ps (take, y), _mm_andnot_ps (take, held));
        return _mm_add_ps (y, _mm_mul_ps (_mm_sub_ps (held, y), holdMixV));
    };

    for (int start = 0; start < n; start += chunkLength)
    {
        // Settings are computed for up to chunkLength samples at a time.
        const int m = juce::jmin (chunkLength, n - start);
        const double* chunkDelays[] = { delays[0] + start, delays[1] + start };
        prepareChunk (chunkDelays, m);

        for (int from = 0; from < m;)
        {
            const int to = runEnd (from, m);

            // The pipeline over the run: x1, x2 and x3 hand samples on to the second, third and
            // fourth sections; each step takes the later sections first.
            __m128 x1 = _mm_setzero_ps(), x2 = _mm_setzero_ps(), x3 = _mm_setzero_ps();
            // For a run of samples 0 and 1: j = 0 reads 0; j = 1 takes 0 through section 1 and
            // reads 1; j = 2 and j = 3 move both on; j = 4 stores sample 1. Each section still
            // sees its samples in order.
            for (int j = from; j < to + 3; ++j)
            {
                if (j - 3 >= from)
                    _mm_store_sd (reinterpret_cast<double*> (filtered + 2 * (j - 3)), _mm_castps_pd (section (3, j - 3, x3)));
                if (j - 2 >= from && j - 2 < to)
                    x3 = section (2, j - 2, x2);
                if (j - 1 >= from && j - 1 < to)
                    x2 = section (1, j - 1, x1);
                if (j < to)
                    x1 = readAndHold (j);
            }

            // The shelf and the soft limit, and the writes: the delayed sample times the
            // feedback plus the input.
            for (int i = from; i < to; ++i)
            {
                __m128 y = pairAt (filtered, i);
                if (shelfOn)
                {
                    const __m128d in = _mm_cvtps_pd (y);
                    const __m128d out = _mm_add_pd (_mm_mul_pd (b0, in), z0);
                    z0 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1, in), _mm_mul_pd (a1, out)), z1);
                    z1 = _mm_sub_pd (_mm_mul_pd (b2, in), _mm_mul_pd (a2, out));
                    y = _mm_cvtpd_ps (out);
                }

                alignas (16) float soft[4];
                // Scaled in lanes, while the arc tangent runs per channel like read().
                _mm_store_ps (soft, _mm_mul_ps (_mm_set1_ps (inputGain), y));
                const int at = start + i;
                const float limited0 = outputGain * std::atan (soft[0]);
                const float limited1 = outputGain * std::atan (soft[1]);
                delayed[0][at] = limited0;
                delayed[1][at] = limited1;
                // The writes follow the reads sample by sample, and runEnd() keeps any of them
                // from being read within the same run.
                ring0[write0] = limited0 * feedback[0][at] + input[0][at];
                ring1[write1] = limited1 * feedback[1][at] + input[1][at];
                write0 = write0 > 0 ? write0 - 1 : size - 1;
                write1 = write1 > 0 ? write1 - 1 : size - 1;
            }

            from = to;
        }
    }

    // What the last of channel 1's setDelay() calls leaves in the shared members.
    setClock (0, delays[0][n - 1]);
    setDelay (1, delays[1][n - 1]);

    alignas (16) float state1[4], state2[4];
    for (int k = 0; k < numSections; ++k)
    {
        auto& section = sections[(size_t) k];
        _mm_store_ps (state1, s1[k]);
        _mm_store_ps (state2, s2[k]);
        // Filter states go back to the sections, so later calls to read() carry on from here.
        section.getState (0) = { state1[0], state2[0] };
        section.getState (1) = { state1[1], state2[1] };
    }

    alignas (16) double shelfOut[2];
    _mm_store_pd (shelfOut, z0);
    shelfState0[0] = shelfOut[0];
    shelfState1[0] = shelfOut[1];
    _mm_store_pd (shelfOut, z1);
    shelfState0[1] = shelfOut[0];
    shelfState1[1] = shelfOut[1];

    alignas (16) float heldOut[4];
    _mm_store_ps (heldOut, held);
    heldValue[0] = heldOut[0];
    heldValue[1] = heldOut[1];
    // Counters, held values and both positions are stored back for the scalar path.
    holdCounter[0] = counter0;
    holdCounter[1] = counter1;
    readPosition[0] = read0;
    readPosition[1] = read1;
    writePosition[0] = write0;
    writePosition[1] = write1;
#else
    // Without SSE2 every block takes the per-sample reference path.
    processStereoReference (delays, input, feedback, delayed, n);
#endif
}
} // namespace marlo
