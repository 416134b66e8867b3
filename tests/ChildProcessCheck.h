#pragma once

// Checks that could crash or hang the test process run in a child process instead: Google Test's
// death-test machinery in its "threadsafe" style, which starts the test binary afresh (up to the
// check) rather than forking a process whose other threads may hold locks. A crash or a hang
// then fails the one test, and the run goes on.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace testing_support
{
/** Runs the check in a child process and expects it to return true. The check says what went
    wrong on stderr (shown with the failure); after `seconds` it counts as hung. The child's
    private home (see PrivateHome.h) is removed before it ends. */
inline void expectCleanRunInChildProcess (const std::function<bool()>& check, unsigned seconds = 300)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_EXIT (
        {
            ::alarm (seconds);
            const bool passed = check();
            std::fflush (nullptr);

            // The child ends without running destructors: its private home goes by hand.
            if (const char* home = std::getenv ("HOME"); home != nullptr && std::strncmp (home, "/tmp/brelix-", 12) == 0)
            {
                std::error_code ignored;
                std::filesystem::remove_all (home, ignored);
            }

            std::_Exit (passed ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}
} // namespace testing_support
