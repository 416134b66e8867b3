/*
 * Finds the maker's data folders and settings files, and loads, changes and saves two attribute
 * documents, one shared by the maker's products and one for this product. Each Settings pairs a
 * document that is loaded on first use with a writable flag, the pairs set since the last
 * successful save, and the keys that this product writes. load reads the file and sets the unsaved
 * pairs again, set changes the document and records the pair, and save writes the whole document
 * and clears the pairs only when the write succeeds. The preference readers and writers reload the
 * file first, so values that other instances saved are seen and kept.
 */
#include "GlobalSettings.h"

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
    // Each folder getter passes an empty result on to the next, so a missing base folder empties
    // the whole chain: data, then settings, temp and news, then every file built on them.
    return folder == juce::File() ? juce::File() : folder.getChildFile (name);
}

/** A value text as an int: a whole number within an int's range, else nothing. */
std::optional<int> intOf (const juce::String& text)
{
    // The range test runs on the parsed value before the cast, so a text beyond an int's range
    // gives nothing, not a truncated number.
    const auto value = parseWholeNumber (text);

    if (! value.has_value() || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return {};

    return (int) *value;
}
} // namespace

juce::File GlobalSettings::resolvedFolder (const juce::File& path) const
{
    // An empty path stays empty, so nothing is created for it.
    if (path == juce::File())
        return {};

    auto folder = path;

    // Only an existing link is followed; when its final target comes back empty, the link path
    // itself is used.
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

    // presetsFolderName carries its own separators, so the path is joined as text: the data
    // folder's full path, then /Presets/, then the product name.
    return resolvedFolder (juce::File (data.getFullPathName() + presetsFolderName + productName));
}

// Unlike the folders, these files are neither resolved nor created here, and an empty settings
// folder gives an empty File.
juce::File GlobalSettings::getMakerSettingsFile() const     { return childOf (getSettingsFolder(), makerName + ".vks"); }
juce::File GlobalSettings::getProductSettingsFile() const   { return childOf (getSettingsFolder(), productName + ".vks"); }
juce::File GlobalSettings::getMidiLearnFile() const         { return childOf (getSettingsFolder(), productName + ".vml"); }
juce::File GlobalSettings::getNewsCacheFile() const         { return childOf (getNewsFolder(), productName + ".vkn"); }

// Only the maker tag is upper-cased; the product tag uses the product name as it is written.
juce::String GlobalSettings::getMakerRootTag() const     { return makerName.toUpperCase() + "_GLOBAL_SETTINGS"; }
juce::String GlobalSettings::getProductRootTag() const   { return productName + "_GLOBAL_SETTINGS"; }

//==================================================================================================
juce::StringArray GlobalSettings::makerKeys()
{
    return { leftHandedMouseKey, accelerateGuiKey, newsKey };
}

juce::StringArray GlobalSettings::productKeys()
{
    return { windowSizeKey, midiChannelKey, gainBoostKey, softClipKey, brightnessKey, contrastKey };
}

juce::int64 GlobalSettings::documentSize (const AttributeDocument& document, const juce::StringArray& ownKeys)
{
    return document.textBound (ownKeys, ownValueBytes);
}

void GlobalSettings::load (Settings& settings, const juce::File& file, const juce::String& rootTag)
{
    const auto& ownKeys = settings.ownKeys;
    // The check given to the reader uses the same documentSize limit that save tests before
    // writing.
    auto kept = readKeepingUnusableAside (file, maxSettingsFileBytes, true, [&ownKeys] (const AttributeDocument& document)
    {
        return documentSize (document, ownKeys) <= maxSettingsFileBytes;
    });

    // While this is false, save refuses, so a file that could not be moved aside is never written
    // over.
    settings.writable = kept.canBeReplaced;
    // Without a usable document from the reader, a new empty one with rootTag is used, so document
    // always holds a value after a load.
    settings.document = kept.document.has_value() ? std::move (kept.document) : AttributeDocument (rootTag);

    // Every attribute is kept, whatever the root tag, so that what other products and versions
    // wrote is written back; then this instance's own values that no save has written yet.
    settings.document->sortByName();
    for (const auto& [key, value] : settings.unsaved)
        settings.document->set (key, value);
}

bool GlobalSettings::save (Settings& settings, const juce::File& file)
{
    // Every check runs before the write, so a refused save leaves the file as it was and keeps
    // unsaved, and the next save writes those values again.
    if (! settings.writable || documentSize (*settings.document, settings.ownKeys) > maxSettingsFileBytes
        || ! writeTextFileAtomically (file, settings.document->toText()))
        return false;

    // The pairs are cleared only after the write succeeds; from now on a reload gives what the
    // file holds.
    settings.unsaved.clear();
    return true;
}

void GlobalSettings::set (Settings& settings, const juce::String& key, const juce::String& value)
{
    settings.document->set (key, value);

    // Each key has at most one entry: setting it again replaces the value in place, so unsaved
    // holds at most one pair per distinct key.
    auto unsaved = std::find_if (settings.unsaved.begin(), settings.unsaved.end(), [&key] (const auto& entry) { return entry.first == key; });
    if (unsaved != settings.unsaved.end())
        unsaved->second = value;
    else
        settings.unsaved.emplace_back (key, value);
}

