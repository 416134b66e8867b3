#include "effects/FlangerDelayLine.h"

#include "dsp/SampleRateLimits.h"
#include "dsp/Simd.h"

#include <cmath>
#include <limits>

namespace marlo
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279;

// The line holds a second at 44.1 kHz, and never less than the longest sweep at the rate.
constexpr int minimumCapacity = 44100;
constexpr double longestDelaySeconds = 0.0061;
}

FlangerDelayLine::FlangerDelayLine()
{
    // Four second-order sections with the poles of an eighth-order Butterworth low-pass.
    for (int k = 0; k < numSections; ++k)
    {
        sections[(size_t) k].setOutputType (StateVariableFilter::lowPass);
        sections[(size_t) k].setResonance (1.0 / (2.0 * std::cos ((2.0 * k + 1.0) * pi / 16.0)));
    }

    shelf.setType (IirFilter::lowShelf);
    shelf.setResonance (0.1);
    shelf.setGain (std::pow (10.0, -0.3));

    clock = stageCount / (2.0 * restingDelaySeconds);
    prepare (44100.0, 256, 2);
}

void FlangerDelayLine::prepare (double newSampleRate, int maximumBlockSize, int numChannels)
{
    if (SampleRateLimits::isPositive (newSampleRate))
        sampleRate = newSampleRate;

    channelCount = juce::jmax (1, numChannels);

    juce::ignoreUnused (maximumBlockSize);

    // The ring holds the longest delay plus one sample; reads reach at most four samples past
    // the whole delay.
    const int capacity = juce::jmax (minimumCapacity, (int) std::ceil (longestDelaySeconds * juce::jmin (sampleRate, 1.0e8)) + 4);
    ringSize = juce::jmax (4, capacity + 1);
    ringBuffer.assign ((size_t) channelCount * (size_t) ringSize, 0.0f);
    readPosition.assign ((size_t) channelCount, 0);
    writePosition.assign ((size_t) channelCount, 0);
    maximumDelaySamples = (float) (ringSize - 1) - 4.0f;
    forgetWarpedCutoffs();

    // The shelf sits at 3 Hz at 44.1 kHz and moves with the rate.
    shelf.setFrequency (3.0 * sampleRate / 44100.0);
    shelf.prepare (sampleRate, channelCount);

    for (auto& section : sections)
        section.prepare (sampleRate, channelCount);

    holdCounter.assign ((size_t) channelCount, 0);
    heldValue.assign ((size_t) channelCount, 0.0f);
    delayTime.assign ((size_t) channelCount, restingDelaySeconds);

    reset();
}

void FlangerDelayLine::forgetWarpedCutoffs() noexcept
{
    for (auto& memo : warpMemo)
        memo = WarpMemo {};
}

void FlangerDelayLine::reset()
{
    std::fill (ringBuffer.begin(), ringBuffer.end(), 0.0f);
    std::fill (readPosition.begin(), readPosition.end(), 0);
    std::fill (writePosition.begin(), writePosition.end(), 0);
    shelf.reset (0.0);

    for (auto& section : sections)
        section.reset();

    std::fill (holdCounter.begin(), holdCounter.end(), 0);
    std::fill (heldValue.begin(), heldValue.end(), 0.0f);

    const double restingTime = clock > 0.0 && std::isfinite (clock) ? stageCount / (2.0 * clock)
                                                                    : restingDelaySeconds;
    std::fill (delayTime.begin(), delayTime.end(), restingTime);
}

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

    delayTime[(size_t) channel] = seconds;
    clock = stageCount / (2.0 * seconds);
    holdCount = holdLengthFor (seconds);
}

int FlangerDelayLine::holdLengthFor (double seconds) const noexcept
{
    const double clockFor = stageCount / (2.0 * seconds);
    const double samplesPerClock = sampleRate / clockFor;
    return (int) std::floor (std::isnan (samplesPerClock) ? 1.0 : juce::jlimit (1.0, 100.0, samplesPerClock));
}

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
    counter = count < firstFall ? counter + count : (count - firstFall) % length;
}

void FlangerDelayLine::setDelay (int channel, double seconds) noexcept
{
    if (! juce::isPositiveAndBelow (channel, channelCount))
        return;

    setClock (channel, seconds);

    // Below a clock's worth of samples the filters stop at 20 Hz; the hold lasts up to 100 samples.
    const double clockCutoff = clock * 0.5 * filterRatio;
    cutoff = juce::jmax (20.0, std::isnan (clockCutoff) ? 20.0 : juce::jmin (0.49 * sampleRate, clockCutoff));

    const float warped = (float) StateVariableFilter::prewarp (cutoff, sampleRate);
    for (auto& section : sections)
        section.setCutoffPrewarped (cutoff, warped);
}

