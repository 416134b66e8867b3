// Test entry point. Every test process runs with HOME and XDG_DATA_HOME pointed at a fresh private
// folder, so no test ever reads or writes the real user's settings, presets or MIDI-learn files.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
std::string makePrivateHome()
{
    char pattern[] = "/tmp/brelix-test-XXXXXX";
    if (char* dir = ::mkdtemp (pattern))
        return dir;
    std::abort();
}

void removeTree (const std::string& path)
{
    juce::File (juce::String::fromUTF8 (path.c_str())).deleteRecursively();
}
} // namespace

int main (int argc, char** argv)
{
    const auto home = makePrivateHome();
    const auto data = home + "/data";
    ::setenv ("HOME", home.c_str(), 1);
    ::setenv ("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }

    removeTree (home);
    return result;
}
