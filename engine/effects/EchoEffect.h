#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "effects/AudioEffect.h"
#include "effects/EffectMixControl.h"
#include "dsp/SmoothedStateVariableFilter.h"
#include "effects/TableLfo.h"
#include "dsp/ParameterRamp.h"

namespace marlo
{
/**
    The tape-style stereo echo of the effect chain.

    Each channel writes into its own long delay line. On the way in the signal takes the feedback
    from the last repeat, passes the input gate, drifts slowly in level, gets a little tape noise,
    saturates through the error function and loses its lows (200 Hz) and highs (6600 Hz); the
    repeats fed back lose more highs (3200 Hz) on every pass. The delay time wanders by up to
    0.8 ms (wow), and a new delay time is reached through a slow 0.46 Hz glide, so tempo and rate
    changes pitch the repeats like a tape machine.

    The delay is set in seconds, freely or as a note length at the host tempo; the processor
    writes the settings. The delay line always keeps the delay within its length: before any
    preparation it holds 384000 samples, and prepare() makes room for 8.7 seconds at the new rate.
*/
class EchoEffect final : public AudioEffect
{
public:
    static constexpr int numSyncLengths = 21;

    /** The synced note lengths in beats, by sync index. */
    static constexpr double EchoSyncLengths[numSyncLengths] = { 8.0, 4.0, 3.0, 2.6666, 2.0, 1.5, 1.3332,
                                                                1.0, 0.75, 0.6668, 0.5, 0.375, 0.3332, 0.25,
                                                                0.1875, 0.1666, 0.125, 0.09375, 0.0833, 0.0625, 0.0416 };

    static constexpr int minimumBufferLength = 384000;
    static constexpr double bufferSeconds = 8.7;

    /** Beyond this rate the delay line stops growing, and the longest delay gets shorter. */
    static constexpr double largestBufferedRate = 768000.0;

    EchoEffect();

    /** Takes the host rate (not on the audio thread: the delay line may grow here). Clears the
        delay line and restarts its write position, re-times the ramps and the modulation sources,
        zeroes the fed-back samples and makes the next frame take the delay time at once. A rate
        that is not a positive number counts as 44100. The block size does not matter. */
    void prepare (double newSampleRate, int maximumBlock) override;

    /** Clears the delay line and the fed-back samples, and makes the next frame take the delay
        time at once, without a glide. For the processor's reset and for state loads. */
    void reset() noexcept override;

    /** Runs the effect in place. The two pointers may be the same channel: it is then taken once
        as left and once as right, and the right result stays.

        The echo never idles in a silence: its tape hiss goes on through the line and the repeats
        (far above the level at which an effect may count as silent), it may build up on its own
        with a loop gain of one or more, and whatever the delay glides to is read from a tape
        that kept moving. Only with Enable settled off does it stop and pass the block unchanged. */
    void process (float* left, float* right, int numSamples) noexcept override;

    /** One stereo frame of the wet path, in place. */
    void processSample (float& left, float& right) noexcept;

    //==============================================================================================
    // Settings written by the processor.

    void setTempo (double bpm) noexcept { tempo = bpm; }
    double getTempo() const noexcept { return tempo; }

    /** The Echo Rate value, kept for recomputing the free delay time after a tempo change. */
    void setRate (float value) noexcept { rate = value; }
    float getRate() const noexcept { return rate; }

    void setSynced (bool shouldBeSynced) noexcept { synced = shouldBeSynced; }
    bool isSynced() const noexcept { return synced; }

    /** The index into EchoSyncLengths, held within 0..20. */
    void setSyncIndex (int index) noexcept { syncIndex = juce::jlimit (0, numSyncLengths - 1, index); }
    int getSyncIndex() const noexcept { return syncIndex; }

    /** The delay the line glides to, in seconds. */
    void setDelayTimeTarget (float seconds) noexcept { delayTimeTarget = seconds; }
    float getDelayTimeTarget() const noexcept { return delayTimeTarget; }

