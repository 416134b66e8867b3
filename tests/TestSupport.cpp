/*
 * Both helpers read HOME or XDG_DATA_HOME at each call; when the variable is unset the first
 * returns an empty File and the second touches nothing.
 */
#include "TestSupport.h"

#include <cstdlib>

namespace testing_support
{
juce::File testHomeFolder()
{
    if (auto* home = std::getenv ("HOME"))
        return juce::File (juce::String::fromUTF8 (home));
    return {};
}

void clearTestDataFolder()
{
    if (auto* data = std::getenv ("XDG_DATA_HOME"))
    {
        juce::File folder (juce::String::fromUTF8 (data));
        folder.deleteRecursively();
        folder.createDirectory();
    }
}
} // namespace testing_support
