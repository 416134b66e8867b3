#pragma once

#include <JuceHeader.h>

#include "processor/AttributeDocument.h"

#include <optional>
#include <utility>
#include <vector>

namespace marlo
{
/**
    The reader and writer of the two settings files and the resolver of the data folders.

    The maker-wide file ("Velkmoor.vks") holds the switches that every product of the maker
    shares; the product file ("Brelix.vks") holds this instrument's own preferences. Both live in
    the settings folder of the maker's data folder, which also holds the temporary files, the
    news cache, the MIDI-learn file and the presets.

    Every user holds its own instance and calls a load before a group of reads or changes, so
    that instances in other hosts see each other's last saved values. Each get, set and save
    loads its document first when it has never been loaded. An instance takes no lock and must
    not be used by two threads at once.

    A value set on an instance stays its value until a save of its file succeeds: every load
    sets it again over what the file holds, and every save writes it, so that a change made
    while the file cannot be written reaches the file with the next save that can. (The
    processor's instance lives as long as the processor; the options menu and the editor change
    the settings through it.)

    One rule decides, for reading and writing alike, what size a document may have: its
    textBound, with room for this product's own keys of the file, within maxSettingsFileBytes.
    The measure is the same for a document and for the text written of it, and saving the
    product's own values never makes it larger, so every document that is read can be saved and
    every file that is saved is read again whole.

    Folder operations build the path, follow it when it is a link (to its final target), create
    it when it does not exist and return it. When the system gives no base folder they return an
    empty File: readers then see their defaults and saves fail; nothing is created elsewhere.
*/
class GlobalSettings
{
public:
    GlobalSettings();
    ~GlobalSettings();

    //==============================================================================================
    /** The product name without spaces ("Brelix"). */
    const juce::String& getProductName() const noexcept { return productName; }
    /** The maker name without spaces ("Velkmoor"). */
    const juce::String& getMakerName() const noexcept { return makerName; }

    /** The folder that holds the product's preset folder, between the data folder and the
        product name; it carries its own separators. */
    static constexpr const char* presetsFolderName = "/Presets/";

    //==============================================================================================
    juce::File getDataFolder() const;
    juce::File getSettingsFolder() const;
    juce::File getTempFolder() const;
    juce::File getNewsFolder() const;
    juce::File getPresetFolder() const;

    juce::File getMakerSettingsFile() const;
    juce::File getProductSettingsFile() const;
    juce::File getMidiLearnFile() const;
    juce::File getNewsCacheFile() const;

    //==============================================================================================
    /** Reads the file into the document, replacing what was in memory, then sets the values of
        this instance that no save has written yet. A missing file is created empty (a link in
        its place is left alone); an empty file gives an empty document with the file's own root
        tag. A file that cannot be used (more than maxSettingsFileBytes, not valid text, not a
        document element of plain attributes, a document over the size rule, or unreadable to
        this user) is kept aside (as "<name>.bad", or "<name>.bad-2", ... when earlier copies are
        there) and an empty one takes its place; when it cannot be moved, the document is empty
        and saves fail, so nothing is written over it. Whatever the root tag, every attribute is
        kept, sorted by name (case-insensitively), so that the keys of other products and
        versions are written back as they were read; child elements are dropped. */
    void loadMakerSettings();
    void loadProductSettings();

    /** The switch, or the default when the attribute is missing. A value whose first character
        after white space is 1, t, T, y or Y is true. */
    bool getMakerBool (const juce::String& key, bool defaultValue);
    void setMakerInt (const juce::String& key, int value);
    /** Writes the maker-wide document whole; false when it cannot be written or is over the
        size rule: the old file then stays, and the values set since the last save that
        succeeded are kept for the next. */
    bool saveMakerSettings();

    /** The value, or the default when the attribute is missing or is not a whole number in the
        range of an int. */
    int getProductInt (const juce::String& key, int defaultValue);
    /** The value, or the default when the attribute is missing, is not a number or is not
        finite. Range limits are the caller's (see ProductPreferences). */
    double getProductDouble (const juce::String& key, double defaultValue);
    void setProductInt (const juce::String& key, int value);
    void setProductDouble (const juce::String& key, double value);
    /** Writes the product document whole; false as saveMakerSettings. */
    bool saveProductSettings();

