#include "GlobalSettings.h"

#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"
#include "processor/SafeXml.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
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

/** A value text as an int: a whole number within an int's range, else nothing. */
std::optional<int> intOf (const juce::String& text)
{
    const auto value = parseWholeNumber (text);

    if (! value.has_value() || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return {};

    return (int) *value;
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
namespace
{
enum class SettingsFileState
{
    readable,   ///< parsed, or empty (as a new file is)
    unreadable, ///< a file with content that is too large, not valid text or does not parse
    elsewhere   ///< nothing to read: no file, or a folder, pipe or device in its place
};

/**
    An element with these attributes in this order; of a name that comes more than once, the
    first (as the parser's readers see it). Setting attributes one by one walks the element's
    list each time, which costs time in the square of their number; the parser appends them, so
    the element is parsed from a text that holds them.
*/
std::unique_ptr<juce::XmlElement> elementWithAttributes (const juce::String& tag,
                                                         const std::vector<std::pair<juce::String, juce::String>>& attributes)
{
    juce::MemoryOutputStream text;
    text << "<" << tag;

    // The order is case-insensitive, so a repeated name lies among the names equal to it but
    // for case: only those are compared.
    for (size_t i = 0, group = 0; i < attributes.size(); ++i)
    {
        const auto& [name, value] = attributes[i];
        if (attributes[group].first.compareIgnoreCase (name) != 0)
            group = i;

        bool repeated = false;
        for (size_t k = group; k < i && ! repeated; ++k)
            repeated = attributes[k].first == name;

        if (! repeated)
            text << " " << name << "=\"" << value.replace ("&", "&amp;").replace ("\"", "&quot;").replace ("<", "&lt;") << "\"";
    }

    text << "/>";
    auto element = juce::XmlDocument (text.toString()).getDocumentElement (true);
    return element != nullptr ? std::move (element) : std::make_unique<juce::XmlElement> (tag);
}

SettingsFileState readSettingsFile (const juce::File& file, std::unique_ptr<juce::XmlElement>& parsed)
{
    parsed.reset();
    juce::MemoryBlock bytes;

    switch (PlatformFiles::readRegularFile (file, GlobalSettings::maxSettingsFileBytes, bytes))
    {
        case PlatformFiles::ReadResult::ok:
            if (bytes.isEmpty())
                return SettingsFileState::readable;
            parsed = parseXmlFileBytes (bytes);
            return parsed != nullptr ? SettingsFileState::readable : SettingsFileState::unreadable;

        case PlatformFiles::ReadResult::tooLarge:
        case PlatformFiles::ReadResult::failed:
            return SettingsFileState::unreadable;

        case PlatformFiles::ReadResult::missing:
            // A regular file that cannot be opened (its permissions) cannot be read either.
            return file.existsAsFile() ? SettingsFileState::unreadable : SettingsFileState::elsewhere;

        case PlatformFiles::ReadResult::notRegular:
            break;
    }

    return SettingsFileState::elsewhere;
}
} // namespace

std::unique_ptr<juce::XmlElement> GlobalSettings::readDocument (const juce::File& file, const juce::String& rootTag, bool& writable)
{
    std::unique_ptr<juce::XmlElement> parsed;
    writable = true;

    if (file != juce::File())
    {
        // Created only where nothing is: a link in the file's place (even a dangling one) is
        // never followed to make a file wherever it points. A save replaces it.
        PlatformFiles::createEmptyFileIfAbsent (file);

        // A file that cannot be read is moved aside before anything writes its place; when it
        // cannot be moved, nothing is saved over it. (Asked again just before the move: another
        // instance may have moved it and written a new one meanwhile.)
        if (readSettingsFile (file, parsed) == SettingsFileState::unreadable)
        {
            std::unique_ptr<juce::XmlElement> again;
            if (readSettingsFile (file, again) == SettingsFileState::unreadable)
            {
                writable = file.moveFileTo (movedAsideFileFor (file));
                PlatformFiles::createEmptyFileIfAbsent (file);
            }
            else
            {
                parsed = std::move (again);
            }
        }
    }

    if (parsed == nullptr)
        return std::make_unique<juce::XmlElement> (rootTag);

    const auto tag = parsed->getTagName();

    // The attributes are taken off the front of the parsed element one by one, which costs the
    // same for each (reading or removing one by index or by name walks the element's list).
    // Every one is kept, so that what other products and versions wrote is written back.
    std::vector<std::pair<juce::String, juce::String>> kept;

    for (;;)
    {
        const juce::String name = parsed->getAttributeName (0);

        if (name.isEmpty())
            break;

        kept.emplace_back (name, parsed->getAttributeValue (0));
        parsed->removeAttribute (juce::Identifier (name));
    }

    // Ascending order of the names (case-insensitively; names that differ only in case keep
    // their order). Children are not copied.
    std::stable_sort (kept.begin(), kept.end(), [] (const auto& a, const auto& b) { return a.first.compareIgnoreCase (b.first) < 0; });

    return elementWithAttributes (tag, kept);
}

void GlobalSettings::loadMakerSettings()
{
    makerDocument = readDocument (getMakerSettingsFile(), getMakerRootTag(), makerWritable);
}

void GlobalSettings::loadProductSettings()
{
    productDocument = readDocument (getProductSettingsFile(), getProductRootTag(), productWritable);
}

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

bool GlobalSettings::saveDocument (const juce::File& file, const juce::XmlElement& document, bool writable)
{
    // A text that the reader would refuse is not written: the file it would replace stays.
    const auto text = toXmlFileText (document);
    return writable && (juce::int64) text.getNumBytesAsUTF8() <= maxSettingsFileBytes && writeTextFileAtomically (file, text);
}

bool GlobalSettings::saveMakerSettings()
{
    auto& document = makerSettings();
    return saveDocument (getMakerSettingsFile(), document, makerWritable);
}

int GlobalSettings::getProductInt (const juce::String& key, int defaultValue)
{
    auto& document = productSettings();

    if (! document.hasAttribute (key))
        return defaultValue;

    return intOf (document.getStringAttribute (key)).value_or (defaultValue);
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
    auto& document = productSettings();
    return saveDocument (getProductSettingsFile(), document, productWritable);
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

bool GlobalSettings::holdsUnreadableProductValue (const juce::String& key)
{
    auto& document = productSettings();

    if (! document.hasAttribute (key))
        return false;

    const auto text = document.getStringAttribute (key);

    if (key == windowSizeKey || key == brightnessKey || key == contrastKey)
        return ! parseFiniteNumber (text).has_value();

    return ! intOf (text).has_value();
}

bool GlobalSettings::setProductPreference (const ProductPreferences& preferences, const juce::String& key)
{
    const ProductPreferences defaults;

    // A text that this product cannot read gives the default; written back while the value
    // still is that default, it stays as it was (it may mean something to another reader).
    const auto setDouble = [this, &key] (double value, double defaultValue)
    {
        if (! (value == defaultValue && holdsUnreadableProductValue (key)))
            setProductDouble (key, value);
    };
    const auto setInt = [this, &key] (int value, int defaultValue)
    {
        if (! (value == defaultValue && holdsUnreadableProductValue (key)))
            setProductInt (key, value);
    };

    if (key == windowSizeKey)
        setDouble (limitedOrDefault (preferences.windowSize, minWindowSize, maxWindowSize, defaults.windowSize), defaults.windowSize);
    else if (key == midiChannelKey)
        setInt (preferences.midiChannel, defaults.midiChannel);
    else if (key == gainBoostKey)
        setInt (preferences.gainBoost, defaults.gainBoost);
    else if (key == softClipKey)
        setInt (preferences.softClip ? 1 : 0, defaults.softClip ? 1 : 0);
    else if (key == brightnessKey)
        setDouble (std::isfinite (preferences.brightness) ? preferences.brightness : defaults.brightness, defaults.brightness);
    else if (key == contrastKey)
        setDouble (std::isfinite (preferences.contrast) ? preferences.contrast : defaults.contrast, defaults.contrast);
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
