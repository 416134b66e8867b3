#pragma once

#include <JuceHeader.h>

#include "ArpeggiatorHandOver.h"
#include "BlockMidi.h"
#include "BrelixParameterTable.h"
#include "MarloParameterBool.h"
#include "MarloParameterChoice.h"
#include "MarloParameterFloat.h"
#include "MarloProcessor.h"
#include "MidiLearnMap.h"
#include "TextClipboard.h"
#include "Vst3InterfaceGuard.h"
#include "editor/PluginNotifications.h"
#include "engine/effects/EchoEffect.h"
#include "engine/effects/FlangerEffect.h"
#include "engine/effects/FoldEffect.h"
#include "engine/effects/SpringReverbEffect.h"
#include "engine/voice/VoiceEngine.h"
#include "widgets/MarloLookAndFeel.h"
#include "widgets/SharedData.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

/**
    The instrument's audio processor: one per plug-in instance or standalone program.

    It owns the 69 host parameters (through the framework's parameter list, in host order), the
    voice engine and the four effects by value, the MIDI-learn map, the news fetcher, the
    look-and-feel, a share of the process-wide image store and the on-screen keyboard's state.

    Parameters reach the audio path only through the parameters-changed flag and the parameter
    bridge, which runs at the start of the next block; the arpeggiator's six switches are also
    handed to the audio thread through a lock-free queue, in order, and written into the engine
    just before the bridge.
*/
class BrelixProcessor : public MarloProcessor,
                        public juce::VST3ClientExtensions
{
public:
    BrelixProcessor();
    ~BrelixProcessor() override;

    //==============================================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    /** Takes the state's "ParameterLock" text only when it is at most maxLockListLength
        characters long (a longer one counts as empty); its "Preset" path as
        setCurrentPresetPath does. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The longest lock list that a state load keeps: far more than the names of every
        parameter. A save writes a character beyond ASCII as a numeric entity of up to ten bytes,
        so a state with the lock list and the preset path at their longest, of any characters,
        stays within the state reader's limit: a state that was taken is saved so that it is
        taken again. */
    static constexpr int maxLockListLength = 32768;

    /** The VST3 wrapper asks here first for its component's interfaces (see Vst3InterfaceGuard). */
    std::int32_t queryIAudioProcessor (const Steinberg::TUID iid, void** obj) override { return vst3Interfaces.query (*this, iid, obj); }

    //==============================================================================================
    // State, presets and the clipboard: one settings element in three places.

    /** The tag of the settings element. */
    static constexpr const char* stateTag = "Brelix_SETTINGS";
    /** A preset file is loaded only when this occurs within its first 4096 bytes. */
    static constexpr const char* presetLoadMarker = "Brelix_SETTING";
    /** A preset file just written must hold this within its first 4096 bytes. */
    static constexpr const char* presetSaveMarker = "Brelix";
    /** What savePresetFile reports when the file could not be written. */
    static constexpr const char* presetSaveError = "The preset could not be saved.";

    /** A new settings element with every parameter, the version and the effect order. */
    std::unique_ptr<juce::XmlElement> createStateXml();
    /** Applies a settings element; as a preset it leaves Bypass and the locked parameters alone. */
    void applyStateXml (const juce::XmlElement* element, bool asPreset);
    /** Writes a preset file; an empty text on success, else the error text. */
    juce::String savePresetFile (const juce::File& file);
    /** Loads a preset file (the path becomes the current preset path even when it fails). */
    void loadPresetFile (const juce::String& path);
    /** Loads "Init.vkp" from the preset folder and makes its values the defaults. */
    void loadInitPreset();
    void copyStateToClipboard();
    void pasteStateFromClipboard();

    /** Raised by every restore of the host state, paste and preset load: the editor compares it
        to see that the parameters, locks, page and effect order changed from outside. */
    juce::uint32 getStateGeneration() const noexcept { return stateGeneration.load(); }

    //==============================================================================================
    // The product settings file.
    void loadGlobalSettings();
    /** Writes every product setting from this instance's memory. */
    bool saveGlobalSettings();
    /** Writes one product setting (a key of GlobalSettings, e.g. windowSizeKey) from this
        instance's memory, keeping every other key as the file holds it, so values that another
        instance saved meanwhile survive; settings of this instance whose save failed before are
        written with it (see GlobalSettings). */
    bool saveProductSetting (const char* key);

    //==============================================================================================
    /** The change callback of every parameter. */
    void onParameterChanged (const juce::String& name, float value);

    /** The parameter at a host-order index, or nullptr. */
    juce::RangedAudioParameter* getParameterAt (int index) const noexcept;
    marlo::MarloParameterFloat* floatParameter (BrelixParameter::Index index) const noexcept;
    marlo::MarloParameterBool* boolParameter (BrelixParameter::Index index) const noexcept;
    marlo::MarloParameterChoice* choiceParameter (BrelixParameter::Index index) const noexcept;

    /** The index of the synced division for an LFO Speed or Arpeggiator Rate value (0..23), as
        their texts and the engine read it. */
    static int syncedRateIndexFor (float rate) noexcept;

    /** Copies every parameter's state into the engine and the effects (the parameter bridge). */
    void updateEngineParameters();
    /** A host parameter's value as its engine parameter takes it, by the table's curve. */
    float engineValue (BrelixParameter::Index parameter, BrelixParameter::EngineCurve curve);

    //==============================================================================================
    /** The page the editor shows (0 keys, 1 arpeggiator, 2 effects); saved with the host state. */
    std::atomic<int> page { 0 };
    std::array<bool, 4> rememberedEffectSwitches { false, false, false, false };

    marlo::VoiceEngine engine;
    marlo::FoldEffect fold;
    marlo::EchoEffect echo;
    marlo::SpringReverbEffect spring;
    marlo::FlangerEffect flanger;

    /** The effect in each slot of the chain (0 echo, 1 fold, 2 flanger, 3 spring).

        The order the user set is one atomic word, one byte per slot (slot 0 in the lowest byte),
        so the four slots always change together: each block loads the word once into workOrder
        and runs that order, whatever the editor writes meanwhile. Write it through
        setEffectOrder, which takes only a permutation of 0..3. */
    struct ModuleOrder
    {
        using Order = std::array<int, 4>;

        static constexpr std::uint32_t pack (const Order& order) noexcept
        {
            std::uint32_t word = 0;
            for (size_t slot = 0; slot < 4; ++slot)
                word |= ((std::uint32_t) order[slot] & 0xffu) << (8 * slot);
            return word;
        }

        static constexpr Order unpack (std::uint32_t word) noexcept
        {
            return { (int) (word & 0xffu), (int) ((word >> 8) & 0xffu),
                     (int) ((word >> 16) & 0xffu), (int) ((word >> 24) & 0xffu) };
        }

        /** True when the order names each of the four effects exactly once. */
        static bool isPermutation (const Order& order) noexcept;

        std::atomic<std::uint32_t> storedOrder { pack ({ 0, 1, 2, 3 }) };
        Order workOrder { 0, 1, 2, 3 };
    };
    ModuleOrder moduleOrder;

    /** The order the user set, one effect number per slot. Any thread. */
    ModuleOrder::Order getEffectOrder() const noexcept { return ModuleOrder::unpack (moduleOrder.storedOrder.load()); }
    /** Stores a new order in one step; anything but a permutation of 0..3 is refused (false) and
        leaves the order as it was. Any thread; the next block runs it. */
    bool setEffectOrder (const ModuleOrder::Order& order) noexcept;

    /** The effect behind each effect number (0 echo, 1 fold, 2 flanger, 3 spring); tests put
        spies here. */
    std::array<marlo::AudioEffect*, 4> effectSlots { &echo, &fold, &flanger, &spring };

    marlo::MidiLearnMap midiLearn { *this };
    marlo::PluginNotifications notifications { JucePlugin_Name };
    std::unique_ptr<marlo::MarloLookAndFeel> lookAndFeel;
    std::shared_ptr<SharedData> sharedData;
    juce::MidiKeyboardState keyboardState;

    /** Read from and written back to the product settings; nothing else uses it. */
    int gainBoost = 0;
    TextClipboard clipboard;

private:
    void createParameters();
    void applyHandedOverValues();
    void applyHostPosition();
    void renderChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int length);
    void letGoWithoutRendering (const juce::MidiBuffer& midi, int numSamples, int channel);
    int midiChannelTaken() const noexcept;
    void runEffectChain (float* left, float* right, int numSamples) noexcept;
    void writeAllArpeggiatorValues();
    void writeArpeggiatorValue (int engineIndex, float value);
    void updateEchoDelayTarget();
    marlo::GlobalSettings::ProductPreferences currentProductPreferences() const;

    /** Writes the MIDI-learn file soon after the audio thread learned a controller. */
    struct LearnFileWriter : juce::Timer
    {
        explicit LearnFileWriter (marlo::MidiLearnMap& m) : map (m) {}
        void timerCallback() override { map.savePendingChanges(); }
        marlo::MidiLearnMap& map;
    };
    LearnFileWriter learnFileWriter { midiLearn };

    std::array<juce::RangedAudioParameter*, BrelixParameter::count> parameterPointers {};
    marlo::Vst3InterfaceGuard vst3Interfaces;
    ArpeggiatorHandOver arpeggiatorHandOver;
    std::atomic<juce::uint32> stateGeneration { 0 };

    // Block processing reads the host's MIDI through room reserved ahead, and never changes it
    // before it empties it.
    BlockMidi blockMidi;

    // Loads of a state under way (applyStateXml); blocks stay silent meanwhile.
    std::atomic<int> stateLoadsInProgress { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrelixProcessor)
};
