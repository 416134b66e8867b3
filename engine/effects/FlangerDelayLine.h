#pragma once

#include <juce_core/juce_core.h>

#include "dsp/IirFilter.h"
#include "dsp/StateVariableFilter.h"

#include <array>
#include <vector>

namespace marlo
{
/**
    The bucket-brigade delay of the flanger.

    A chain of stages passes the signal on at a clock that follows the delay time
    (clock = stages / (2 x delay)). The model: a third-order Lagrange read of a plain delay line,
    an eighth-order Butterworth low-pass whose cutoff follows the clock (its first section before
    the sample-and-hold as anti-aliasing, the other three after it as reconstruction), a
    sample-and-hold at the clock mixed with the straight signal, a low shelf that takes out some
    of the lowest frequencies, and a soft limit (2/pi) atan ((pi/2) y).

    Per sample and channel: setDelay(), then read(), then write(). processStereo() runs channels
    0 and 1 side by side over a block with exactly the arithmetic of those three calls: the
    settings that follow from the delays (clock, hold length, cutoff, interpolation weights) for a
    whole chunk at once, then the samples in runs short enough that no read in a run needs a
    sample written within it, so that the soft limit's arc tangents of a run can go one after
    another instead of each waiting for the filters.
*/
class FlangerDelayLine
{
public:
    FlangerDelayLine();

    void prepare (double sampleRate, int maximumBlockSize, int numChannels);

    /** Clears the delay, filters and hold; each channel's delay goes back to the clock's. */
    void reset();

    /** Sets a channel's delay time, and from it the clock, the filters' cutoff and the hold count. */
    void setDelay (int channel, double seconds) noexcept;

    /** The delayed, filtered, held and soft-limited sample of a channel. */
    float read (int channel) noexcept;

    /** Feeds a sample into a channel of the delay. */
    void write (int channel, float x) noexcept;

    /** Channels 0 and 1 over n samples, side by side. For each sample i and channel c it does what
        setDelay (c, delay[c][i]), read (c) into delayed[c][i] and write (c, delayed x feedback[c][i]
        + input[c][i]) do, with the same floats. Needs two or more prepared channels (does nothing
        otherwise); on the same delay lengths the clock, cutoff and hold count end as after the last
        of channel 1's calls. */
    void processStereo (const double* const* delay, const float* const* input, const float* const* feedback,
                        float* const* delayed, int n) noexcept;

    /** The same, channel by channel through setDelay(), read() and write(): the plain reference of
        processStereo(). */
    void processStereoReference (const double* const* delay, const float* const* input,
                                 const float* const* feedback, float* const* delayed, int n) noexcept;

    /** Clears what the line holds of the signal (the delay, the filters, the held sample) and
        keeps its clock and the sample-and-hold's count. */
    void clearSignal() noexcept;

    /** One sample of silence skipped at a delay: the clock and the sample-and-hold's count run
        on as setDelay and read would move them; the delay, the filters and the held sample stay. */
    void skipSample (int channel, double seconds) noexcept;

    /** The hold length (samples per clock, 1 to 100) that setDelay() and skipSample() take at a
        delay. It never falls as the delay grows. */
    int holdLengthFor (double seconds) const noexcept;

    /** Samples of silence skipped at delays that all have one hold length: the sample-and-hold's
        count runs on as that many skipSample() calls would move it. The clock stays; a last
        skipSample() or setClock() call sets it. */
    void skipHold (int channel, int count, int holdLength) noexcept;

    /** A channel's delay time and the clock and hold length of setDelay(), without the filters'
        cutoff. */
    void setClock (int channel, double seconds) noexcept;

    void setStageCount (int stages) noexcept;
    void setFilterRatio (float ratio) noexcept      { filterRatio = ratio; }
    void setAntiAliasing (bool on) noexcept         { antiAliasing = on; }
    void setHoldMix (float mix) noexcept            { holdMix = mix; }
    void setShelf (bool on) noexcept                { shelfOn = on; }
    bool isShelfOn() const noexcept                 { return shelfOn; }

