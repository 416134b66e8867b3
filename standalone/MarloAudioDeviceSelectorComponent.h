#pragma once

#include <JuceHeader.h>

#include <memory>

namespace marlo
{
/**
    The standalone program's device selector: the framework's audio device selector (device type,
    output device with its "Test" button, output channels, sample rate, buffer size, MIDI inputs)
    in the configuration below, under a line that says so when no audio device is open.

    Configuration: item height 24; 0 to maxInputChannels inputs and 0 to maxOutputChannels
    outputs, one row per channel; the MIDI input list always, the MIDI output chooser only for a
    processor that produces MIDI; no "advanced" button. A device without a control panel of its
    own (every one on Linux) shows no "Control Panel" or "Reset Device" button.

    Like the framework's selector it sets its own height to what its rows need. Every change goes
    straight to the device manager; all of it runs on the message thread.

    The framework's MIDI input list draws its "no inputs" text under its own opaque viewport,
    where it never shows; the text is drawn over the list here instead.
*/
class MarloAudioDeviceSelectorComponent : public juce::Component,
                                          private juce::ChangeListener
{
public:
    MarloAudioDeviceSelectorComponent (juce::AudioDeviceManager& manager, int maxInputChannels,
                                       int maxOutputChannels, bool showMidiOutputSelector);
    ~MarloAudioDeviceSelectorComponent() override;

    static constexpr int itemHeight = 24;

    /** The text shown while no audio device is open. */
    static constexpr const char* noDeviceText = "No audio device is open: the instrument is silent until you choose one.";

    /** The MIDI input list's text while no MIDI input exists. */
    static juce::String noMidiInputsText() { return "(" + TRANS ("No MIDI inputs available") + ")"; }

    int getItemHeight() const noexcept { return itemHeight; }

    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void updateNotices();
    void placeNoMidiInputsText();
    int noticeHeight() const;

    juce::AudioDeviceManager& deviceManager;
    juce::Label noDeviceNotice;
    juce::AudioDeviceSelectorComponent selector;
    juce::Label noMidiInputsLabel;
    bool layingOut = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarloAudioDeviceSelectorComponent)
};
} // namespace marlo
