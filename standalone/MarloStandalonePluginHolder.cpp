/*
 * Creates the processor, opens the audio device from the set-up stored in the settings, restores
 * the processor's state from the settings, and hands it to the player that runs it on the audio
 * thread; on destruction it deletes the processor and stores the device set-up and the mute
 * choice. The device manager calls the size enforcer, which splits blocks larger than the device
 * announced and sizes its pointer lists at device start, before passing each part to its inner
 * callback. The holder's own device callback replaces the input with silence while muting is on
 * and passes the rest to the player. The mute switch is a Value shared with the settings dialog
 * and is mirrored into an atomic flag for the audio thread. The constructor's order matters:
 * processor, device-manager hook, callbacks, device, state, then playing.
 */
#include "MarloStandalonePluginHolder.h"

#include "MarloAudioDeviceSelectorComponent.h"
#include "StoredState.h"
#include "editor/StandaloneHost.h"
#include "processor/BrelixProcessor.h"
#include "processor/SafeXml.h"

namespace marlo
{
namespace
{
// Keys in the settings store: the processor's state as text made by StoredState, the device
// manager's set-up as XML, the mute choice, and the path the state file chooser starts from.
const char* const filterStateKey = "filterState";
const char* const audioSetupKey = "audioSetup";
const char* const muteInputKey = "shouldMuteInput";
const char* const lastStateFileKey = "lastStateFile";

/** The output device a stored set-up names ("audioDeviceName" stands for both sides). */
juce::String storedOutputName (const juce::XmlElement& setUp)
{
    // The combined attribute wins when it is not empty: audioDeviceName="X" with
    // audioOutputDeviceName="Y" gives "X". Only an empty combined attribute lets the output-only
    // one count.
    const auto both = setUp.getStringAttribute ("audioDeviceName");
    return both.isNotEmpty() ? both : setUp.getStringAttribute ("audioOutputDeviceName");
}
} // namespace

//==================================================================================================
/** The content of the audio/MIDI settings dialog: the device selector, and (only for a processor
    with audio inputs and outputs, never the instrument) the switch that mutes the input. It uses
    the framework's plain look-and-feel whatever the editor uses. */
class MarloStandalonePluginHolder::SettingsComponent : public juce::Component
{
public:
    // The last selector argument is false while there is no processor, so nothing is asked of a
    // processor that is not there.
    SettingsComponent (MarloStandalonePluginHolder& holder, int maxInputChannels, int maxOutputChannels)
        : owner (holder),
          deviceSelector (holder.deviceManager, maxInputChannels, maxOutputChannels,
                          holder.processor != nullptr && holder.processor->producesMidi()),
          shouldMuteLabel ("Feedback Loop:", TRANS ("Feedback Loop:")),
          shouldMuteButton (TRANS ("Mute audio input"))
    {
        // plainLook is declared before the selector, so it is destroyed after it; the destructor
        // still detaches it first.
        setLookAndFeel (&plainLook);
        setOpaque (true);

        shouldMuteButton.setClickingTogglesState (true);
        // referTo shares the holder's Value, so toggling the button changes shouldMuteInput
        // itself, and the holder's valueChanged copies it into the audio thread's flag.
        shouldMuteButton.getToggleStateValue().referTo (owner.shouldMuteInput);

        addAndMakeVisible (deviceSelector);

        // Without a feedback loop the button and label stay hidden, and resized and
        // setToRecommendedSize test the same flag, so no strip is reserved for them.
        if (owner.getProcessorHasPotentialFeedbackLoop())
        {
            addAndMakeVisible (shouldMuteButton);
            addAndMakeVisible (shouldMuteLabel);
            shouldMuteLabel.attachToComponent (&shouldMuteButton, true);
        }
    }

    ~SettingsComponent() override
    {
        // Detaching here, before the member plainLook is destroyed, keeps this component and its
        // children from pointing at a deleted look-and-feel.
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    }

