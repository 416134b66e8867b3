// Processors read and write the settings files: every benchmark run uses a private home and data
// folder, set up before main, so no benchmark touches the real ones; the news is switched off
// there, so no benchmark reaches the network.

#include "tests/PrivateHome.h"

namespace
{
const auto privateHome = testing_support::usePrivateHome ("brelix-bench");
const bool newsOff = ! privateHome.empty() && testing_support::switchNewsOff (privateHome);
}
