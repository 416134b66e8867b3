#pragma once

#include <JuceHeader.h>

#include "GlobalSettings.h"

#include <atomic>

/**
    The in-house processor base: the state that a product processor shares with its editor and
    with the global settings files, and the framework's fixed answers.

    Threads: the audio thread reads bypassed, midiChannel, allNotesOffRequest (and clears it) and
    softClip once per block; the editor writes midiChannel, allNotesOffRequest and softClip on the
    message thread. Each is a single atomic value. parametersChanged is raised by every parameter
    change and exchanged with false by the audio thread before it runs the parameter bridge.
    The preset path and the lock list with its text are shared by the editor and the host's state
    calls, which on some hosts run on different threads (VST2 on Linux has its own message
    thread): they are private and reached only through the accessors below, which copy under one
    lock, so no String is assigned on one thread while another copies it. The window scale,
    brightness and contrast belong to the message thread.
*/
class MarloProcessor : public virtual juce::AudioProcessor
{
public:
    MarloProcessor();
    ~MarloProcessor() override;

    /** Stores the power state; while bypassed, block processing outputs silence. */
    virtual void setBypassed (bool shouldBeBypassed);

    const juce::String getName() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The text that stands as the preset path until a preset is loaded or saved. */
    static constexpr const char* noPresetPath = "none";
    /** The longest path a file can have here, in UTF-8 bytes. A longer preset path (from a host
        state) names no file and is replaced by noPresetPath. */
    static constexpr size_t maxPresetPathBytes = 4096;

    //==============================================================================================
    // Interface state shared with the host's state calls (any thread).

    /** The preset path and the lock list, read or written together. */
    struct SharedUiState
    {
        juce::String presetPath;
        juce::StringArray lockedParameters;    // display names, each at most 50 characters
        juce::String lockedParametersText;     // the list as the host state stores it
    };

    SharedUiState getSharedUiState() const;
    void setSharedUiState (const SharedUiState& state);

    juce::String getCurrentPresetPath() const;
    void setCurrentPresetPath (const juce::String& path);

    juce::StringArray getLockedParameters() const;
    juce::String getLockedParametersText() const;
    bool isParameterLocked (const juce::String& displayName) const;
    /** Replaces the list; its text becomes the names joined with "|". */
    void setLockedParameters (const juce::StringArray& displayNames);
    /** Replaces the list by the names of a "|"-joined text, which is kept as it is. */
    void setLockedParametersText (const juce::String& text);

    //==============================================================================================
    std::atomic<bool> bypassed { false };
    double windowScale = 1.0;
    float brightness = 0.0f;
    float contrast = 0.0f;
    std::atomic<int> midiChannel { -1 };
    std::atomic<bool> allNotesOffRequest { false };
    double sampleRate = 44100.0;
    int blockSize = 256;
    std::atomic<bool> parametersChanged { false };
    std::atomic<bool> softClip { true };
    int guiRefreshIntervalMs = 55;
    bool swapMouseButtons = false;
    bool accelerateGui = false;
    /** The instance through which the editor and its options menu change the settings files, so
        that a value whose save failed stays for the next save as long as the processor lives. */
    marlo::GlobalSettings globalSettings;

private:
    mutable juce::CriticalSection uiStateLock;
    juce::String currentPresetPath { noPresetPath };
    juce::StringArray lockedParameters;
    juce::String lockedParametersText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarloProcessor)
};
