#pragma once

// A stand-in audio device for the standalone program's tests: a device type with one stereo
// output device that runs no thread of its own. The test calls deliver() to play the part of the
// audio thread: one device callback of any length, whose output is kept. MIDI comes in as from
// a MIDI input through sendAsMidiInput.

#include <JuceHeader.h>

#include <vector>

namespace testing_support
{
class RecordingAudioDevice : public juce::AudioIODevice
{
public:
    RecordingAudioDevice (const juce::String& deviceName, const juce::String& typeName, int announcedBufferSize)
        : juce::AudioIODevice (deviceName, typeName), announced (announcedBufferSize)
    {
    }

    ~RecordingAudioDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { announced }; }
    int getDefaultBufferSize() override { return announced; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputChannels, double sampleRate, int) override
    {
        activeOutputs = outputChannels;
        activeOutputs.setRange (2, activeOutputs.getHighestBit() + 1, false);
        rate = sampleRate > 0.0 ? sampleRate : 48000.0;
        isOpenNow = true;
        return {};
    }

    void close() override
    {
        stop();
        isOpenNow = false;
    }

    bool isOpen() override { return isOpenNow; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback == nullptr || callback != nullptr)
            return;

        newCallback->audioDeviceAboutToStart (this);
        callback = newCallback;
    }

    void stop() override
    {
        if (auto* old = std::exchange (callback, nullptr))
            old->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return announced; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** Makes room for callbacks of up to numSamples (so deliver() itself allocates nothing). */
    void reserve (int numSamples)
    {
        output.setSize (2, juce::jmax (1, numSamples));
    }

    /** One device callback of numSamples on the calling thread; the output is left in output. */
    void deliver (int numSamples)
    {
        if (output.getNumSamples() < numSamples)
            reserve (numSamples);

        output.clear();
        float* channels[2] = { output.getWritePointer (0), output.getWritePointer (1) };
        const int numChannels = activeOutputs.countNumberOfSetBits();

        if (callback != nullptr)
            callback->audioDeviceIOCallbackWithContext (nullptr, 0, channels, numChannels, numSamples, {});
    }

    /** deliver() repeated, with every output sample kept (left channel) in recording. */
    void deliverAndRecord (int numSamples, int numCallbacks)
    {
        for (int i = 0; i < numCallbacks; ++i)
        {
            deliver (numSamples);
            recording.insert (recording.end(), output.getReadPointer (0), output.getReadPointer (0) + numSamples);
        }
    }

    juce::AudioBuffer<float> output;
    std::vector<float> recording;

private:
    const int announced;
    double rate = 48000.0;
    juce::BigInteger activeOutputs;
    bool isOpenNow = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

/** A device type with one output device, "Recorder", or (with canOpen false) a device that
    cannot be opened at all. */
class RecordingAudioDeviceType : public juce::AudioIODeviceType
{
public:
    explicit RecordingAudioDeviceType (int announcedBufferSize, bool devicesCanOpen = true,
                                       const juce::String& typeName = "Recorder")
        : juce::AudioIODeviceType (typeName), announced (announcedBufferSize), canOpen (devicesCanOpen)
    {
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : juce::StringArray { deviceName };
    }
    int getDefaultDeviceIndex (bool forInput) const override { return forInput ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return (! asInput && device != nullptr && device->getName() == deviceName) ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        if (! canOpen || (outputName.isNotEmpty() && outputName != deviceName))
            return nullptr;

        return new RecordingAudioDevice (deviceName, getTypeName(), announced);
    }

    static constexpr const char* deviceName = "Recorder";

private:
    const int announced;
    const bool canOpen;
};

/** Hands a message to a MIDI input callback (the holder's player) as a MIDI input device does:
    stamped with the time it arrives. */
inline void sendAsMidiInput (juce::MidiInputCallback& callback, juce::MidiMessage message)
{
    message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
    callback.handleIncomingMidiMessage (nullptr, message);
}

/** The recording device that a device manager has open, or nullptr. */
inline RecordingAudioDevice* openRecorder (juce::AudioDeviceManager& manager)
{
    return dynamic_cast<RecordingAudioDevice*> (manager.getCurrentAudioDevice());
}
} // namespace testing_support
