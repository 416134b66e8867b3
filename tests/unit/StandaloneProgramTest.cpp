// The built standalone program, started as a child process with a private home and settings
// folder: it needs a display, it saves its state on every way out (the window's close request,
// SIGTERM, SIGINT) and restores it at the next start, and a damaged properties file costs the
// user nothing but that file.

#include "ChildProgram.h"
#include "StandaloneTestSupport.h"
#include "X11Session.h"
#include "standalone/MarloStandaloneFilterApp.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

using marlo::MarloStandaloneFilterApp;
using testing_support::ChildProgram;
using testing_support::X11Session;
using testing_support::defaultGlide;
using testing_support::keysOf;
using testing_support::propertiesText;
using testing_support::stateTextWithGlide;
using testing_support::storedGlide;

namespace
{
// Generous: the machine may be busy with other work.
constexpr int startTimeoutMs = 120000;
constexpr int exitTimeoutMs = 60000;

bool haveDisplay()
{
    return std::getenv ("DISPLAY") != nullptr;
}

/** A fresh home folder for one run of the program, and the places the program uses in it. */
struct ProgramHome
{
    explicit ProgramHome (const juce::String& name)
        : folder (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("brelix-program-" + name))
    {
        folder.deleteRecursively();
        settingsFile().getParentDirectory().createDirectory();
    }

    ~ProgramHome() { folder.deleteRecursively(); }

    juce::File settingsFile() const { return folder.getChildFile ("config/Velkmoor/Brelix.settings"); }
    juce::File outputFile() const { return folder.getChildFile ("output.txt"); }

    ChildProgram::Environment environment() const
    {
        return { { "HOME", folder.getFullPathName().toStdString() },
                 { "XDG_CONFIG_HOME", folder.getChildFile ("config").getFullPathName().toStdString() },
                 { "XDG_DATA_HOME", folder.getChildFile ("data").getFullPathName().toStdString() },
                 // No sound server here: JACK need not try to start one.
                 { "JACK_NO_START_SERVER", "1" } };
    }

    std::unique_ptr<ChildProgram> start (ChildProgram::Environment changes = {}) const
    {
        auto environment = this->environment();
        for (auto& [name, value] : changes)
            environment[name] = value;
        return std::make_unique<ChildProgram> (BRELIX_STANDALONE_PROGRAM, environment, outputFile());
    }

    const juce::File folder;
};

/** Writes the screen into $BRELIX_SNAPSHOT_DIR when it is set, and tells whether more than the
    empty screen's one colour shows. */
bool screenShowsSomething (X11Session& x11, const juce::String& name)
{
    // The window is mapped before it is first painted: the screen is read again for a while.
    X11Session::Picture picture;
    bool varied = false;

    for (int attempt = 0; attempt < 50 && ! varied; ++attempt)
    {
        juce::Thread::sleep (100);
        picture = x11.captureScreen();
        for (size_t i = 3; i + 2 < picture.rgb.size() && ! varied; i += 3 * 7)
            varied = picture.rgb[i] != picture.rgb[0] || picture.rgb[i + 1] != picture.rgb[1] || picture.rgb[i + 2] != picture.rgb[2];
    }

    if (picture.width == 0)
        return false;

    if (const char* folder = std::getenv ("BRELIX_SNAPSHOT_DIR"))
    {
        juce::Image image (juce::Image::RGB, picture.width, picture.height, false, juce::SoftwareImageType());
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
            {
                const auto* p = &picture.rgb[((size_t) y * (size_t) picture.width + (size_t) x) * 3];
                image.setPixelAt (x, y, juce::Colour (p[0], p[1], p[2]));
            }

        juce::File file (juce::File (juce::String::fromUTF8 (folder)).getChildFile (name + ".png"));
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    return varied;
}
} // namespace

//==================================================================================================
TEST (StandaloneProgram, WithoutADisplayItSaysSoAndFails)
{
    ProgramHome home ("no-display");
    auto program = home.start ({ { "DISPLAY", std::nullopt } });
    const auto exitCode = program->waitForExit (exitTimeoutMs);

    ASSERT_TRUE (exitCode.has_value()) << "ended by signal " << program->endedBySignal();
    EXPECT_NE (*exitCode, 0);
    EXPECT_TRUE (program->output().contains ("Brelix cannot start: no X display")) << program->output();
    EXPECT_FALSE (home.settingsFile().exists());
}

TEST (StandaloneProgram, EndingSignalsSaveTheRestoredStateFirst)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";

    X11Session x11;
    ASSERT_TRUE (x11.isOpen());

