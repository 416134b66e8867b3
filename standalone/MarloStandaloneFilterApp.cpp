/*
 * Runs the standalone program's life cycle. At construction it sets where the properties file
 * lives. On initialise it checks for a display, vets the settings file and picks the settings
 * store, then installs the quit-signal handler and opens the main window. The check's outcome
 * decides which store the window receives: the properties file's user settings, or an in-memory
 * property set when the file could neither be read nor moved. Quit requests save the processor's
 * state before quitting; shutdown saves it again, deletes the window and then flushes the
 * properties file.
 */
#include "MarloStandaloneFilterApp.h"

#include "platform/QuitSignals.h"
#include "platform/StandalonePlatform.h"
#include "processor/SafeXml.h"

#include <iostream>

namespace marlo
{
MarloStandaloneFilterApp::MarloStandaloneFilterApp()
{
    // Storage parameters must be set before anything asks for user settings; initialise builds the
    // same options again to find the file to check, so both agree on its path.
    appProperties.setStorageParameters (propertiesOptions());
}

MarloStandaloneFilterApp::~MarloStandaloneFilterApp() = default;

const juce::String MarloStandaloneFilterApp::getApplicationName()
{
    return juce::CharPointer_UTF8 (JucePlugin_Name);
}

const juce::String MarloStandaloneFilterApp::getApplicationVersion()
{
    return JucePlugin_VersionString;
}

juce::PropertiesFile::Options MarloStandaloneFilterApp::propertiesOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = JucePlugin_Name;
    options.filenameSuffix = ".settings";

    // When the platform reports no settings folder (a default File), folderName falls back to the
    // bare manufacturer name, a relative folder name rather than a full path.
    const auto base = StandalonePlatform::getUserSettingsFolder();
    options.folderName = base != juce::File() ? base.getChildFile (JucePlugin_Manufacturer).getFullPathName()
                                              : juce::String (JucePlugin_Manufacturer);

