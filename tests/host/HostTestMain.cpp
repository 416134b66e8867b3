// Entry point of the host-level tests. Like the unit tests, the host runs with HOME and
// XDG_DATA_HOME pointed at a private folder, so the plug-ins it loads never touch real settings.

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

int main (int argc, char** argv)
{
    char pattern[] = "/tmp/brelix-host-XXXXXX";
    char* dir = ::mkdtemp (pattern);
    if (dir == nullptr)
        return 2;

    const std::string home (dir);
    ::setenv ("HOME", home.c_str(), 1);
    ::setenv ("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv ("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
        juce::DeletedAtShutdown::deleteAll();
    }

    juce::File (juce::String::fromUTF8 (home.c_str())).deleteRecursively();
    return result;
}
