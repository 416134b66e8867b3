#pragma once

#include <JuceHeader.h>

#include "MarloStandaloneFilterWindow.h"
#include "StandaloneDialogs.h"

#include <memory>

namespace marlo
{
class QuitSignals;

/**
    The standalone program's application object: it owns the properties file (the one settings
    store of the program) and the main window.

    The properties file is "Brelix.settings" in the folder "Velkmoor" of the user's settings
    folder (on Linux $XDG_CONFIG_HOME, by default ~/.config). It is outside input: before the
    framework's reader sees it, it is checked with the product's checked XML reader, and a file
    that fails is moved aside as "Brelix.settings.bad"; the program then starts with defaults
    and says so.

    Every way out saves the instrument's state first: the window's close button, a quit request
    from the system, SIGTERM and SIGINT (turned into a quit request on the message thread), and
    shutdown itself.
*/
class MarloStandaloneFilterApp : public juce::JUCEApplication
{
public:
    MarloStandaloneFilterApp();
    ~MarloStandaloneFilterApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    /** Without a display: prints why and quits with a non-zero result. Otherwise checks the
        properties file, creates the main window and shows it. */
    void initialise (const juce::String& commandLine) override;
    /** Saves the state, deletes the main window, then saves the properties file if it changed. */
    void shutdown() override;
    /** Saves the state, then quits (after dismissing any modal component, asking again 100 ms later). */
    void systemRequestedQuit() override;

    virtual MarloStandaloneFilterWindow* createWindow();

    //==============================================================================================
    /** The properties file's options. */
    static juce::PropertiesFile::Options propertiesOptions();

    enum class SettingsCheck
    {
        absent,      ///< no file yet
        fine,        ///< the file may be read
        movedAside,  ///< the file failed the check and is now kept beside it (movedAsideFileFor)
        unusable     ///< the file failed the check and could not be moved: it must not be read
    };

    /** Checks a properties file: a document of the framework's properties form that the checked
        reader accepts, each value included (values that look like XML are parsed again when the
        framework saves the file). A file that fails is kept aside (marlo::keepAside: the first
        free of "<name>.bad", "<name>.bad-2", ..., never replacing an earlier copy); keptAs, when
        given, receives the copy. */
    static SettingsCheck checkSettingsFile (const juce::File& file, juce::File* keptAs = nullptr);

    /** The names under which checkSettingsFile keeps failed files: the first, the second, ... */
    static juce::File movedAsideFileFor (const juce::File& file, int number = 1);

    /** What the program says about a check's outcome (empty when there is nothing to say);
        keptAs is the copy of a file moved aside. */
    static juce::String describeSettingsCheck (SettingsCheck outcome, const juce::File& file, const juce::File& keptAs = {});

protected:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<MarloStandaloneFilterWindow> mainWindow;

private:
    juce::PropertySet* settingsStore = nullptr;
    /** Stands in for the file when the file cannot be used at all (nothing is then saved). */
    juce::PropertySet memoryOnlySettings;
    std::unique_ptr<QuitSignals> quitSignals;
    SystemStandaloneDialogs dialogs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarloStandaloneFilterApp)
};
} // namespace marlo
