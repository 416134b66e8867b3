// Entry point of the host-level tests. Like the unit tests, the host runs with HOME and
// XDG_DATA_HOME pointed at a private folder, so the plug-ins it loads never touch real settings;
// its maker-wide settings switch the news off, so they never reach the network either.

#include "tests/PrivateHome.h"
#include "tests/RunTests.h"

#include <juce_audio_processors/juce_audio_processors.h>

int main (int argc, char** argv)
{
    const testing_support::PrivateHome home ("brelix-host");
    if (home.path().empty() || ! testing_support::switchNewsOff (home.path()))
        return 2;

    return testing_support::runTestsWithJuce (argc, argv);
}
