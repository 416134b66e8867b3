// Test entry point. Every test process runs with HOME and XDG_DATA_HOME pointed at a fresh private
// folder, so no test ever reads or writes the real user's settings, presets or MIDI-learn files,
// and every news fetcher that a test makes (with each processor) asks a closed port on this
// machine, so no test ever reaches the network.

#include "PrivateHome.h"
#include "RunTests.h"
#include "unit/LocalHttpServer.h"

#include <JuceHeader.h>

int main (int argc, char** argv)
{
    const testing_support::PrivateHome home ("brelix-test");
    if (home.path().empty())
        return 2;

    return testing_support::runTestsWithJuce (argc, argv, []
    {
        marlo::NewsFeedSettings::setForProcess (testing_support::newsFeedOnClosedLocalPort());
    });
}
