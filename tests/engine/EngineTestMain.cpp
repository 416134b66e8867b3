// Entry point of the engine's tests: JUCE's message system is up for the convolver's change
// messages, and HOME points at a private folder for as long as the tests run.

#include "PrivateHome.h"
#include "RunTests.h"

#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    const testing_support::PrivateHome home ("brelix-engine-test");
    if (home.path().empty())
        return 2;

    return testing_support::runTestsWithJuce (argc, argv);
}