float FlangerDelayLine::read (int channel) noexcept
{
    if (! juce::isPositiveAndBelow (channel, channelCount))
        return 0.0f;

    const auto c = (size_t) channel;
    const double samples = delayTime[c] * sampleRate;
    const float delaySamples = std::isnan (samples) ? 1.0f : (float) juce::jlimit (1.0, (double) maximumDelaySamples, samples);

    auto& position = readPosition[c];
    float y = lagrangeRead (ring (channel), position, ringSize, delaySamples);
    position = position > 0 ? position - 1 : ringSize - 1;

    if (antiAliasing)
        y = sections[0].process (channel, y);

    if (++holdCounter[c] >= holdCount)
    {
        holdCounter[c] = 0;
        heldValue[c] = y;
    }

    y += (heldValue[c] - y) * holdMix;

    for (int k = 1; k < numSections; ++k)
        y = sections[(size_t) k].process (channel, y);

    if (shelfOn)
        y = shelf.process (channel, y);

    return outputGain * std::atan (inputGain * y);
}

void FlangerDelayLine::write (int channel, float x) noexcept
{
    if (! juce::isPositiveAndBelow (channel, channelCount))
        return;

    auto& position = writePosition[(size_t) channel];
    ring (channel)[position] = x;
    position = position > 0 ? position - 1 : ringSize - 1;
}

void FlangerDelayLine::processStereoReference (const double* const* delays, const float* const* input,
                                               const float* const* feedback, float* const* delayed, int n) noexcept
{
    if (channelCount < 2)
        return;

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < n; ++i)
        {
            setDelay (c, delays[c][i]);
            const float y = read (c);
            delayed[c][i] = y;
            write (c, y * feedback[c][i] + input[c][i]);
        }
    }
}

