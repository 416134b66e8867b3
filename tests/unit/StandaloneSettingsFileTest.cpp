// The standalone program's properties file as outside input, checked in this process: a damaged
// file is moved aside before the framework's reader sees it, a file that passes is read and saved
// again by the framework, and a state in it that is no state leaves the defaults.

#include "ReadOnlyFolder.h"
#include "RecordingAudioDevice.h"
#include "StandaloneTestSupport.h"
#include "standalone/MarloStandaloneFilterApp.h"
#include "standalone/MarloStandalonePluginHolder.h"

#include <gtest/gtest.h>

namespace bp = BrelixParameter;
using marlo::MarloStandaloneFilterApp;
using Check = MarloStandaloneFilterApp::SettingsCheck;

namespace
{
/** The program's properties options, with the file in a folder of the test's own. */
juce::PropertiesFile::Options optionsIn (const juce::File& folder)
{
    // The program's own options with folderName set to a full path, so the file is created
    // directly inside the test's folder (the ".bad-2" path checked at the end of these tests shows
    // that).
    auto options = MarloStandaloneFilterApp::propertiesOptions();
    options.folderName = folder.getFullPathName();
    return options;
}
} // namespace

TEST (StandaloneSettingsFile, LivesInTheMakersFolderOfTheUsersSettings)
{
    // The expected path is built from the test process's own XDG_CONFIG_HOME, so this holds for
    // whatever that variable points to.
    const auto file = MarloStandaloneFilterApp::propertiesOptions().getDefaultFile();
    const auto config = juce::File (juce::String::fromUTF8 (std::getenv ("XDG_CONFIG_HOME")));
    EXPECT_EQ (file, config.getChildFile ("Velkmoor/Brelix.settings"));
    EXPECT_EQ (MarloStandaloneFilterApp::movedAsideFileFor (file), config.getChildFile ("Velkmoor/Brelix.settings.bad"));
}

TEST (StandaloneSettingsFile, DamagedFilesAreMovedAsideAndBadStatesLeaveTheDefaults)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("settings-file-test");

    for (const auto& c : testing_support::damagedSettingsFiles())
    {
        SCOPED_TRACE (c.name);
        // The folder is emptied for each case so that a copy moved aside by an earlier case cannot
        // make aside.existsAsFile() true for this one.
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory().wasOk());
        const auto options = optionsIn (folder);
        const auto file = options.getDefaultFile();
        ASSERT_TRUE (file.replaceWithText (c.text, false, false, nullptr));

        // The check rejects only files that do not read as the program's XML; a file that reads
        // but holds a bad state, such as "huge-count", passes as fine and is left for the holder.
        EXPECT_EQ (MarloStandaloneFilterApp::checkSettingsFile (file), c.movedAside ? Check::movedAside : Check::fine);
        const auto aside = MarloStandaloneFilterApp::movedAsideFileFor (file);
        EXPECT_EQ (aside.existsAsFile(), c.movedAside);
        if (c.movedAside)
            EXPECT_EQ (aside.loadFileAsString(), c.text) << "the damaged file is kept as it was";
        // The description is empty exactly when the file was fine; a moved-aside file always
        // produces a message.
        EXPECT_EQ (MarloStandaloneFilterApp::describeSettingsCheck (c.movedAside ? Check::movedAside : Check::fine, file).isEmpty(),
                   ! c.movedAside);

        // What passed the check goes through the framework's reader, the holder and the saver.
        {
            // The scope ends before storedGlide reads the file, so the PropertiesFile has been
            // destroyed (a JUCE PropertiesFile saves pending changes on destruction) and its
            // contents are on disk.
            juce::PropertiesFile settings (options);
            marlo::MarloStandalonePluginHolder holder (&settings, {}, {}, [] (juce::AudioDeviceManager& manager)
            {
                manager.addAudioDeviceType (std::make_unique<testing_support::RecordingAudioDeviceType> (512));
            });
            // Every case ends at the default: moved-aside files leave no file to read, and the
            // rest hold no usable state or, for "device-set-up", no filterState at all.
            EXPECT_FLOAT_EQ (holder.processor->getParameterAt (bp::Glide)->getValue(), testing_support::defaultGlide());
            holder.savePluginState();
        }

        EXPECT_FLOAT_EQ (testing_support::storedGlide (file), testing_support::defaultGlide()) << "defaults, saved again";
    }

    folder.deleteRecursively();
}

TEST (StandaloneSettingsFile, FileThatCannotBeMovedAsideIsNotRead)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("unmovable-settings");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = optionsIn (folder).getDefaultFile();
    // The same unbounded nesting as the "deep" case, which the check would normally move aside.
    const auto deep = "<PROPERTIES>" + juce::String::repeatedString ("<VALUE>", 50000);
    ASSERT_TRUE (file.replaceWithText (deep, false, false, nullptr));

    {
        testing_support::ScopedReadOnlyFolder readOnly (folder);
        if (! readOnly.isEffective)
            GTEST_SKIP() << "the folder cannot be made read-only here";

        // With the folder read-only the file cannot be moved, so the check reports unusable rather
        // than fine, and the framework's reader never gets the file.
        EXPECT_EQ (MarloStandaloneFilterApp::checkSettingsFile (file), Check::unusable);
        EXPECT_TRUE (MarloStandaloneFilterApp::describeSettingsCheck (Check::unusable, file).contains ("does not save"));
    }

    // Once the folder is writable again the file is still unchanged; the next check moves it
    // aside, and the check after that finds nothing, giving absent.
    EXPECT_EQ (file.loadFileAsString(), deep);
    EXPECT_EQ (MarloStandaloneFilterApp::checkSettingsFile (file), Check::movedAside);
    EXPECT_EQ (MarloStandaloneFilterApp::checkSettingsFile (file), Check::absent);
    folder.deleteRecursively();
}

// The copy of a damaged file used to be replaced by the next one's.
TEST (StandaloneSettingsFile, EachDamagedFileKeepsACopyOfItsOwn)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("damaged-twice");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = optionsIn (folder).getDefaultFile();

    for (int i = 1; i <= 3; ++i)
    {
        // The opening tag is never closed, so each text is damaged yet unique through its number
        // i.
        const auto damaged = "<PROPERTIES><VALUE name=\"" + juce::String (i) + "\"";
        ASSERT_TRUE (file.replaceWithText (damaged, false, false, nullptr));

        juce::File keptAs;
        // keptAs receives the path the copy was moved to; for the i-th damaged file this is
        // movedAsideFileFor(file, i).
        EXPECT_EQ (MarloStandaloneFilterApp::checkSettingsFile (file, &keptAs), Check::movedAside);
        EXPECT_EQ (keptAs, MarloStandaloneFilterApp::movedAsideFileFor (file, i));
        EXPECT_TRUE (MarloStandaloneFilterApp::describeSettingsCheck (Check::movedAside, file, keptAs).contains (keptAs.getFullPathName()));
    }

    // Each of the three copies still holds its own text, so no later move has overwritten an
    // earlier one.
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ (MarloStandaloneFilterApp::movedAsideFileFor (file, i).loadFileAsString(),
                   "<PROPERTIES><VALUE name=\"" + juce::String (i) + "\"");
    EXPECT_EQ (MarloStandaloneFilterApp::movedAsideFileFor (file, 2), folder.getChildFile ("Brelix.settings.bad-2"));
    folder.deleteRecursively();
}