    for (const int signalNumber : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE (signalNumber == SIGTERM ? "SIGTERM" : "SIGINT");
        ProgramHome home (signalNumber == SIGTERM ? "term" : "int");
        juce::StringPairArray values;
        values.set ("filterState", stateTextWithGlide (0.65f));
        ASSERT_TRUE (home.settingsFile().replaceWithText (propertiesText (values), false, false, nullptr));

        auto program = home.start();
        ASSERT_NE (x11.waitForWindow ("Brelix", program->processId(), startTimeoutMs), 0u) << program->output();
        if (signalNumber == SIGTERM)
            EXPECT_TRUE (screenShowsSomething (x11, "standalone-program-screen"));

        ASSERT_TRUE (program->sendSignal (signalNumber));
        const auto exitCode = program->waitForExit (exitTimeoutMs);
        ASSERT_TRUE (exitCode.has_value()) << "ended by signal " << program->endedBySignal() << "\n" << program->output();
        EXPECT_EQ (*exitCode, 0);

        EXPECT_FLOAT_EQ (storedGlide (home.settingsFile()), 0.65f);
        EXPECT_EQ (keysOf (home.settingsFile()), juce::StringArray ({ "filterState", "windowX", "windowY", "audioSetup", "shouldMuteInput" }));
    }
}

TEST (StandaloneProgram, ClosingTheWindowWritesEveryKeyInOrder)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";

    X11Session x11;
    ASSERT_TRUE (x11.isOpen());
    ProgramHome home ("close");

    auto program = home.start();
    ASSERT_NE (x11.waitForWindow ("Brelix", program->processId(), startTimeoutMs), 0u) << program->output();

    // The framework replaces the window's first native window while the program starts (the
    // system title bar and the editor's resizing are applied to it): the close request goes to
    // the window that is there once the editor has drawn.
    EXPECT_TRUE (screenShowsSomething (x11, "standalone-program-before-close"));
    auto window = x11.waitForWindow ("Brelix", program->processId(), startTimeoutMs);

    for (int settled = 0; settled < 3 && window != 0;)
    {
        juce::Thread::sleep (200);
        const auto now = x11.waitForWindow ("Brelix", program->processId(), startTimeoutMs);
        settled = now == window ? settled + 1 : 0;
        window = now;
    }

    ASSERT_NE (window, 0u) << program->output();
    ASSERT_TRUE (x11.requestClose (window));

    const auto exitCode = program->waitForExit (exitTimeoutMs);
    ASSERT_TRUE (exitCode.has_value()) << "ended by signal " << program->endedBySignal() << "\n" << program->output();
    EXPECT_EQ (*exitCode, 0);
    EXPECT_FALSE (x11.hasWindow ("Brelix", program->processId()));

    EXPECT_EQ (keysOf (home.settingsFile()), juce::StringArray ({ "filterState", "windowX", "windowY", "audioSetup", "shouldMuteInput" }));
    EXPECT_FLOAT_EQ (storedGlide (home.settingsFile()), defaultGlide());
}

TEST (StandaloneProgram, DamagedPropertiesStartWithDefaultsInBoundedMemory)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";

    X11Session x11;
    ASSERT_TRUE (x11.isOpen());

    // Two of the damaged files (all of them are checked in this process by the settings file's
    // own tests): one the framework's reader would recurse into without end, one whose state
    // would make the framework's decoder take all memory.
    for (const auto& c : testing_support::damagedSettingsFiles())
    {
        if (juce::String (c.name) != "deep" && juce::String (c.name) != "huge-count")
            continue;

        SCOPED_TRACE (c.name);
        ProgramHome home (juce::String ("damaged-") + c.name);
        ASSERT_TRUE (home.settingsFile().replaceWithText (c.text, false, false, nullptr));

        auto program = home.start();
        ASSERT_NE (x11.waitForWindow ("Brelix", program->processId(), startTimeoutMs), 0u) << program->output();
        EXPECT_LT (program->peakMemoryKb(), 1024L * 1024L);

        ASSERT_TRUE (program->sendSignal (SIGTERM));
        const auto exitCode = program->waitForExit (exitTimeoutMs);
        ASSERT_TRUE (exitCode.has_value()) << "ended by signal " << program->endedBySignal() << "\n" << program->output();
        EXPECT_EQ (*exitCode, 0);

        EXPECT_EQ (MarloStandaloneFilterApp::movedAsideFileFor (home.settingsFile()).existsAsFile(), c.movedAside);
        EXPECT_EQ (program->output().contains ("could not be read"), c.movedAside) << program->output();
        EXPECT_FLOAT_EQ (storedGlide (home.settingsFile()), defaultGlide()) << "defaults, saved again";
    }
}
