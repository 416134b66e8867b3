#pragma once

#include <JuceHeader.h>

#include <memory>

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
    /** Reads the file into the document, replacing what was in memory. A missing file is
        created empty (a link in its place is left alone); an empty file gives an empty document
        with the file's own root tag. A file that cannot be read (larger than
        maxSettingsFileBytes, not valid text, unparsable, or unreadable to this user) is moved
        aside as "<name>.bad" and an empty one takes its place; when it cannot be moved, the
        document is empty and saves fail, so nothing is written over it. Whatever the root tag,
        every attribute is kept, sorted by name (case-insensitively), so that the keys of other
        products and versions are written back as they were read; child elements are dropped. */
    void loadMakerSettings();
    void loadProductSettings();

    /** The switch, or the default when the attribute is missing. A value whose first character
        after white space is 1, t, T, y or Y is true. */
    bool getMakerBool (const juce::String& key, bool defaultValue);
    void setMakerInt (const juce::String& key, int value);
    /** Writes the maker-wide document whole; false when it cannot be written or would not be
        read back (larger than maxSettingsFileBytes): the old file then stays. */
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

    /** The largest settings file that is read or written: many times what the maker's products
        write into one, and small enough that reading one at processor construction costs
        little whatever it holds. */
    static constexpr juce::int64 maxSettingsFileBytes = 8 * 1024;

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

    static std::unique_ptr<juce::XmlElement> readDocument (const juce::File& file, const juce::String& rootTag, bool& writable);
    static bool saveDocument (const juce::File& file, const juce::XmlElement& document, bool writable);
    juce::XmlElement& makerSettings();
    juce::XmlElement& productSettings();

    const juce::String productName { "Brelix" };
    const juce::String makerName { "Velkmoor" };
    std::unique_ptr<juce::XmlElement> productDocument;
    std::unique_ptr<juce::XmlElement> makerDocument;
    bool productWritable = true, makerWritable = true; ///< false while an unreadable file could not be moved aside

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlobalSettings)
};
} // namespace marlo