void FlangerDelayLine::processStereo (const double* const* delays, const float* const* input,
                                      const float* const* feedback, float* const* delayed, int n) noexcept
{
    if (channelCount < 2 || n <= 0)
        return;

#if BRELIX_SIMD_SSE2
    // Lanes 0 and 1 carry channels 0 and 1 (the upper float lanes are unused); every lane takes
    // the operations of setDelay(), read() and write() in their order.
    bool lowPassSections = true;
    for (auto& section : sections)
        lowPassSections = lowPassSections && section.getOutputType() == StateVariableFilter::lowPass;

    if (! lowPassSections || (shelfOn && (! shelf.isEnabled() || shelf.getOrder() != 2)))
    {
        processStereoReference (delays, input, feedback, delayed, n);
        return;
    }

    shelf.designIfNeeded();

    const __m128d stagesV = _mm_set1_pd ((double) stageCount);
    const __m128d twoV = _mm_set1_pd (2.0);
    const __m128d rateV = _mm_set1_pd (sampleRate);
    const __m128d oneD = _mm_set1_pd (1.0);
    const __m128d hundredD = _mm_set1_pd (100.0);
    const __m128d halfD = _mm_set1_pd (0.5);
    const __m128d ratioV = _mm_set1_pd ((double) filterRatio);
    const __m128d limitV = _mm_set1_pd (0.49 * sampleRate);
    const __m128d lowestV = _mm_set1_pd (20.0);
    const __m128d longestV = _mm_set1_pd ((double) maximumDelaySamples);

    const __m128 oneF = _mm_set1_ps (1.0f), twoF = _mm_set1_ps (2.0f), threeF = _mm_set1_ps (3.0f);
    const __m128 sixF = _mm_set1_ps (6.0f), halfF = _mm_set1_ps (0.5f);
    const __m128 signF = _mm_set1_ps (-0.0f);
    const __m128 holdMixV = _mm_set1_ps (holdMix);
    const __m128 inputGainV = _mm_set1_ps (inputGain), outputGainV = _mm_set1_ps (outputGain);

    __m128 r2[numSections], rpg[numSections], h[numSections], s1[numSections], s2[numSections];
    for (int k = 0; k < numSections; ++k)
    {
        auto& section = sections[(size_t) k];
        r2[k] = _mm_set1_ps (section.getCore().r2);
        s1[k] = _mm_setr_ps (section.getState (0).s1, section.getState (1).s1, 0.0f, 0.0f);
        s2[k] = _mm_setr_ps (section.getState (0).s2, section.getState (1).s2, 0.0f, 0.0f);
        rpg[k] = h[k] = _mm_setzero_ps();
    }
    __m128 g = _mm_setzero_ps();
    float lastWarped[2] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN() };

    const __m128d b0 = _mm_set1_pd (shelf.getNumerator (0)), b1 = _mm_set1_pd (shelf.getNumerator (1));
    const __m128d b2 = _mm_set1_pd (shelf.getNumerator (2));
    const __m128d a1 = _mm_set1_pd (shelf.getDenominator (1)), a2 = _mm_set1_pd (shelf.getDenominator (2));
    auto& shelfState0 = shelf.getState (0);
    auto& shelfState1 = shelf.getState (1);
    __m128d z0 = _mm_setr_pd (shelfState0[0], shelfState1[0]);
    __m128d z1 = _mm_setr_pd (shelfState0[1], shelfState1[1]);

    __m128 held = _mm_setr_ps (heldValue[0], heldValue[1], 0.0f, 0.0f);
    int counter0 = holdCounter[0], counter1 = holdCounter[1];
    int read0 = readPosition[0], read1 = readPosition[1];
    int write0 = writePosition[0], write1 = writePosition[1];
    float* const ring0 = ring (0);
    float* const ring1 = ring (1);
    const int size = ringSize;

    __m128d clockV = _mm_setzero_pd(), cutoffV = _mm_setzero_pd();
    int hold1 = holdCount;

    for (int i = 0; i < n; ++i)
    {
        // setDelay: the clock, the hold length and the cutoff.
        const __m128d seconds = _mm_setr_pd (delays[0][i], delays[1][i]);
        clockV = _mm_div_pd (stagesV, _mm_mul_pd (twoV, seconds));
        const __m128d perClock = _mm_div_pd (rateV, clockV);
        // max (x, 1) gives 1 for a NaN, as the clamp does.
        const __m128i holdV = _mm_cvttpd_epi32 (_mm_min_pd (_mm_max_pd (perClock, oneD), hundredD));
        const int hold0 = _mm_cvtsi128_si32 (holdV);
        hold1 = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (holdV, 1));

        // min (limit, x) passes a NaN on, and max (NaN, 20) gives 20.
        cutoffV = _mm_max_pd (_mm_min_pd (limitV, _mm_mul_pd (_mm_mul_pd (clockV, halfD), ratioV)), lowestV);
        const float w0 = warpedCutoff (0, _mm_cvtsd_f64 (cutoffV));
        const float w1 = warpedCutoff (1, _mm_cvtsd_f64 (_mm_unpackhi_pd (cutoffV, cutoffV)));

        if (w0 != lastWarped[0] || w1 != lastWarped[1])
        {
            lastWarped[0] = w0;
            lastWarped[1] = w1;
            g = _mm_setr_ps (w0, w1, 0.0f, 0.0f);
            for (int k = 0; k < numSections; ++k)
            {
                rpg[k] = _mm_add_ps (r2[k], g);
                h[k] = _mm_div_ps (oneF, _mm_add_ps (_mm_mul_ps (rpg[k], g), oneF));
            }
        }

        // read: the delay in samples, held within the line (max (x, 1) also takes a NaN to 1).
        const __m128d samples = _mm_min_pd (_mm_max_pd (_mm_mul_pd (seconds, rateV), oneD), longestV);
        const __m128 delaySamples = _mm_cvtpd_ps (samples);
        const __m128i wholeV = _mm_cvttps_epi32 (delaySamples);
        const __m128 fraction = _mm_add_ps (_mm_sub_ps (delaySamples, _mm_cvtepi32_ps (wholeV)), oneF);
        const int whole0 = _mm_cvtsi128_si32 (wholeV) - 1;
        const int whole1 = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (wholeV, 1)) - 1;

        int i1 = read0 + whole0, j1 = read1 + whole1;
        int i2 = i1 + 1, i3 = i1 + 2, i4 = i1 + 3;
        int j2 = j1 + 1, j3 = j1 + 2, j4 = j1 + 3;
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

        const __m128 d1 = _mm_sub_ps (fraction, oneF), d2 = _mm_sub_ps (fraction, twoF), d3 = _mm_sub_ps (fraction, threeF);
        const __m128 minusD1 = _mm_xor_ps (d1, signF);
        const __m128 c1 = _mm_div_ps (_mm_mul_ps (_mm_mul_ps (minusD1, d2), d3), sixF);
        const __m128 c2 = _mm_mul_ps (_mm_mul_ps (d2, d3), halfF);
        const __m128 c3 = _mm_mul_ps (_mm_mul_ps (minusD1, d3), halfF);
        const __m128 c4 = _mm_div_ps (_mm_mul_ps (d1, d2), sixF);
        const __m128 inner = _mm_add_ps (_mm_add_ps (_mm_mul_ps (v2, c2), _mm_mul_ps (v3, c3)), _mm_mul_ps (v4, c4));
        __m128 y = _mm_add_ps (_mm_mul_ps (v1, c1), _mm_mul_ps (fraction, inner));

        read0 = read0 > 0 ? read0 - 1 : size - 1;
        read1 = read1 > 0 ? read1 - 1 : size - 1;

        auto section = [&] (int k, __m128 x)
        {
            const __m128 hp = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (rpg[k], s1[k])), s2[k]), h[k]);
            const __m128 ghp = _mm_mul_ps (g, hp);
            const __m128 bp = _mm_add_ps (ghp, s1[k]);
            s1[k] = _mm_add_ps (bp, ghp);
            const __m128 gbp = _mm_mul_ps (g, bp);
            const __m128 lp = _mm_add_ps (gbp, s2[k]);
            s2[k] = _mm_add_ps (lp, gbp);
            return lp;
        };

        if (antiAliasing)
            y = section (0, y);

        // The sample-and-hold takes a new value every hold count of samples.
        const bool take0 = ++counter0 >= hold0;
        const bool take1 = ++counter1 >= hold1;
        if (take0)
            counter0 = 0;
        if (take1)
            counter1 = 0;
        const __m128 take = _mm_castsi128_ps (_mm_setr_epi32 (take0 ? -1 : 0, take1 ? -1 : 0, 0, 0));
        held = _mm_or_ps (_mm_and_ps (take, y), _mm_andnot_ps (take, held));
        y = _mm_add_ps (y, _mm_mul_ps (_mm_sub_ps (held, y), holdMixV));

        for (int k = 1; k < numSections; ++k)
            y = section (k, y);

        if (shelfOn)
        {
            const __m128d in = _mm_cvtps_pd (y);
            const __m128d out = _mm_add_pd (_mm_mul_pd (b0, in), z0);
            z0 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1, in), _mm_mul_pd (a1, out)), z1);
            z1 = _mm_sub_pd (_mm_mul_pd (b2, in), _mm_mul_pd (a2, out));
            y = _mm_cvtpd_ps (out);
        }

        alignas (16) float soft[4];
        _mm_store_ps (soft, _mm_mul_ps (inputGainV, y));
        const __m128 limited = _mm_mul_ps (outputGainV, _mm_setr_ps (std::atan (soft[0]), std::atan (soft[1]), 0.0f, 0.0f));

        // write: the delayed sample times the feedback plus the input.
        const __m128 fed = _mm_add_ps (_mm_mul_ps (limited, _mm_setr_ps (feedback[0][i], feedback[1][i], 0.0f, 0.0f)),
                                       _mm_setr_ps (input[0][i], input[1][i], 0.0f, 0.0f));
        alignas (16) float out[4], toWrite[4];
        _mm_store_ps (out, limited);
        _mm_store_ps (toWrite, fed);
        delayed[0][i] = out[0];
        delayed[1][i] = out[1];
        ring0[write0] = toWrite[0];
        ring1[write1] = toWrite[1];
        write0 = write0 > 0 ? write0 - 1 : size - 1;
        write1 = write1 > 0 ? write1 - 1 : size - 1;
    }

    delayTime[0] = delays[0][n - 1];
    delayTime[1] = delays[1][n - 1];

    // What the last of channel 1's setDelay() calls leaves in the shared members.
    clock = _mm_cvtsd_f64 (_mm_unpackhi_pd (clockV, clockV));
    cutoff = _mm_cvtsd_f64 (_mm_unpackhi_pd (cutoffV, cutoffV));
    holdCount = hold1;

    alignas (16) float state1[4], state2[4];
    for (int k = 0; k < numSections; ++k)
    {
        auto& section = sections[(size_t) k];
        section.setCutoffPrewarped (cutoff, lastWarped[1]);
        _mm_store_ps (state1, s1[k]);
        _mm_store_ps (state2, s2[k]);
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
    holdCounter[0] = counter0;
    holdCounter[1] = counter1;
    readPosition[0] = read0;
    readPosition[1] = read1;
    writePosition[0] = write0;
    writePosition[1] = write1;
#else
    processStereoReference (delays, input, feedback, delayed, n);
#endif
}
} // namespace marlo