    void resized() override
    {
        // isResizing stays true while the selector's bounds are set below, so childBoundsChanged
        // does not answer this component's own setBounds with another resize; the setter puts back
        // false on leaving.
        const juce::ScopedValueSetter<bool> scope (isResizing, true);
        auto area = getLocalBounds();
        const int itemHeight = deviceSelector.getItemHeight();

        if (owner.getProcessorHasPotentialFeedbackLoop())
        {
            // With a width of 500 and an item height of 24, the button sits at x 175, y 12, 300
            // wide and 24 high, and the 36 pixels above the selector are removed from the area.
            shouldMuteButton.setBounds (area.proportionOfWidth (0.35f), itemHeight / 2,
                                        area.proportionOfWidth (0.6f), itemHeight);
            area.removeFromTop (itemHeight + itemHeight / 2);
        }

        deviceSelector.setBounds (area);
    }

    void childBoundsChanged (juce::Component* child) override
    {
        // When the selector changes its own height, for example to show more settings, this
        // component grows or shrinks to fit it.
        if (! isResizing && child == &deviceSelector)
            setToRecommendedSize();
    }

    void setToRecommendedSize()
    {
        const int itemHeight = deviceSelector.getItemHeight();
        const int extra = owner.getProcessorHasPotentialFeedbackLoop() ? itemHeight + itemHeight / 2 : 0;
        // The width stays; the height is the selector's plus the strip resized reserves, for
        // example 400 + 24 + 12 = 436.
        setSize (getWidth(), deviceSelector.getHeight() + extra);
    }

private:
    MarloStandalonePluginHolder& owner;
    juce::LookAndFeel_V4 plainLook;
    MarloAudioDeviceSelectorComponent deviceSelector;
    juce::Label shouldMuteLabel;
    juce::ToggleButton shouldMuteButton;
    bool isResizing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsComponent)
};

//==================================================================================================
MarloStandalonePluginHolder::MarloStandalonePluginHolder (juce::PropertySet* settingsToUse,
                                                          const juce::String& preferredDefaultDeviceName,
                                                          const juce::Array<PluginInOuts>& channels,
                                                          DeviceManagerSetup setUpDeviceManager)
    : settings (settingsToUse),
      channelConfiguration (channels),
      dialogs (std::make_unique<SystemStandaloneDialogs>())
{
    // Listening begins before the first assignment, so the starting true and the stored choice
    // read in openAudioDevice reach the audio thread's flag through valueChanged.
    shouldMuteInput.addListener (this);
    shouldMuteInput = true;

    // The processor must exist before the device is opened, because openAudioDevice takes its
    // channel counts from it.
    createPlugin();

    // The hook runs before initialise in openAudioDevice, so device types it adds are there when
    // the stored set-up is opened.
    if (setUpDeviceManager)
        setUpDeviceManager (deviceManager);

    // Audio goes through the enforcer alone; MIDI from every enabled input device (the empty
    // identifier) goes straight to the player.
    deviceManager.addAudioCallback (&maxSizeEnforcer);
    deviceManager.addMidiInputDeviceCallback ({}, &player);

    openAudioDevice (preferredDefaultDeviceName);
    // The stored state is applied after the device is open and before the player gets the
    // processor.
    restorePluginState();
    startPlaying();
}

MarloStandalonePluginHolder::~MarloStandalonePluginHolder()
{
    // The processor is removed from the player and deleted first; the device set-up is stored
    // while the manager still has its devices open.
    deletePlugin();
    storeAudioDeviceState();

    deviceManager.removeMidiInputDeviceCallback ({}, &player);
    deviceManager.removeAudioCallback (&maxSizeEnforcer);
}