    /** The feedback gain (Echo Feedback squared times 1.15), reached over 10 ms. */
    void setFeedbackTarget (float gain) noexcept { feedbackGain.setTarget (gain); }
    float getFeedbackTarget() const noexcept { return feedbackGain.target; }

    /** The input gate: 1 with Enable on, 0 with it off, reached over 10 ms. */
    void setInputGateTarget (float gate) noexcept { inputGate.setTarget (gate); }
    float getInputGateTarget() const noexcept { return inputGate.target; }

    /** The synced length at an index held within 0..20, in beats. */
    static double getSyncLength (int index) noexcept;

    /** The delay time in seconds: 60 / tempo times the synced length while synced, else
        1 - 0.999 x rate. A tempo that is not a positive number counts as 120. */
    static float delayTimeFor (bool synced, double tempo, int syncIndex, float rate) noexcept;

    /** The free delay time for an Echo Rate value, in seconds (1 s at 0 down to 1 ms at 1), and
        the value that gives a time, limited to 0..1 (NaN stays NaN). */
    static double freeDelayTime (double rate) noexcept { return 1.0 - 0.999 * rate; }
    static double rateForFreeDelayTime (double seconds) noexcept;

    /** The sync index (0..20) that an Echo Rate value selects while synced, and the value that
        selects an index (index x 0.05). */
    static int syncIndexForRate (float rate) noexcept;
    static float rateForSyncIndex (int index) noexcept { return (float) index * 0.05f; }

    /** Restarts the tape noise and both modulation sources from a given seed (for tests; they are
        seeded unpredictably at construction). */
    void setSeed (juce::int64 seed) noexcept;

    //==============================================================================================
    double getSampleRate() const noexcept { return sampleRate; }
    int getBufferLength() const noexcept { return bufferLength; }

    /** The glided delay in samples that the last frame read at. */
    double getDelayInSamples() const noexcept { return smoothedDelay; }

    /** For tests: runs every frame through processSample() (true) instead of the channels side by
        side (false, the default). Both give the same floats. */
    void useReferenceKernels (bool shouldUse) noexcept { referenceKernels = shouldUse; }

    EffectMixControl mixControl;

private:
    bool referenceKernels = false;

    void updateSmoothing() noexcept;

    /** The glided delay's next value (the wow on the target) for the write position's frame. */
    void glideDelay() noexcept;

    /** Where the line is read at the current write position and delay: the sample before the
        delayed moment, the one after it, and the fraction between them. */
    struct Tap
    {
        int before, after;
        float fraction;
    };
    Tap tap() const noexcept
    {
        const int length = bufferLength;
        double readPosition = (double) writePosition - smoothedDelay;
        if (readPosition < 0.0)
            readPosition += (double) length;

        int i = (int) readPosition;
        if (i >= length)
            i = length - 1; // rounding just below the end of the line
        return { i, i + 1 < length ? i + 1 : 0, (float) (readPosition - (double) i) };
    }

    juce::AudioBuffer<float> delayBuffer;
    int bufferLength = minimumBufferLength;
    double sampleRate = 44100.0;
    double tempo = 120.01; // a first host tempo of 120 counts as a change
    int writePosition = 0;
    float delayTimeTarget = 1.0f;
    float rate = 1.0f;
    bool synced = false;

    double delayCoefficient = 0.0; // 1 - pole
    double delayPole = 0.0;
    double smoothedDelay = 0.0;

    int syncIndex = 0;

    SmoothedStateVariableFilter inputLowPass;   // 6600 Hz
    SmoothedStateVariableFilter inputHighPass;  // 200 Hz
    SmoothedStateVariableFilter feedbackLowPass; // 3200 Hz

    marlo::ParameterRamp feedbackGain;
    TableLfo delayLfo;
    TableLfo levelLfo;

    double levelCoefficient = 0.0; // 1 - pole
    double levelPole = 0.0;
    double levelState = 0.0;

    bool snapDelay = true;
    float lastFeedback[2] { 0.0f, 0.0f };
    marlo::ParameterRamp inputGate;
    juce::Random noise;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EchoEffect)
};
} // namespace marlo
