/*
 * Keeps a table of 128 atomic entries that maps controllers to parameters, and moves bindings
 * between it, the audio thread and the MIDI-learn file. The audio thread's handleControllerMessage
 * learns through bind and unbindParameter, which touch only the atomics, and raises savePending.
 * savePendingChanges or save later turns the table into an element with createElement and writes
 * it through writeFile. loadFile reads the file through readFile, which filters it to the
 * attributes load looks for, and load rebinds from it and rewrites the file. resize must run
 * first, because load, createElement and the audio path only consider indices below numParameters.
 */
#include "MidiLearnMap.h"

#include "processor/AttributeDocument.h"
#include "processor/SafeXml.h"

#include <unordered_set>
#include <vector>

namespace marlo
{
MidiLearnMap::MidiLearnMap (juce::AudioProcessor& processorToMap)
    : processor (processorToMap)
{
    // Stores -1 explicitly so that every entry starts unbound, whatever default construction of
    // the atomics gives.
    for (auto& entry : controllerToParameter)
        entry.store (-1);
}

MidiLearnMap::~MidiLearnMap()
{
    // A learn raised since the last write is written before the map goes.
    savePendingChanges();
}

int MidiLearnMap::indexOf (const juce::AudioProcessorParameter* parameter) const noexcept
{
    // Returns -1 for null or for a parameter not in the processor's list.
    return parameter != nullptr ? parameters().indexOf (const_cast<juce::AudioProcessorParameter*> (parameter)) : -1;
}

//==================================================================================================
// Every binding change goes through these two. A parameter is taken out of every other
// controller's entry before it is stored in its new one, so it never follows two controllers;
// storing it takes the controller from whichever parameter had it.

void MidiLearnMap::bind (int parameterIndex, int controllerNumber) noexcept
{
    for (int other = 0; other < numControllers; ++other)
    {
        if (other != controllerNumber)
        {
            int expected = parameterIndex;
            // Compare-exchange clears an entry only while it still holds this parameter, so an
            // entry that was changed meanwhile is left alone. Example: parameter 5 on controller
            // 7, learning controller 9: entry 7 goes from 5 to -1.
            controllerToParameter[(size_t) other].compare_exchange_strong (expected, -1);
        }
    }

    // This overwrites whichever parameter the controller drove before, and that parameter becomes
    // unbound.
    controllerToParameter[(size_t) controllerNumber].store (parameterIndex);
}

void MidiLearnMap::unbindParameter (int parameterIndex) noexcept
{
    for (auto& entry : controllerToParameter)
    {
        int expected = parameterIndex;
        entry.compare_exchange_strong (expected, -1);
    }
}

//==================================================================================================
namespace
{
/** Whether setting a parameter to a value would leave the value it reports as it is: a ranged
    parameter compares both as its range snaps them (a switch's on or off, a menu's entry). */
bool leavesValueAsItIs (const juce::AudioProcessorParameter& parameter, float value) noexcept
{
    if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&parameter))
    {
        const auto& range = ranged->getNormalisableRange();
        // Example with a two-entry menu (0..1, interval 1): 0.3 and 0.4 both snap to 0, so the new
        // value counts as unchanged.
        auto legal = [&range] (float v) { return range.convertTo0to1 (range.snapToLegalValue (range.convertFrom0to1 (v))); };
        return legal (parameter.getValue()) == legal (value);
    }

    // A parameter without a range is compared exactly.
    return parameter.getValue() == value;
}
} // namespace

void MidiLearnMap::handleControllerMessage (int controllerNumber, int controllerValue) noexcept
{
    // Neither learned nor followed; an armed parameter waits for the next controller.
    if (controllerNumber >= firstChannelModeController && controllerNumber < numControllers)
        return;

    // The target is read once so that the range check and the later compare-exchange refer to the
    // same value.
    const int target = learnTarget.load();

    if (target >= 0)
    {
        // A target beyond the known count is not bound, but it is still disarmed below.
        if (target < numParameters.load())
        {
            if (isLearnable (controllerNumber))
                bind (target, controllerNumber);
            else
                unbindParameter (target);

            // The flags are raised only after the table holds the new binding.
            changed.store (true);
            savePending.store (true);
        }

        // The editor may have armed another parameter meanwhile; that one stays armed.
        int expected = target;
        learnTarget.compare_exchange_strong (expected, -1);
    }

    // After a learn, the same message goes on to drive the freshly bound parameter. Numbers
    // outside 0..127 stop here.
    if (! isController (controllerNumber))
        return;

    const int index = controllerToParameter[(size_t) controllerNumber].load();
    const auto& list = parameters();

    // The index is checked against both counts because numParameters changes only in resize.
    if (index >= 0 && index < numParameters.load() && index < list.size())
    {
        auto& parameter = *list.getUnchecked (index);
        // Example: 64 gives about 0.504, and 127 gives 1.0.
        const float value = juce::jlimit (0.0f, 1.0f, (float) controllerValue / 127.0f);
        if (! leavesValueAsItIs (parameter, value))
            parameter.setValueNotifyingHost (value);
    }
}

//==================================================================================================
void MidiLearnMap::armLearning (int parameterIndex) noexcept
{
    // Any negative index is stored as -1.
    learnTarget.store (parameterIndex >= 0 ? parameterIndex : -1);
}

int MidiLearnMap::getControllerForParameter (int parameterIndex) const noexcept
{
    if (parameterIndex < 0)
        return -1;

    // This returns the first controller found, scanning from 0.
    for (int c = 0; c < numControllers; ++c)
        if (controllerToParameter[(size_t) c].load() == parameterIndex)
            return c;

    return -1;
}

int MidiLearnMap::getControllerForParameter (const juce::AudioProcessorParameter* parameter) const noexcept
{
    return getControllerForParameter (indexOf (parameter));
}

