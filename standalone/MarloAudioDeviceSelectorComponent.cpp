#include "MarloAudioDeviceSelectorComponent.h"

namespace marlo
{
MarloAudioDeviceSelectorComponent::MarloAudioDeviceSelectorComponent (juce::AudioDeviceManager& manager,
                                                                      int maxInputChannels, int maxOutputChannels,
                                                                      bool showMidiOutputSelector)
    : deviceManager (manager),
      selector (manager, 0, juce::jmax (0, maxInputChannels), 0, juce::jmax (0, maxOutputChannels),
                true, showMidiOutputSelector, false, false)
{
    selector.setItemHeight (itemHeight);

    noDeviceNotice.setText (TRANS (noDeviceText), juce::dontSendNotification);
    noDeviceNotice.setJustificationType (juce::Justification::centred);
    addChildComponent (noDeviceNotice);
    addAndMakeVisible (selector);

    noMidiInputsLabel.setText (noMidiInputsText(), juce::dontSendNotification);
    noMidiInputsLabel.setJustificationType (juce::Justification::centred);
    noMidiInputsLabel.setColour (juce::Label::textColourId, juce::Colours::grey);
    noMidiInputsLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (noMidiInputsLabel);

    deviceManager.addChangeListener (this);
    updateNotices();
}

MarloAudioDeviceSelectorComponent::~MarloAudioDeviceSelectorComponent()
{
    deviceManager.removeChangeListener (this);
}

int MarloAudioDeviceSelectorComponent::noticeHeight() const
{
    return noDeviceNotice.isVisible() ? itemHeight + itemHeight / 2 : 0;
}

void MarloAudioDeviceSelectorComponent::resized()
{
    const juce::ScopedValueSetter<bool> scope (layingOut, true);

    const int top = noticeHeight();
    noDeviceNotice.setBounds (0, itemHeight / 4, getWidth(), itemHeight);

    // The framework's selector lays out its rows and then sets its own height to fit them; it is
    // given the room that is left, and this component then takes its height from it.
    selector.setBounds (0, top, getWidth(), juce::jmax (selector.getHeight(), getHeight() - top));
    setSize (getWidth(), top + selector.getHeight());
    placeNoMidiInputsText();
}

void MarloAudioDeviceSelectorComponent::placeNoMidiInputsText()
{
    // In the upper half of the list, at half its row height, as the list itself would draw it.
    if (auto* list = selector.getMidiInputSelectorListBox())
    {
        const auto area = getLocalArea (list, list->getLocalBounds());
        noMidiInputsLabel.setBounds (area.withHeight (area.getHeight() / 2));
        noMidiInputsLabel.setFont (juce::Font (0.5f * (float) list->getRowHeight()));
        noMidiInputsLabel.setBorderSize ({});
    }
}

void MarloAudioDeviceSelectorComponent::childBoundsChanged (juce::Component* child)
{
    if (child == &selector && ! layingOut)
    {
        setSize (getWidth(), noticeHeight() + selector.getHeight());
        placeNoMidiInputsText();
    }
}

void MarloAudioDeviceSelectorComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateNotices();
}

void MarloAudioDeviceSelectorComponent::updateNotices()
{
    // The list re-reads the inputs on the same change messages.
    noMidiInputsLabel.setVisible (juce::MidiInput::getAvailableDevices().isEmpty());

    const bool noDevice = deviceManager.getCurrentAudioDevice() == nullptr;

    if (noDevice != noDeviceNotice.isVisible())
    {
        noDeviceNotice.setVisible (noDevice);
        resized();
    }
}
} // namespace marlo
