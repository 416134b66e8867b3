#include "GlobalSettings.h"

#include "platform/PlatformFolders.h"
#include "processor/SafeXml.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace marlo
{
GlobalSettings::GlobalSettings() = default;
GlobalSettings::~GlobalSettings() = default;

//==================================================================================================
namespace
{
/** The named child of a folder; an empty File when the folder is empty (getChildFile would
    give a path below the root). */
juce::File childOf (const juce::File& folder, const juce::String& name)
{
    return folder == juce::File() ? juce::File() : folder.getChildFile (name);
}
} // namespace

juce::File GlobalSettings::resolvedFolder (const juce::File& path) const
{
    if (path == juce::File())
        return {};

    auto folder = path;

    if (folder.exists() && PlatformFolders::isFollowableLink (folder))
    {
        const auto target = PlatformFolders::getFinalLinkTarget (folder);

        if (target != juce::File())
            folder = target;
    }

    // A failure shows up later, when a file in the folder cannot be written.
    if (! folder.exists())
        folder.createDirectory();

    return folder;
}

juce::File GlobalSettings::getDataFolder() const     { return resolvedFolder (childOf (PlatformFolders::getCommonDocumentsFolder(), makerName)); }
juce::File GlobalSettings::getSettingsFolder() const { return resolvedFolder (childOf (getDataFolder(), "Settings")); }
juce::File GlobalSettings::getTempFolder() const     { return resolvedFolder (childOf (getDataFolder(), "Temp")); }
juce::File GlobalSettings::getNewsFolder() const     { return resolvedFolder (childOf (getTempFolder(), "News")); }

juce::File GlobalSettings::getPresetFolder() const
{
    const auto data = getDataFolder();

    if (data == juce::File())
        return {};

    return resolvedFolder (juce::File (data.getFullPathName() + presetsFolderName + productName));
}

juce::File GlobalSettings::getMakerSettingsFile() const     { return childOf (getSettingsFolder(), makerName + ".vks"); }
juce::File GlobalSettings::getProductSettingsFile() const   { return childOf (getSettingsFolder(), productName + ".vks"); }
juce::File GlobalSettings::getMidiLearnFile() const         { return childOf (getSettingsFolder(), productName + ".vml"); }
juce::File GlobalSettings::getNewsCacheFile() const         { return childOf (getNewsFolder(), productName + ".vkn"); }

juce::String GlobalSettings::getMakerRootTag() const     { return makerName.toUpperCase() + "_GLOBAL_SETTINGS"; }
juce::String GlobalSettings::getProductRootTag() const   { return productName + "_GLOBAL_SETTINGS"; }

//==================================================================================================
std::unique_ptr<juce::XmlElement> GlobalSettings::readDocument (const juce::File& file, const juce::String& rootTag)
{
    std::unique_ptr<juce::XmlElement> parsed;

    if (file != juce::File())
    {
        if (! file.existsAsFile())
            file.create();

        parsed = readXmlFile (file);
    }

    // Keep the tag and the attributes, in ascending order of their names (case-insensitively;
    // names that differ only in case keep their order). Children are not copied.
    auto sorted = std::make_unique<juce::XmlElement> (parsed != nullptr ? parsed->getTagName() : rootTag);

    if (parsed != nullptr)
    {
        std::vector<std::pair<juce::String, juce::String>> attributes;

        for (int i = 0; i < parsed->getNumAttributes(); ++i)
            attributes.emplace_back (parsed->getAttributeName (i), parsed->getAttributeValue (i));

        std::stable_sort (attributes.begin(), attributes.end(),
                          [] (const auto& a, const auto& b) { return a.first.compareIgnoreCase (b.first) < 0; });

        for (const auto& [name, value] : attributes)
            sorted->setAttribute (name, value);
    }

    return sorted;
}

void GlobalSettings::loadMakerSettings()     { makerDocument = readDocument (getMakerSettingsFile(), getMakerRootTag()); }
void GlobalSettings::loadProductSettings()   { productDocument = readDocument (getProductSettingsFile(), getProductRootTag()); }

juce::XmlElement& GlobalSettings::makerSettings()
{
    if (makerDocument == nullptr)
        loadMakerSettings();

    return *makerDocument;
}

juce::XmlElement& GlobalSettings::productSettings()
{
    if (productDocument == nullptr)
        loadProductSettings();

    return *productDocument;
}

//==================================================================================================
bool GlobalSettings::getMakerBool (const juce::String& key, bool defaultValue)
{
    return makerSettings().getBoolAttribute (key, defaultValue);
}

void GlobalSettings::setMakerInt (const juce::String& key, int value)
{
    makerSettings().setAttribute (key, value);
}

bool GlobalSettings::saveMakerSettings()
{
    return writeXmlFileAtomically (getMakerSettingsFile(), makerSettings());
}

int GlobalSettings::getProductInt (const juce::String& key, int defaultValue)
{
    auto& document = productSettings();

    if (! document.hasAttribute (key))
        return defaultValue;

    const auto value = parseWholeNumber (document.getStringAttribute (key));

    if (! value.has_value() || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return defaultValue;

    return (int) *value;
}

double GlobalSettings::getProductDouble (const juce::String& key, double defaultValue)
{
    auto& document = productSettings();

    if (! document.hasAttribute (key))
        return defaultValue;

    return parseFiniteNumber (document.getStringAttribute (key)).value_or (defaultValue);
}

void GlobalSettings::setProductInt (const juce::String& key, int value)
{
    productSettings().setAttribute (key, value);
}

void GlobalSettings::setProductDouble (const juce::String& key, double value)
{
    productSettings().setAttribute (key, value);
}

bool GlobalSettings::saveProductSettings()
{
    return writeXmlFileAtomically (getProductSettingsFile(), productSettings());
}

//==================================================================================================
GlobalSettings::MakerSwitches GlobalSettings::readMakerSwitches()
{
    loadMakerSettings();

    const MakerSwitches defaults;
    MakerSwitches switches;
    switches.swapMouseButtons = getMakerBool (leftHandedMouseKey, defaults.swapMouseButtons);
    switches.accelerateGui = getMakerBool (accelerateGuiKey, defaults.accelerateGui);
    switches.news = getMakerBool (newsKey, defaults.news);
    return switches;
}

namespace
{
double limitedOrDefault (double value, double low, double high, double defaultValue)
{
    return std::isfinite (value) ? juce::jlimit (low, high, value) : defaultValue;
}
} // namespace

GlobalSettings::ProductPreferences GlobalSettings::readProductPreferences()
{
    loadProductSettings();

    const ProductPreferences defaults;
    ProductPreferences preferences;

    preferences.windowSize = juce::jlimit (minWindowSize, maxWindowSize, getProductDouble (windowSizeKey, defaults.windowSize));

    const int channel = getProductInt (midiChannelKey, defaults.midiChannel);
    preferences.midiChannel = (channel == -1 || (channel >= 1 && channel <= 16)) ? channel : defaults.midiChannel;

    preferences.gainBoost = getProductInt (gainBoostKey, defaults.gainBoost);
    preferences.softClip = getProductInt (softClipKey, defaults.softClip ? 1 : 0) != 0;
    preferences.brightness = juce::jlimit (-maxColourShift, maxColourShift, getProductDouble (brightnessKey, defaults.brightness));
    preferences.contrast = juce::jlimit (-maxColourShift, maxColourShift, getProductDouble (contrastKey, defaults.contrast));
    return preferences;
}

bool GlobalSettings::setProductPreference (const ProductPreferences& preferences, const juce::String& key)
{
    const ProductPreferences defaults;
    if (key == windowSizeKey)
        setProductDouble (windowSizeKey, limitedOrDefault (preferences.windowSize, minWindowSize, maxWindowSize, defaults.windowSize));
    else if (key == midiChannelKey)
        setProductInt (midiChannelKey, preferences.midiChannel);
    else if (key == gainBoostKey)
        setProductInt (gainBoostKey, preferences.gainBoost);
    else if (key == softClipKey)
        setProductInt (softClipKey, preferences.softClip ? 1 : 0);
    else if (key == brightnessKey)
        setProductDouble (brightnessKey, std::isfinite (preferences.brightness) ? preferences.brightness : defaults.brightness);
    else if (key == contrastKey)
        setProductDouble (contrastKey, std::isfinite (preferences.contrast) ? preferences.contrast : defaults.contrast);
    else
        return false;
    return true;
}

bool GlobalSettings::writeProductPreferences (const ProductPreferences& preferences)
{
    loadProductSettings();
    for (const char* key : { windowSizeKey, midiChannelKey, gainBoostKey, softClipKey, brightnessKey, contrastKey })
        setProductPreference (preferences, key);
    return saveProductSettings();
}

bool GlobalSettings::writeProductPreference (const ProductPreferences& preferences, const juce::String& key)
{
    loadProductSettings();
    return setProductPreference (preferences, key) && saveProductSettings();
}
} // namespace marlo