int MidiLearnMap::getParameterForController (int controllerNumber) const noexcept
{
    return isController (controllerNumber) ? controllerToParameter[(size_t) controllerNumber].load() : -1;
}

//==================================================================================================
juce::String MidiLearnMap::getParameterKey (const juce::AudioProcessorParameter& parameter)
{
    if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&parameter))
        return ranged->getParameterID();

    // Display names are cut to 64 characters and spaces are removed.
    return parameter.getName (64).removeCharacters (" ");
}

std::unique_ptr<juce::XmlElement> MidiLearnMap::createElement() const
{
    auto element = std::make_unique<juce::XmlElement> (settings.getProductName() + "_MidiLearn");
    const auto& list = parameters();
    const int count = juce::jmin (numParameters.load(), list.size());

    // One look at the table, so that the file describes one moment.
    std::vector<int> controllerOf ((size_t) juce::jmax (0, count), -1);

    for (int c = 0; c < numControllers; ++c)
    {
        const int index = controllerToParameter[(size_t) c].load();

        // Only the first controller found is kept for a parameter, so each attribute names one
        // controller.
        if (index >= 0 && index < count && controllerOf[(size_t) index] < 0)
            controllerOf[(size_t) index] = c;
    }

    for (int i = 0; i < count; ++i)
    {
        if (controllerOf[(size_t) i] < 0)
            continue;

        const auto key = getParameterKey (*list.getUnchecked (i));

        // A name that is no XML name would make the whole file unreadable.
        if (juce::XmlElement::isValidXmlName (key))
            element->setAttribute (key, controllerOf[(size_t) i]);
    }

    return element;
}

bool MidiLearnMap::writeFile()
{
    // save and savePendingChanges call this while already holding the lock; juce::CriticalSection
    // is re-entrant.
    const juce::ScopedLock sl (lock);

    // A file that could not be read is kept aside before anything is written in its place.
    if (! fileReplaceable)
        readFile();

    // Nothing is written while fileReplaceable is still false, and the result is then false.
    return fileReplaceable && writeXmlFileAtomically (settings.getMidiLearnFile(), *createElement());
}

bool MidiLearnMap::save()
{
    const juce::ScopedLock sl (lock);
    changed.store (true);
    // The flag is cleared before writing, so a learn arriving during the write raises it again.
    savePending.store (false);
    return writeFile();
}

bool MidiLearnMap::savePendingChanges()
{
    // A fast check without the lock; the exchange under the lock makes sure that only one caller
    // writes for a given learn.
    if (! savePending.load())
        return true;

    const juce::ScopedLock sl (lock);

    if (! savePending.exchange (false))
        return true;

    return writeFile();
}

//==================================================================================================
void MidiLearnMap::resize()
{
    const juce::ScopedLock sl (lock);
    const int count = parameters().size();
    // The count is published before pruning, so the audio thread ignores stale indices at once.
    numParameters.store (count);

    for (auto& entry : controllerToParameter)
    {
        int index = entry.load();

        if (index >= count)
            entry.compare_exchange_strong (index, -1);
    }
}

void MidiLearnMap::load (const juce::XmlElement& element)
{
    const juce::ScopedLock sl (lock);

    // Everything is cleared first, so a parameter without a usable attribute ends unbound.
    for (auto& entry : controllerToParameter)
        entry.store (-1);

    const auto& list = parameters();
    const int count = juce::jmin (numParameters.load(), list.size());
    bool anyTaken = false;

    for (int i = 0; i < count; ++i)
    {
        const auto& parameter = *list.getUnchecked (i);
        auto name = getParameterKey (parameter);

        if (! element.hasAttribute (name))
        {
            // This fallback lets files keyed by display names still load.
            name = parameter.getName (64).removeCharacters (" ");

            if (! element.hasAttribute (name))
                continue;
        }

        const auto controller = parseWholeNumber (element.getStringAttribute (name));

        if (! controller.has_value() || *controller < 0)
            continue;

        anyTaken = true;
        // Unbinding first means that a number of 120 or more leaves the parameter unbound. A later
        // parameter naming the same controller takes it, because bind overwrites the entry.
        unbindParameter (i);

        if (*controller < firstChannelModeController)
            bind (i, (int) *controller);
    }

    // The file is rewritten in the current key form, including when the load came from the file
    // itself.
    if (anyTaken)
        save();
}

std::unique_ptr<juce::XmlElement> MidiLearnMap::readFile()
{
    auto kept = readKeepingUnusableAside (settings.getMidiLearnFile(), maxXmlBytes, false,
                                          [] (const AttributeDocument&) { return true; });
    fileReplaceable = kept.canBeReplaced;

    if (! kept.document.has_value())
        return {};

    // Only the attributes that load looks at, by the names it looks for.
    std::unordered_set<juce::String> names;
    for (auto* parameter : parameters())
    {
        names.insert (getParameterKey (*parameter));
        names.insert (parameter->getName (64).removeCharacters (" "));
    }

    auto element = std::make_unique<juce::XmlElement> (kept.document->getTag());
    for (const auto& attribute : kept.document->getAttributes())
        if (names.count (attribute.name) != 0)
            element->setAttribute (attribute.name, attribute.value);

    return element;
}

bool MidiLearnMap::loadFile()
{
    const juce::ScopedLock sl (lock);
    auto element = readFile();

    if (element == nullptr)
        return false;

    load (*element);
    return true;
}

void MidiLearnMap::clearParameter (const juce::AudioProcessorParameter* parameter)
{
    const juce::ScopedLock sl (lock);
    const int index = indexOf (parameter);

    // A parameter that is not in the list triggers no save.
    if (index < 0)
        return;

    unbindParameter (index);
    save();
}
} // namespace marlo