//==================================================================================================
void MarloStandalonePluginHolder::createPlugin()
{
    // On a replacement the old processor is taken from the player before the assignment below
    // deletes it.
    if (processor != nullptr)
        stopPlaying();

    // The standalone wrapper type is set only for this construction; resetting the next-plugin
    // type afterwards keeps later processors from being tagged standalone.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto created = std::make_unique<BrelixProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    processor = std::move (created);
    processor->disableNonMainBuses();
    // These details hold until prepareForDevice sets the open device's own rate and block size.
    processor->setRateAndBufferSizeDetails (44100, 512);

    // Worked out once per processor; the settings dialog reads it to decide whether to show the
    // mute switch.
    processorHasPotentialFeedbackLoop = getNumInputChannels() > 0 && getNumOutputChannels() > 0;
}

void MarloStandalonePluginHolder::deletePlugin()
{
    stopPlaying();
    processor = nullptr;
}

void MarloStandalonePluginHolder::startPlaying()
{
    // Before creation or after deletion nothing is handed to the player.
    if (processor == nullptr)
        return;

    // Prepared here, on the message thread: the player prepares the processor again under the
    // lock its audio callback takes, which is then quick (nothing of the preparation that
    // depends on the rate or the block size is redone).
    if (auto* device = deviceManager.getCurrentAudioDevice())
        prepareForDevice (*device);

    // The player gets the processor only after it has been prepared for the open device.
    player.setProcessor (processor.get());
}

void MarloStandalonePluginHolder::prepareForDevice (juce::AudioIODevice& device)
{
    if (processor == nullptr)
        return;

    // For a device at 48000 Hz with 256-sample buffers, both the details and prepareToPlay get
    // 48000 and 256.
    const double rate = device.getCurrentSampleRate();
    const int block = device.getCurrentBufferSizeSamples();

    // The player plays nothing on a device without a rate or a buffer size.
    if (rate <= 0.0 || block <= 0)
        return;

    processor->setRateAndBufferSizeDetails (rate, block);
    processor->prepareToPlay (rate, block);
}

void MarloStandalonePluginHolder::stopPlaying()
{
    // Only the player lets go of the processor; the processor itself stays alive.
    player.setProcessor (nullptr);
}

int MarloStandalonePluginHolder::getNumInputChannels() const
{
    if (processor == nullptr)
        return 0;

    // The first entry of a given channel configuration overrides the main bus: {{2, 2}} gives 2
    // inputs whatever the bus holds. An empty configuration asks the bus.
    return channelConfiguration.isEmpty() ? processor->getMainBusNumInputChannels()
                                          : (int) channelConfiguration.getReference (0).numIns;
}

int MarloStandalonePluginHolder::getNumOutputChannels() const
{
    if (processor == nullptr)
        return 0;

    return channelConfiguration.isEmpty() ? processor->getMainBusNumOutputChannels()
                                          : (int) channelConfiguration.getReference (0).numOuts;
}

//==================================================================================================
void MarloStandalonePluginHolder::openAudioDevice (const juce::String& preferredDefaultDeviceName)
{
    std::unique_ptr<juce::XmlElement> stored;

    if (settings != nullptr)
    {
        // Read through the checked parser, whole (the set-up's devices are its children): the
        // value is outside input.
        storedSetUp = settings->getValue (audioSetupKey);
        stored = parseXmlDocumentTree (storedSetUp);

        // A document with any other root tag counts as no stored set-up.
        if (stored != nullptr && ! stored->hasTagName ("DEVICESETUP"))
            stored.reset();

        // Emptied text marks that nothing usable was stored, which makes
        // shouldStoreAudioDeviceState store the current set-up on exit.
        if (stored == nullptr)
            storedSetUp.clear();

        // With no stored choice the input starts muted.
        shouldMuteInput = settings->getBoolValue (muteInputKey, true);
    }

    const int inputs = getNumInputChannels();
    int outputs = getNumOutputChannels();

    // A MIDI effect without audio channels still asks for one output, so a device opens and drives
    // the callback that carries its MIDI.
    if (inputs == 0 && outputs == 0 && processor != nullptr && processor->isMidiEffect())
        outputs = 1;

    const bool audioInputEnabled = inputs > 0;
    // true lets the manager fall back to a default device when the stored set-up fails to open.
    deviceManager.initialise (audioInputEnabled ? inputs : 0, outputs, stored.get(), true,
                              preferredDefaultDeviceName, nullptr);

    if (stored != nullptr)
    {
        juce::AudioDeviceManager::AudioDeviceSetup current;
        deviceManager.getAudioDeviceSetup (current);

        // True only when a device is open, its type equals the stored deviceType and its output
        // name equals storedOutputName; if the stored device is absent and another opens, this is
        // false.
        storedSetUpOpened = deviceManager.getCurrentAudioDevice() != nullptr
                         && deviceManager.getCurrentAudioDeviceType() == stored->getStringAttribute ("deviceType")
                         && current.outputDeviceName == storedOutputName (*stored);
    }

    // The set-up as it stands at start, compared with the one at exit.
    setUpAtStart = setUpText (deviceManager);
}