    // Adjacent string literals join at compile time into one sub-path, used only on macOS.
    options.osxLibrarySubFolder = "Application Support/" JucePlugin_Manufacturer;
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // Changes are written at most three seconds after they are made; shutdown's saveIfNeeded
    // flushes anything still pending.
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

//==================================================================================================
juce::File MarloStandaloneFilterApp::movedAsideFileFor (const juce::File& file, int number)
{
    // The call is qualified with the namespace so it reaches the free function of the same name
    // and does not recurse into this member.
    return marlo::movedAsideFileFor (file, number);
}

MarloStandaloneFilterApp::SettingsCheck MarloStandaloneFilterApp::checkSettingsFile (const juce::File& file, juce::File* keptAs)
{
    // A default File or a missing path counts as absent, so a first run reads nothing and shows no
    // notice.
    if (file == juce::File() || ! file.exists())
        return SettingsCheck::absent;

    // The framework's properties file parses the whole file, and when it saves, every value
    // again (to store one that holds XML as elements), with no limit: both must be safe for
    // that parser.
    const auto passes = [] (const juce::File& candidate)
    {
        // A path that exists but is not a regular file, such as a directory, yields no document
        // and so fails.
        const auto document = candidate.existsAsFile() ? readXmlDocumentTreeFile (candidate) : nullptr;
        bool acceptable = document != nullptr && document->hasTagName ("PROPERTIES");

        // Once one value fails, acceptable stays false and the && skips checking the values after
        // it.
        if (acceptable)
            for (auto* value : document->getChildWithTagNameIterator ("VALUE"))
                acceptable = acceptable && isSafeForFullParse (value->getStringAttribute ("val"));

        return acceptable;
    };

    if (passes (file))
        return SettingsCheck::fine;

    // keepAside is given the reverse of the check, judged on the moved file; its result says
    // whether the original place was freed and which copy now holds the old file.
    const auto kept = keepAside (file, [&passes] (const juce::File& moved) { return ! passes (moved); });

    // A file that could not be moved must not be read, so initialise swaps in the memory-only
    // store for this outcome.
    if (! kept.placeFreed)
        return SettingsCheck::unusable;

    // Put back: another process had put a file that passes in its place.
    if (kept.copy == juce::File())
        return SettingsCheck::fine;

    // keptAs is optional; a null pointer means the caller only wants the outcome.
    if (keptAs != nullptr)
        *keptAs = kept.copy;

    return SettingsCheck::movedAside;
}

juce::String MarloStandaloneFilterApp::describeSettingsCheck (SettingsCheck outcome, const juce::File& file, const juce::File& keptAs)
{
    // Only the two failing outcomes produce text; absent and fine give an empty string, which
    // initialise takes as nothing to show.
    switch (outcome)
    {
        case SettingsCheck::movedAside:
            return "The settings file " + file.getFullPathName() + " could not be read. It was moved to "
                 + keptAs.getFullPathName() + ", and Brelix starts with its default settings.";

        case SettingsCheck::unusable:
            return "The settings file " + file.getFullPathName() + " could not be read, nor moved aside. Brelix starts "
                   "with its default settings and does not save them in this session.";

        case SettingsCheck::absent:
        case SettingsCheck::fine:
            break;
    }

    return {};
}

//==================================================================================================
void MarloStandaloneFilterApp::initialise (const juce::String&)
{
    juce::String reason;

    // Without a display no window can be made, so the reason goes to stderr and the program exits
    // with result 1 before any settings are touched.
    if (! StandalonePlatform::canShowWindows (reason))
    {
        std::cerr << "Brelix cannot start: " << reason << ". It needs a graphical desktop session." << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }

    // The check must run before getUserSettings, because that call makes the framework parse the
    // file.
    const auto settingsFile = propertiesOptions().getDefaultFile();
    juce::File keptAs;
    const auto check = checkSettingsFile (settingsFile, &keptAs);
    // With the in-memory set nothing from this session reaches disk; otherwise the framework's
    // user settings load the checked file, or start empty after a move.
    settingsStore = check == SettingsCheck::unusable ? &memoryOnlySettings : appProperties.getUserSettings();

    // The callback goes through the application instance rather than capturing this, and takes the
    // same path as a system quit request, so the state is saved first.
    quitSignals = std::make_unique<QuitSignals> ([]
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    });

    // The window is created only after settingsStore is chosen, because its constructor hands the
    // store to the plugin holder and reads the stored position from it.
    mainWindow.reset (createWindow());
    mainWindow->setVisible (true);

    // The notice comes after the window is shown, both on stderr and as a warning dialog.
    if (const auto notice = describeSettingsCheck (check, settingsFile, keptAs); notice.isNotEmpty())
    {
        std::cerr << "Brelix: " << notice << std::endl;
        dialogs.showWarning (TRANS ("Settings reset"), notice);
    }
}

void MarloStandaloneFilterApp::shutdown()
{
    // mainWindow is still null when initialise quit early for lack of a display.
    if (mainWindow != nullptr)
        mainWindow->getPluginHolder()->savePluginState();

    // The window is deleted before the properties file is saved because its destructor writes the
    // window position into the settings.
    mainWindow = nullptr;
    quitSignals = nullptr;
    appProperties.saveIfNeeded();
}

void MarloStandaloneFilterApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->getPluginHolder()->savePluginState();

    // If any modal component was dismissed, the quit request is repeated 100 ms later through the
    // instance; each repeat saves the state again before checking once more.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (100, []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
    }
    else
    {
        quit();
    }
}

MarloStandaloneFilterWindow* MarloStandaloneFilterApp::createWindow()
{
    // settingsStore must already be chosen by initialise; the background is the default look and
    // feel's window background.
    return new MarloStandaloneFilterWindow (getApplicationName(),
                                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                            settingsStore);
}
} // namespace marlo