    //==============================================================================================
    // The keys and what they mean.
    static constexpr const char* leftHandedMouseKey = "VK-LHMouse";
    static constexpr const char* accelerateGuiKey = "VK-AccelerateGUI";
    static constexpr const char* newsKey = "VK-pn1";

    static constexpr const char* windowSizeKey = "WindowSize";
    static constexpr const char* midiChannelKey = "MIDIchannel";
    static constexpr const char* gainBoostKey = "GainBoost";
    static constexpr const char* softClipKey = "SoftClip";
    static constexpr const char* brightnessKey = "Brightness";
    static constexpr const char* contrastKey = "Contrast";

    /** The bound of the size rule, and the largest file that is read: far more than the
        maker's products write into one (a few hundred bytes). Reading, changing and writing a
        document take time in proportion to its size. */
    static constexpr juce::int64 maxSettingsFileBytes = 1024 * 1024;

    /** The room that the size rule keeps for each of this product's own keys of a file: more
        than any number that it writes takes. */
    static constexpr int ownValueBytes = 32;

    /** The keys of each file that this product writes. */
    static juce::StringArray makerKeys();
    static juce::StringArray productKeys();

    /** A document's size as the size rule measures it: its textBound with ownValueBytes of
        room for each of the file's own keys (makerKeys or productKeys). */
    static juce::int64 documentSize (const AttributeDocument& document, const juce::StringArray& ownKeys);

    static constexpr double minWindowSize = 0.5;
    static constexpr double maxWindowSize = 2.0;
    static constexpr double maxColourShift = 0.5;   // brightness and contrast lie in ±this

    /** The maker-wide switches with their defaults. */
    struct MakerSwitches
    {
        bool swapMouseButtons = false;
        bool accelerateGui = false;
        bool news = true;
    };

    /** The product's preferences with their defaults. */
    struct ProductPreferences
    {
        double windowSize = 1.0;
        int midiChannel = -1;       // -1 every channel, 1 to 16 one channel
        int gainBoost = 0;
        bool softClip = false;
        double brightness = 0.0;
        double contrast = 0.0;
    };

    /** Loads the maker-wide file and reads its three switches. */
    MakerSwitches readMakerSwitches();

    /** Loads the product file and reads every preference: the window size limited to 0.5..2,
        brightness and contrast to ±0.5, a MIDI channel other than -1 or 1 to 16 gives -1, any
        non-zero "SoftClip" is on. */
    ProductPreferences readProductPreferences();

    /** Loads the product file (so keys that others wrote survive), sets the six keys in the
        order WindowSize, MIDIchannel, GainBoost, SoftClip, Brightness, Contrast (the window
        size limited to 0.5..2, "SoftClip" as 1 or 0) and saves. Returns the save's result.
        A key whose text in the file is not a number of its kind (another product's or
        version's value, such as GainBoost="2.5") keeps that text while the preference is the
        default that the text reads as. */
    bool writeProductPreferences (const ProductPreferences& preferences);

    /** As writeProductPreferences for one of the six keys only: every other key stays as the
        file holds it. False for a key that is not one of the six, or when the save fails. */
    bool writeProductPreference (const ProductPreferences& preferences, const juce::String& key);

    /** The root tags of a new maker-wide and product document. */
    juce::String getMakerRootTag() const;
    juce::String getProductRootTag() const;

private:
    bool setProductPreference (const ProductPreferences& preferences, const juce::String& key);
    bool holdsUnreadableProductValue (const juce::String& key);
    juce::File resolvedFolder (const juce::File& path) const;

    /** One settings file as this instance holds it. */
    struct Settings
    {
        std::optional<AttributeDocument> document;
        bool writable = true;   ///< false while a file that cannot be used could not be moved aside
        std::vector<std::pair<juce::String, juce::String>> unsaved; ///< values set since the last save that succeeded
        juce::StringArray ownKeys;
    };

    static void load (Settings& settings, const juce::File& file, const juce::String& rootTag);
    static bool save (Settings& settings, const juce::File& file);
    static void set (Settings& settings, const juce::String& key, const juce::String& value);
    AttributeDocument& makerSettings();
    AttributeDocument& productSettings();

    const juce::String productName { "Brelix" };
    const juce::String makerName { "Velkmoor" };
    Settings product { {}, true, {}, productKeys() };
    Settings maker { {}, true, {}, makerKeys() };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlobalSettings)
};
} // namespace marlo