juce::String MarloStandalonePluginHolder::setUpText (const juce::AudioDeviceManager& manager)
{
    const auto xml = manager.createStateXml();
    // Single-line text without a header lets two snapshots be compared as plain strings; no XML
    // gives an empty string.
    return xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : juce::String();
}

bool MarloStandalonePluginHolder::shouldStoreAudioDeviceState() const
{
    // Stores when nothing usable was stored, when the stored set-up opened as asked, or when the
    // set-up changed since start; otherwise the old entry stays, so the missing device is asked
    // for again at the next start.
    return storedSetUp.isEmpty() || storedSetUpOpened || setUpText (deviceManager) != setUpAtStart;
}

void MarloStandalonePluginHolder::storeAudioDeviceState()
{
    if (settings == nullptr)
        return;

    if (shouldStoreAudioDeviceState())
    {
        const auto xml = deviceManager.createStateXml();
        settings->setValue (audioSetupKey, xml.get());
    }

    // The mute choice is stored whatever the device set-up decision was.
    settings->setValue (muteInputKey, (bool) shouldMuteInput.getValue());
}

void MarloStandalonePluginHolder::restorePluginState()
{
    if (settings == nullptr || processor == nullptr)
        return;

    // When the stored text yields no block, the processor keeps the state it was created with.
    if (const auto block = StoredState::fromText (settings->getValue (filterStateKey)))
        processor->setStateInformation (block->getData(), (int) block->getSize());
}

void MarloStandalonePluginHolder::savePluginState()
{
    if (settings == nullptr || processor == nullptr)
        return;

    juce::MemoryBlock block;
    processor->getStateInformation (block);
    settings->setValue (filterStateKey, StoredState::toText (block));
}

//==================================================================================================
void MarloStandalonePluginHolder::showAudioSettingsDialog()
{
    if (processor == nullptr)
        return;

    int maxInputs = 0, maxOutputs = 0;

    // The dialog's channel limits come from the main buses' default layouts; a processor without
    // an input bus gets 0 inputs.
    if (auto* bus = processor->getBus (true, 0))
        maxInputs = juce::jmax (0, bus->getDefaultLayout().size());

    if (auto* bus = processor->getBus (false, 0))
        maxOutputs = juce::jmax (0, bus->getDefaultLayout().size());

    auto content = std::make_unique<SettingsComponent> (*this, maxInputs, maxOutputs);
    // The width of 500 is set first because setToRecommendedSize keeps the width and takes the
    // height from the selector.
    content->setSize (500, 550);
    content->setToRecommendedSize();

    juce::DialogWindow::LaunchOptions options;
    options.dialogBackgroundColour = content->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    // The dialog takes ownership of the content; release hands it over so the unique_ptr does not
    // delete it too.
    options.content.setOwned (content.release());
    options.dialogTitle = TRANS ("Audio/MIDI Settings");
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    // launchAsync returns at once; the dialog lives on after this method ends.
    options.launchAsync();
}