    int getStageCount() const noexcept              { return stageCount; }
    double getClock() const noexcept                { return clock; }
    double getCutoff() const noexcept               { return cutoff; }
    int getHoldCount() const noexcept               { return holdCount; }
    double getDelayTime (int channel) const noexcept;
    double getSampleRate() const noexcept           { return sampleRate; }
    const IirFilter& getShelf() const noexcept      { return shelf; }

    /** The delay at which the line starts after a reset: the middle of the sweep, 3.05 ms. */
    static constexpr double restingDelaySeconds = 0.00305;

private:
    static constexpr int numSections = 4;

    double sampleRate = 44100.0;
    int channelCount = 2;
    int stageCount = 256;
    double clock = 0.0;
    float filterRatio = 1.1f;
    bool antiAliasing = true;
    float holdMix = 0.5f;
    bool shelfOn = true;
    /** One channel's ring: written at its write position, which then steps back by one; a read
        steps its read position back the same way, so a sample written k steps ago lies k places
        above the read position. */
    float* ring (int channel) noexcept { return ringBuffer.data() + (size_t) channel * (size_t) ringSize; }

    /** The third-order Lagrange read of a ring at a delay of at least one sample. */
    static float lagrangeRead (const float* samples, int position, int ringLength, float delaySamples) noexcept
    {
        // The interpolation takes the four samples from one sample before the whole delay.
        int whole = (int) std::floor (delaySamples);
        float fraction = delaySamples - (float) whole;
        if (whole >= 1)
        {
            fraction += 1.0f;
            --whole;
        }

        int i1 = position + whole, i2 = i1 + 1, i3 = i2 + 1, i4 = i3 + 1;
        if (i4 >= ringLength)
        {
            i1 %= ringLength;
            i2 %= ringLength;
            i3 %= ringLength;
            i4 %= ringLength;
        }

        const float d1 = fraction - 1.0f, d2 = fraction - 2.0f, d3 = fraction - 3.0f;
        const float c1 = -d1 * d2 * d3 / 6.0f;
        const float c2 = d2 * d3 * 0.5f;
        const float c3 = -d1 * d3 * 0.5f;
        const float c4 = d1 * d2 / 6.0f;
        return samples[i1] * c1 + fraction * (samples[i2] * c2 + samples[i3] * c3 + samples[i4] * c4);
    }

    std::vector<float> ringBuffer;
    int ringSize = 4;
    std::vector<int> readPosition, writePosition;

    std::array<StateVariableFilter, numSections> sections;
    IirFilter shelf;

    int holdCount = 1;
    std::vector<int> holdCounter;
    std::vector<float> heldValue;
    std::vector<double> delayTime;

    double cutoff = 20.0;
    float maximumDelaySamples = 44100.0f;

    /** What processStereo() works out for a chunk of up to chunkLength samples before they run:
        per channel (planar) the hold lengths, whole delays, fractions, prewarp arguments and
        warped cutoffs; for both channels interleaved (sample i of channel c at 2 i + c) the
        Lagrange weights (fraction, c1 to c4), the sections' coefficients (g, then h of each
        section) and the filtered samples of a run. */
    static constexpr int chunkLength = 128;
    struct ChunkSettings
    {
        ChunkSettings();

        std::vector<int> hold[2], whole[2];
        std::vector<float> fraction[2], warped[2];
        std::vector<double> warp[2];
        std::vector<float> lagrange[5], sections[5];
        std::vector<float> filtered;
    };
    ChunkSettings chunk;
    bool avxKernels = false;

    bool canRunStereo() noexcept;
    void prepareChunk (const double* const* delays, int n) noexcept;
    int runEnd (int from, int n) const noexcept;

    static constexpr float inputGain = 1.5707963267948966f;
    static constexpr float outputGain = 0.63661977236758134f;
};
} // namespace marlo