void GlobalSettings::loadMakerSettings()
{
    // This replaces any document already in memory; the unsaved values are set again over it.
    load (maker, getMakerSettingsFile(), getMakerRootTag());
}

void GlobalSettings::loadProductSettings()
{
    load (product, getProductSettingsFile(), getProductRootTag());
}

AttributeDocument& GlobalSettings::makerSettings()
{
    // Loads the document only the first time it is needed; after that, only the explicit load
    // methods read the file again.
    if (! maker.document.has_value())
        loadMakerSettings();

    return *maker.document;
}

AttributeDocument& GlobalSettings::productSettings()
{
    if (! product.document.has_value())
        loadProductSettings();

    return *product.document;
}

//==================================================================================================
bool GlobalSettings::getMakerBool (const juce::String& key, bool defaultValue)
{
    const auto* value = makerSettings().find (key);

    if (value == nullptr)
        return defaultValue;

    // Leading white space is skipped, so " yes" reads as true, while "0", "false" and "2" read as
    // false.
    const auto first = *value->getCharPointer().findEndOfWhitespace();
    return first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
}

void GlobalSettings::setMakerInt (const juce::String& key, int value)
{
    // Called only to make sure the document exists before set dereferences it.
    makerSettings();
    set (maker, key, juce::String (value));
}

bool GlobalSettings::saveMakerSettings()
{
    makerSettings();
    return save (maker, getMakerSettingsFile());
}

int GlobalSettings::getProductInt (const juce::String& key, int defaultValue)
{
    const auto* value = productSettings().find (key);
    return value != nullptr ? intOf (*value).value_or (defaultValue) : defaultValue;
}

double GlobalSettings::getProductDouble (const juce::String& key, double defaultValue)
{
    const auto* value = productSettings().find (key);
    return value != nullptr ? parseFiniteNumber (*value).value_or (defaultValue) : defaultValue;
}

void GlobalSettings::setProductInt (const juce::String& key, int value)
{
    productSettings();
    set (product, key, juce::String (value));
}

void GlobalSettings::setProductDouble (const juce::String& key, double value)
{
    // As the framework's element writes a double (a whole number with one decimal, such as 1.0).
    productSettings();
    set (product, key, juce::var (value).toString());
}

bool GlobalSettings::saveProductSettings()
{
    productSettings();
    return save (product, getProductSettingsFile());
}

//==================================================================================================
GlobalSettings::MakerSwitches GlobalSettings::readMakerSwitches()
{
    // Reloads every time, so switches saved by another instance since the last read are seen.
    loadMakerSettings();

    // The defaults come from the struct's initialisers, so the fallbacks are stated in one place.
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

    // getProductDouble already turns non-finite text into the default, so jlimit sees only finite
    // numbers: 3.0 gives 2.0 and 0.1 gives 0.5.
    preferences.windowSize = juce::jlimit (minWindowSize, maxWindowSize, getProductDouble (windowSizeKey, defaults.windowSize));

    const int channel = getProductInt (midiChannelKey, defaults.midiChannel);
    // Any other channel, such as 0 or 17, gives the default of -1.
    preferences.midiChannel = (channel == -1 || (channel >= 1 && channel <= 16)) ? channel : defaults.midiChannel;

    // The gain boost is used as read, with no range limit.
    preferences.gainBoost = getProductInt (gainBoostKey, defaults.gainBoost);
    preferences.softClip = getProductInt (softClipKey, defaults.softClip ? 1 : 0) != 0;
    preferences.brightness = juce::jlimit (-maxColourShift, maxColourShift, getProductDouble (brightnessKey, defaults.brightness));
    preferences.contrast = juce::jlimit (-maxColourShift, maxColourShift, getProductDouble (contrastKey, defaults.contrast));
    return preferences;
}

// Uses the same parser as the getter for that key, so "unreadable" means exactly that the getter
// returned the default.
bool GlobalSettings::holdsUnreadableProductValue (const juce::String& key)
{
    const auto* value = productSettings().find (key);

    if (value == nullptr)
        return false;

    const auto& text = *value;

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
        // With GainBoost="2.5" in the file and a preference of 0 (the default), the text is left
        // as it is; with a preference of 3 it is replaced by "3".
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
    // The reload replaces the document with the file, and load sets this instance's unsaved values
    // again before the six keys are written over it.
    loadProductSettings();
    for (const char* key : { windowSizeKey, midiChannelKey, gainBoostKey, softClipKey, brightnessKey, contrastKey })
        setProductPreference (preferences, key);
    // The per-key results are not needed because all six keys are known; the result is the save's.
    return saveProductSettings();
}

bool GlobalSettings::writeProductPreference (const ProductPreferences& preferences, const juce::String& key)
{
    loadProductSettings();
    // The && skips the save for an unknown key, so the file is not rewritten.
    return setProductPreference (preferences, key) && saveProductSettings();
}
} // namespace marlo