//==================================================================================================
juce::File MarloStandalonePluginHolder::getLastFile() const
{
    juce::File file;

    if (settings != nullptr)
    {
        const auto path = settings->getValue (lastStateFileKey);

        // Only an absolute path is used; an empty or relative one falls back to the documents
        // directory below.
        if (juce::File::isAbsolutePath (path))
            file = juce::File (path);
    }

    return file != juce::File() ? file : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

void MarloStandalonePluginHolder::setLastFile (const juce::File& file)
{
    if (settings != nullptr)
        settings->setValue (lastStateFileKey, file.getFullPathName());
}

void MarloStandalonePluginHolder::setDialogs (std::unique_ptr<StandaloneDialogs> newDialogs)
{
    // A null argument is ignored, so dialogs keeps the object it had.
    if (newDialogs != nullptr)
        dialogs = std::move (newDialogs);
}

void MarloStandalonePluginHolder::chooseStateFile (const juce::String& title, bool forSaving,
                                                   std::function<void (MarloStandalonePluginHolder&, const juce::File&)> use)
{
    // The chooser's answer can come after this holder is deleted; the weak reference lets the
    // callback notice that.
    juce::WeakReference<MarloStandalonePluginHolder> weak (this);

    dialogs->chooseFile (title, getLastFile(), forSaving, [weak, use = std::move (use)] (const juce::File& file)
    {
        auto* self = weak.get();

        // Cancelled, or answered after the holder (or its processor) went: nothing changes.
        if (self == nullptr || file == juce::File() || self->processor == nullptr)
            return;

        // The chosen file is remembered for the next chooser, for saving and loading alike, before
        // use runs.
        self->setLastFile (file);
        use (*self, file);
    });
}

void MarloStandalonePluginHolder::askUserToSaveState()
{
    // The lambda takes the holder as an argument instead of capturing this, so it only reaches a
    // holder chooseStateFile found alive with a processor.
    chooseStateFile (TRANS (StandaloneHost::saveStateChooserTitle), true, [] (MarloStandalonePluginHolder& self, const juce::File& file)
    {
        juce::MemoryBlock block;
        self.processor->getStateInformation (block);

        // A temporary file beside the target replaces it, so a failed write keeps the old file.
        if (file.isDirectory() || ! file.replaceWithData (block.getData(), block.getSize()))
            self.dialogs->showWarning (TRANS ("Error whilst saving"), TRANS ("Couldn't write to the specified file!"));
    });
}

void MarloStandalonePluginHolder::askUserToLoadState()
{
    chooseStateFile (TRANS (StandaloneHost::loadStateChooserTitle), false, [] (MarloStandalonePluginHolder& self, const juce::File& file)
    {
        juce::MemoryBlock block;

        // Only ok changes the processor's state; the other two outcomes show a warning and leave
        // the state as it was.
        switch (StoredState::readFile (file, block))
        {
            case StoredState::FileRead::ok:
                self.processor->setStateInformation (block.getData(), (int) block.getSize());
                break;

            case StoredState::FileRead::notAState:
                self.dialogs->showWarning (TRANS ("Error whilst loading"),
                                           TRANS ("The specified file is not a saved state of this instrument!"));
                break;

            case StoredState::FileRead::unreadable:
                self.dialogs->showWarning (TRANS ("Error whilst loading"), TRANS ("Couldn't read from the specified file!"));
                break;
        }
    });
}

//==================================================================================================
void MarloStandalonePluginHolder::valueChanged (juce::Value& value)
{
    // Runs on the message thread; the atomic copy is what the audio callback reads, without a
    // lock.
    muteInput.store ((bool) value.getValue());
}

void MarloStandalonePluginHolder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                                    int numInputChannels,
                                                                    float* const* outputChannelData,
                                                                    int numOutputChannels, int numSamples,
                                                                    const juce::AudioIODeviceCallbackContext& context)
{
    if (muteInput.load (std::memory_order_relaxed) && numInputChannels > 0)
    {
        // The silent buffer was sized when the device started; a device that delivers more than
        // it announced gets no input at all rather than a read past the buffer.
        if (emptyBuffer.getNumChannels() >= numInputChannels && emptyBuffer.getNumSamples() >= numSamples)
        {
            emptyBuffer.clear();
            // The player sees the same number of input channels, all silent, so the input is muted
            // rather than removed.
            inputChannelData = emptyBuffer.getArrayOfReadPointers();
        }
        else
        {
            inputChannelData = nullptr;
            numInputChannels = 0;
        }
    }

    player.audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels, outputChannelData,
                                             numOutputChannels, numSamples, context);
}

