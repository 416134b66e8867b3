// Processors read and write the settings files: every benchmark run uses a private home and data
// folder, set up before main and removed at exit, so no benchmark touches the real ones; the news
// is switched off there, so no benchmark reaches the network.

#include "tests/PrivateHome.h"

#include <cstdio>
#include <cstdlib>

namespace
{
const testing_support::PrivateHome& privateHome()
{
    static const testing_support::PrivateHome home ("brelix-bench");
    if (home.path().empty() || ! testing_support::switchNewsOff (home.path()))
    {
        // Running on would read and write the user's real settings.
        std::fprintf (stderr, "brelix_bench: cannot make a private home folder in $TMPDIR or /tmp\n");
        std::exit (2);
    }
    return home;
}

const auto& home = privateHome();
}
