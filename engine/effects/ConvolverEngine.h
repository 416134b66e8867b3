#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include "dsp/Convolver.h"
#include "dsp/ParameterRamp.h"

#include <atomic>
#include <functional>
#include <memory>

namespace marlo
{
/**
    The spring reverb's stereo convolution: decodes an impulse response, normalises its level,
    resamples it to the host rate, splits it over two Convolvers (left, right) sized for the host
    block, and convolves a two-channel buffer in place with a smoothed output gain.

    Loads run on the thread that constructs or prepares the processor, never while process() runs;
    process() runs on the audio thread, allocates nothing and returns at once while no load has
    completed. A change message goes out after every completed load.
*/
class ConvolverEngine : public juce::ChangeBroadcaster
{
public:
    ConvolverEngine();
    ~ConvolverEngine() override;

    /** Decodes the embedded spring response and prepares it. A gain of 0 or below normalises. */
    void loadEmbeddedImpulseResponse (double hostSampleRate, double hostBlockSize, float gain);

    /** Decodes a response held in memory (WAV, AIFF or Ogg Vorbis) and prepares it. */
    void loadImpulseResponseFromMemory (const void* data, std::size_t numBytes,
                                        double hostSampleRate, double hostBlockSize, float gain);

    /** Normalises (or scales), resamples and partitions a response; replaces both convolvers. */
    void prepareImpulseResponse (const juce::AudioBuffer<float>& impulseResponse, double responseSampleRate,
                                 double hostSampleRate, double hostBlockSize, float gain);

    /** Convolves the first numSamples of both channels in place and applies the output gain. */
    void process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    /** In real time, process() waits for the convolvers' late parts no longer than a quarter of
        the time the block it is given lasts at the host rate (an eighth for each channel), and
        plays the block without a late part that is not in time; otherwise (the default: offline)
        it waits as long as it takes. Audio thread. */
    void setRealtime (bool shouldBeRealtime) noexcept { realtime = shouldBeRealtime; }
    bool isRealtime() const noexcept { return realtime; }

    /** Late parts missed by both convolvers since the last load. */
    int getMissedTails() const noexcept;

    /** Head and tail partition sizes for a host block size (negative: not given). */
    static int headBlockSizeFor (double hostBlockSize) noexcept;
    static int tailBlockSizeFor (double hostBlockSize) noexcept;

    /** The output gain; its target is set by the owner (10 ms glide at the host rate). */
    ParameterRamp outputGain;

    bool isLoaded() const noexcept { return loaded.load(); }
    bool areConvolversReady() const noexcept;
    int getHeadBlockSize() const noexcept { return headBlockSize; }
    int getTailBlockSize() const noexcept { return tailBlockSize; }
    double getHostSampleRate() const noexcept { return hostSampleRate; }
    double getNormalisationGain() const noexcept { return normalisationGain; }
    int getWetBufferSize() const noexcept { return wetBuffer.getNumSamples(); }
    int getLoadCount() const noexcept { return loadCount; }
    const juce::AudioBuffer<float>& getResampledImpulseResponse() const noexcept { return resampledResponse; }

    /** Longest response, in frames at the host rate, that a load accepts. */
    static constexpr int maximumResampledLength = 1 << 23;

    /** The part of a block's duration that process() may wait for late parts in real time. */
    static constexpr double tailWaitShareOfBlock = 0.25;

protected:
    /** Makes each channel's convolver at a load (tests hold its worker back). */
    virtual std::unique_ptr<Convolver> makeConvolver() const { return std::make_unique<Convolver>(); }

private:
    bool waitUntilIdle();
    /** Sizes the destination for the host rate; fills one channel too unless channelToFill is -1. */
    void resampleImpulseResponse (const juce::AudioBuffer<float>& source, double sourceRate,
                                  juce::AudioBuffer<float>& destination, double destinationRate, int channelToFill);
    static void resampleChannel (const float* source, int sourceLength, double sourceRate,
                                 float* destination, int destinationLength, double destinationRate,
                                 juce::LagrangeInterpolator& interpolator);

    /** Runs both jobs, the second on a helper thread when one can be started. */
    static void runSideBySide (const std::function<void()>& first, const std::function<void()>& second);

    double hostSampleRate = 44100.0;
    int headBlockSize = 128;
    int tailBlockSize = 8192;
    double normalisationGain = 1.0;
    juce::AudioBuffer<float> workingResponse;
    juce::AudioBuffer<float> resampledResponse;
    juce::AudioBuffer<float> wetBuffer;
    juce::AudioBuffer<float> decodedFile;
    std::atomic<bool> loaded { false };
    bool realtime = false;
    std::unique_ptr<Convolver> leftConvolver;
    std::unique_ptr<Convolver> rightConvolver;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioFormatManager formatManager;
    juce::LagrangeInterpolator interpolators[2];
    std::atomic<bool> busy { false };
    int loadCount = 0;
    const int minimumTailBlockSize = 8192;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvolverEngine)
};
} // namespace marlo