void MarloStandalonePluginHolder::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // Sized for the active input channels and the current buffer, for example 2 × 512; jmax keeps
    // a negative buffer size from reaching setSize.
    emptyBuffer.setSize (device->getActiveInputChannels().countNumberOfSetBits(),
                         juce::jmax (0, device->getCurrentBufferSizeSamples()));
    emptyBuffer.clear();

    player.audioDeviceAboutToStart (device);
    // The MIDI output is attached when the device starts and detached on stop, before the player
    // is stopped.
    player.setMidiOutput (deviceManager.getDefaultMidiOutput());
}

void MarloStandalonePluginHolder::audioDeviceStopped()
{
    player.setMidiOutput (nullptr);
    player.audioDeviceStopped();
    // A 0 × 0 buffer fails the size check above for any input, so until the next start a muted
    // input is dropped.
    emptyBuffer.setSize (0, 0);
}

//==================================================================================================
void MarloStandalonePluginHolder::CallbackMaxSizeEnforcer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    // The pointer lists are sized here, outside the audio callback, so splitting a block needs no
    // allocation.
    maximumSize = device->getCurrentBufferSizeSamples();
    inputPointers.assign ((size_t) device->getActiveInputChannels().countNumberOfSetBits(), nullptr);
    outputPointers.assign ((size_t) device->getActiveOutputChannels().countNumberOfSetBits(), nullptr);

    inner.audioDeviceAboutToStart (device);
}

void MarloStandalonePluginHolder::CallbackMaxSizeEnforcer::audioDeviceIOCallbackWithContext (
    const float* const* inputChannelData, int numInputChannels, float* const* outputChannelData,
    int numOutputChannels, int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    // The pointer lists were sized for the channels the device announced; a device that
    // delivers other channel counts gets silence instead of reads past them.
    if (numInputChannels != (int) inputPointers.size() || numOutputChannels != (int) outputPointers.size())
    {
        for (int channel = 0; channel < numOutputChannels; ++channel)
            if (outputChannelData[channel] != nullptr)
                juce::FloatVectorOperations::clear (outputChannelData[channel], juce::jmax (0, numSamples));
        return;
    }

    // A maximum of 0 or less means no known limit, and the block passes through whole.
    if (maximumSize <= 0 || numSamples <= maximumSize)
    {
        inner.audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels, outputChannelData,
                                                numOutputChannels, numSamples, context);
        return;
    }

    // With a maximum of 512 and 1200 samples, the inner callback gets 512, 512 and 176 samples,
    // each with its pointers moved on by position; the context goes unchanged to every part.
    for (int position = 0; position < numSamples;)
    {
        const int length = juce::jmin (maximumSize, numSamples - position);

        for (size_t i = 0; i < inputPointers.size(); ++i)
            inputPointers[i] = inputChannelData[i] + position;

        for (size_t i = 0; i < outputPointers.size(); ++i)
            outputPointers[i] = outputChannelData[i] + position;

        inner.audioDeviceIOCallbackWithContext (inputPointers.data(), numInputChannels, outputPointers.data(),
                                                numOutputChannels, length, context);
        position += length;
    }
}

void MarloStandalonePluginHolder::CallbackMaxSizeEnforcer::audioDeviceStopped()
{
    // Stop and error notices are passed on to the inner callback unchanged.
    inner.audioDeviceStopped();
}

void MarloStandalonePluginHolder::CallbackMaxSizeEnforcer::audioDeviceError (const juce::String& errorMessage)
{
    inner.audioDeviceError (errorMessage);
}
} // namespace marlo
