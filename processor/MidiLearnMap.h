#pragma once

#include <JuceHeader.h>

#include "processor/GlobalSettings.h"

#include <array>
#include <atomic>

namespace marlo
{
/**
    Binds MIDI controller numbers (0 to 127) to the parameters of a processor, learns new
    bindings inside block processing and keeps them in the MIDI-learn file ("Brelix.vml" in the
    settings folder), which every instance of the product shares.

    A controller drives at most one parameter and a parameter follows at most one controller.
    The one table of bindings is controllerToParameter: 128 atomic entries, each -1 or a
    host-order parameter index. A parameter's controller is found in that table, so the two
    directions can never disagree, whichever thread changed a binding last.

    Threads:
    - Audio thread: handleControllerMessage, for every controller message of a block in buffer
      order. It binds through the atomic table only, never takes the lock, allocates nothing and
      writes no file: after a learn it sets the changed flag and raises "save pending".
    - Message thread: savePendingChanges (from a timer, and at destruction) writes the file;
      clearParameter, save, load, loadFile and resize take the map's lock, which also guards the
      settings object and every file write.
    - Editor (any thread): armLearning, cancelLearning, getControllerForParameter,
      takeChanged: atomic, without the lock.
    load rebinds everything from the message thread without coordination with a learn in
    progress; the processor calls it while it is constructed, before any block.
*/
class MidiLearnMap
{
public:
    /** Maps the parameter list of the processor, which must outlive the map. Reads nothing;
        the processor calls resize once its parameters exist, then loadFile. */
    explicit MidiLearnMap (juce::AudioProcessor& processorToMap);

    /** Writes a pending learn. */
    ~MidiLearnMap();

    static constexpr int numControllers = 128;

    //==============================================================================================
    // Message thread

    /** Takes the processor's present parameter count; bindings of parameters beyond it go. */
    void resize();

    /** Replaces every binding by those of the element: for each parameter in host order its
        attribute (its key, else its display name without spaces) holds the controller number.
        Negative numbers and texts that are not whole numbers are ignored, numbers above 119
        (the channel-mode controllers and beyond) leave the parameter unbound, a controller named twice goes to the later parameter. The
        tag is not compared. When any attribute was taken, the file is rewritten. */
    void load (const juce::XmlElement& element);

    /** Reads the MIDI-learn file and loads it when it exists and parses; false otherwise. A file
        that cannot be read (larger than maxXmlBytes, not valid text, not a document element of
        plain attributes, unreadable to this user) is kept aside as the settings files are
        (GlobalSettings::loadProductSettings), so that no write replaces it; while it cannot be
        moved, nothing is written. */
    bool loadFile();

    /** Sets the changed flag and writes the file now. False when it could not be written. */
    bool save();

    /** Writes the file when a learn raised "save pending" since the last write; true when there
        was nothing to write or the write succeeded. */
    bool savePendingChanges();
    bool isSavePending() const noexcept { return savePending.load(); }

    /** Unbinds the parameter and saves (also when it was not bound). A parameter that is not
        in the processor's list changes nothing. */
    void clearParameter (const juce::AudioProcessorParameter* parameter);

    /** The attribute name of a parameter in the file: its parameter ID when it is a ranged
        parameter, else its display name (at most 64 characters) without spaces. */
    static juce::String getParameterKey (const juce::AudioProcessorParameter& parameter);

    /** The file's element for the bindings as they stand. */
    std::unique_ptr<juce::XmlElement> createElement() const;

    //==============================================================================================
    // Editor

    /** Arms a parameter (a host-order index; a negative index cancels): the next controller
        message binds its controller to it. */
    void armLearning (int parameterIndex) noexcept;
    void cancelLearning() noexcept { learnTarget.store (-1); }
    int getLearnTarget() const noexcept { return learnTarget.load(); }

    /** The controller bound to a parameter, or -1. */
    int getControllerForParameter (int parameterIndex) const noexcept;
    int getControllerForParameter (const juce::AudioProcessorParameter* parameter) const noexcept;
    /** The parameter index bound to a controller, or -1. */
    int getParameterForController (int controllerNumber) const noexcept;

    /** Set by every change of the bindings once it is in place; the editor redraws the learned
        controllers and clears it. */
    bool hasChanged() const noexcept { return changed.load(); }
    void clearChanged() noexcept { changed.store (false); }
    /** Reads and clears the changed flag in one step. */
    bool takeChanged() noexcept { return changed.exchange (false); }

    //==============================================================================================
    // Audio thread

    /** One controller message: when a parameter is armed, binds the controller to it (a number
        outside 0..127 unbinds the parameter) and disarms, unless the editor re-armed meanwhile;
        then a bound controller sets its parameter to value / 127, limited to 0..1, with
        setValueNotifyingHost and without a change gesture, unless that leaves the parameter's
        value as it is (the same number again, a switch or a menu that stays where it was): then
        nothing happens, and the host hears of nothing.

        The channel-mode controllers 120 to 127 (all sound off, reset, all notes off, ...) are
        neither learned nor followed: hosts send them on every channel when the transport stops.
        An armed parameter stays armed for the next controller. */
    void handleControllerMessage (int controllerNumber, int controllerValue) noexcept;

    /** The first of the channel-mode controllers, which are never bound. */
    static constexpr int firstChannelModeController = 120;

    /** Whether a controller number can drive a parameter: 0 to 119. */
    static bool isLearnable (int number) noexcept { return number >= 0 && number < firstChannelModeController; }

private:
    static bool isController (int number) noexcept { return number >= 0 && number < numControllers; }
    const juce::Array<juce::AudioProcessorParameter*>& parameters() const noexcept { return processor.getParameters(); }
    int indexOf (const juce::AudioProcessorParameter* parameter) const noexcept;

    void bind (int parameterIndex, int controllerNumber) noexcept;
    void unbindParameter (int parameterIndex) noexcept;
    bool writeFile();
    /** The file's element with the attributes that load looks at, keeping an unusable file
        aside; nullptr when there is none. */
    std::unique_ptr<juce::XmlElement> readFile();

    juce::AudioProcessor& processor;

    GlobalSettings settings;
    juce::CriticalSection lock;
    bool fileReplaceable = true;    ///< false while a file that cannot be read could not be moved aside

    std::array<std::atomic<int>, numControllers> controllerToParameter;
    std::atomic<int> numParameters { 0 };
    std::atomic<int> learnTarget { -1 };
    std::atomic<bool> changed { false };
    std::atomic<bool> savePending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearnMap)
};
} // namespace marlo
