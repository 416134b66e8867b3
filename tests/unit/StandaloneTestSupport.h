#pragma once

// Helpers of the standalone program's tests: state texts with a known parameter value, and
// properties files written and read back as the program keeps them.

#include "processor/BrelixProcessor.h"
#include "processor/SafeXml.h"
#include "standalone/StoredState.h"

#include <limits>

namespace testing_support
{
/** The "filterState" text of a processor whose Glide is at value. */
inline juce::String stateTextWithGlide (float value)
{
    BrelixProcessor source;
    source.getParameterAt (BrelixParameter::Glide)->setValueNotifyingHost (value);
    juce::MemoryBlock block;
    source.getStateInformation (block);
    return marlo::StoredState::toText (block);
}

/** Glide's default value. */
inline float defaultGlide()
{
    static const float value = BrelixProcessor().getParameterAt (BrelixParameter::Glide)->getValue();
    return value;
}

/** The text of a properties file holding these values, as the framework writes one. */
inline juce::String propertiesText (const juce::StringPairArray& values)
{
    juce::XmlElement document ("PROPERTIES");
    for (const auto& key : values.getAllKeys())
    {
        auto* value = document.createNewChildElement ("VALUE");
        value->setAttribute ("name", key);
        value->setAttribute ("val", values[key]);
    }
    return marlo::toXmlFileText (document);
}

/** The keys of a properties file in their order (none when it does not read). */
inline juce::StringArray keysOf (const juce::File& settingsFile)
{
    juce::StringArray keys;
    if (const auto document = marlo::readXmlDocumentTreeFile (settingsFile))
        for (auto* value : document->getChildWithTagNameIterator ("VALUE"))
            keys.add (value->getStringAttribute ("name"));
    return keys;
}

/** The Glide value of the state stored in a properties file; NaN when it holds no readable one. */
inline float storedGlide (const juce::File& settingsFile)
{
    const auto document = marlo::readXmlDocumentTreeFile (settingsFile);
    if (document == nullptr)
        return std::numeric_limits<float>::quiet_NaN();

    for (auto* value : document->getChildWithTagNameIterator ("VALUE"))
    {
        if (value->getStringAttribute ("name") != "filterState")
            continue;

        const auto block = marlo::StoredState::fromText (value->getStringAttribute ("val"));
        if (! block.has_value() || ! marlo::StoredState::isInstrumentState (*block))
            break;

        BrelixProcessor target;
        target.getParameterAt (BrelixParameter::Glide)->setValueNotifyingHost (0.123f);
        target.setStateInformation (block->getData(), (int) block->getSize());
        return target.getParameterAt (BrelixParameter::Glide)->getValue();
    }

    return std::numeric_limits<float>::quiet_NaN();
}

/** Damaged properties files: texts that are not what the program wrote, or values that are no
    state; movedAside tells whether the file itself must be moved aside. */
struct DamagedSettings
{
    const char* name;
    juce::String text;
    bool movedAside;
};

inline std::vector<DamagedSettings> damagedSettingsFiles()
{
    const auto withState = [] (const juce::String& state)
    {
        juce::StringPairArray values;
        values.set ("filterState", state);
        return propertiesText (values);
    };

    const auto whole = withState (stateTextWithGlide (0.4f));

    // A device set-up stored as the framework stores a value that holds XML: as elements.
    juce::XmlElement withSetUp ("PROPERTIES");
    auto* setUpValue = withSetUp.createNewChildElement ("VALUE");
    setUpValue->setAttribute ("name", "audioSetup");
    auto* setUp = setUpValue->createNewChildElement ("DEVICESETUP");
    setUp->setAttribute ("deviceType", "Recorder");
    setUp->createNewChildElement ("MIDIINPUT")->setAttribute ("name", "Keys");

    return {
        { "empty-state", withState (""), false },
        { "text-state", withState ("abc"), false },
        { "negative-count", withState ("-5.AB"), false },
        { "huge-count", withState ("99999999999.AB"), false },
        { "truncated", whole.substring (0, whole.length() / 2), true },
        { "deep", "<?xml version=\"1.0\"?>\n<PROPERTIES>" + juce::String::repeatedString ("<VALUE>", 50000), true },
        { "doctype", "<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES [<!ENTITY big \"" + juce::String::repeatedString ("x", 1000)
                         + "\">]>\n<PROPERTIES><VALUE name=\"filterState\" val=\"&big;&big;\"/></PROPERTIES>", true },
        { "deep-digit-names", "<PROPERTIES><VALUE name=\"other\">" + juce::String::repeatedString ("<1>", 50000), true },
        { "instruction-and-text", "<PROPERTIES><VALUE name=\"other\"><?p?>text</VALUE></PROPERTIES>", true },
        // A value the framework would parse again, without limits, when it saves the file.
        { "deep-value", "<PROPERTIES><VALUE name=\"other\" val=\"" + juce::String::repeatedString ("&lt;a&gt;", 50000)
                            + "\"/></PROPERTIES>", true },
        { "deep-value-of-digit-names", "<PROPERTIES><VALUE name=\"other\" val=\"" + juce::String::repeatedString ("&lt;1&gt;", 50000)
                            + "\"/></PROPERTIES>", true },
        { "device-set-up", marlo::toXmlFileText (withSetUp), false },
    };
}
} // namespace testing_support
