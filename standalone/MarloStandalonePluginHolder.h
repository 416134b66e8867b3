#pragma once

#include <JuceHeader.h>

#include "StandaloneDialogs.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class BrelixProcessor;

namespace marlo
{
/**
    Plays the instrument without a host: it owns the processor, the audio device manager and the
    framework's processor player, and keeps the processor's state and the device set-up in the
    program's properties file.

    Threads. The audio device's thread runs the size enforcer, the holder's audio callback, the
    player and the processor; it allocates nothing and takes only the player's and the
    processor's callback locks. muteInput is the one value the holder shares with it. Everything
    else runs on the message thread, including every preparation of the processor: the processor
    is prepared with the open device's rate and buffer size before the player is given it, so
    the player's own (repeated) preparation under its lock is short.

    Outside input: "filterState" and state files are checked (StoredState) before the processor
    sees them; a bad one leaves the processor as it is.
*/
class MarloStandalonePluginHolder : private juce::AudioIODeviceCallback,
                                    private juce::Value::Listener
{
public:
    /** A channel configuration (inputs, outputs) the holder may be given; none here. */
    struct PluginInOuts
    {
        short numIns = 0, numOuts = 0;
    };

    /** Called with the device manager before any device is opened; tests add their own device
        types through it (a manager given a type creates none of the system's own). */
    using DeviceManagerSetup = std::function<void (juce::AudioDeviceManager&)>;

    /** Creates the processor, opens the device from the stored set-up (or the default device),
        restores the stored state and starts playing. settings may be nullptr (nothing is then
        read or stored); it is not owned. */
    MarloStandalonePluginHolder (juce::PropertySet* settings,
                                 const juce::String& preferredDefaultDeviceName = {},
                                 const juce::Array<PluginInOuts>& channels = {},
                                 DeviceManagerSetup setUpDeviceManager = {});

    /** Deletes the processor, then stores the device set-up (see storeAudioDeviceState). */
    ~MarloStandalonePluginHolder() override;

    //==============================================================================================
    /** Makes a new processor of the standalone kind and replaces the current one with it. */
    virtual void createPlugin();
    /** Stops playing and deletes the processor. */
    virtual void deletePlugin();

    /** Gives the player the processor, prepared first with the open device's rate and buffer size. */
    void startPlaying();
    /** Takes the processor away from the player. */
    void stopPlaying();

    int getNumInputChannels() const;
    int getNumOutputChannels() const;

    /** Stores the processor's state under "filterState". */
    void savePluginState();

    /** Opens the audio/MIDI settings dialog (asynchronously). */
    void showAudioSettingsDialog();

    /** Asks for a file and writes the processor's state into it ("Error whilst saving" when that fails). */
    void askUserToSaveState();
    /** Asks for a file and gives its state to the processor ("Error whilst loading" when the file
        is not a readable state of this instrument; the processor then stays as it is). */
    void askUserToLoadState();

    /** The last state file chosen, or the user's documents folder. */
    juce::File getLastFile() const;
    void setLastFile (const juce::File& file);

    juce::Value& getMuteInputValue() noexcept { return shouldMuteInput; }
    bool getProcessorHasPotentialFeedbackLoop() const noexcept { return processorHasPotentialFeedbackLoop; }

    /** Replaces the file choosers and message boxes (tests give their own). */
    void setDialogs (std::unique_ptr<StandaloneDialogs> newDialogs);
    StandaloneDialogs& getDialogs() noexcept { return *dialogs; }

    /** True once the stored device set-up was opened as stored, or the user changed the set-up
        after start: then "audioSetup" is rewritten when the holder goes. Otherwise (a JACK server
        that was not running, a card that was unplugged) the stored choice is kept. */
    bool shouldStoreAudioDeviceState() const;

    //==============================================================================================
    /** Feeds its wrapped callback blocks of at most the buffer size the device announced when it
        started (a device may deliver more); a size of 0 or less passes every block whole. */
    class CallbackMaxSizeEnforcer : public juce::AudioIODeviceCallback
    {
    public:
        explicit CallbackMaxSizeEnforcer (juce::AudioIODeviceCallback& callbackToWrap) : inner (callbackToWrap) {}

        void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
        void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                               float* const* outputChannelData, int numOutputChannels,
                                               int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
        void audioDeviceStopped() override;
        void audioDeviceError (const juce::String& errorMessage) override;

        int getMaximumBlockSize() const noexcept { return maximumSize; }

    private:
        juce::AudioIODeviceCallback& inner;
        int maximumSize = 0;
        std::vector<const float*> inputPointers;
        std::vector<float*> outputPointers;
    };

    //==============================================================================================
    juce::PropertySet* const settings;
    std::unique_ptr<BrelixProcessor> processor;
    juce::AudioDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
    juce::Array<PluginInOuts> channelConfiguration;

    bool processorHasPotentialFeedbackLoop = true;
    std::atomic<bool> muteInput { true };
    juce::Value shouldMuteInput;
    juce::AudioBuffer<float> emptyBuffer;

private:
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void valueChanged (juce::Value& value) override;

    void openAudioDevice (const juce::String& preferredDefaultDeviceName);
    /** Asks for a state file; use gets the holder and the file once one is chosen (it is then
        the last file), never after a cancel or once the holder is gone. */
    void chooseStateFile (const juce::String& title, bool forSaving,
                          std::function<void (MarloStandalonePluginHolder&, const juce::File&)> use);
    void prepareForDevice (juce::AudioIODevice& device);
    void restorePluginState();
    void storeAudioDeviceState();
    static juce::String setUpText (const juce::AudioDeviceManager& manager);

    std::unique_ptr<StandaloneDialogs> dialogs;
    CallbackMaxSizeEnforcer maxSizeEnforcer { *this };

    /** The "audioSetup" text read at start, and whether that set-up opened as stored. */
    juce::String storedSetUp;
    bool storedSetUpOpened = false;
    /** The device manager's own set-up record just after start, to tell later changes. */
    juce::String setUpAtStart;

    class SettingsComponent;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MarloStandalonePluginHolder)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarloStandalonePluginHolder)
};
} // namespace marlo
