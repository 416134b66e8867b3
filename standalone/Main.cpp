// The standalone program's entry: the framework's main() starts this application.

#include "MarloStandaloneFilterApp.h"

JUCE_CREATE_APPLICATION_DEFINE (marlo::MarloStandaloneFilterApp)
