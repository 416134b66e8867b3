#pragma once

#include <JuceHeader.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace testing_support
{
/** Sets or removes an environment variable for the lifetime of the object. */
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* variableName, const char* value)
        : name (variableName)
    {
        if (const char* old = std::getenv (name))
            previous = std::string (old);

        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    ~ScopedEnvironmentVariable()
    {
        if (previous.has_value())
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironmentVariable)
};

/** A fresh folder below the test run's private data folder, empty at the start, which stands as
    XDG_DATA_HOME until the object goes; then the variable is restored and the folder removed. */
class ScopedDataHome
{
public:
    explicit ScopedDataHome (const juce::String& name)
        : folder (privateDataFolder().getChildFile (name)),
          variable ("XDG_DATA_HOME", folder.getFullPathName().toRawUTF8())
    {
        folder.deleteRecursively();
        folder.createDirectory();
    }

    ~ScopedDataHome() { folder.deleteRecursively(); }

    /** The folder that the test binary's main gave as XDG_DATA_HOME. */
    static juce::File privateDataFolder()
    {
        // Taken at the first use, before any test has changed the variable.
        static const juce::File original = []
        {
            const char* value = std::getenv ("XDG_DATA_HOME");
            return value != nullptr && value[0] == '/' ? juce::File (juce::String::fromUTF8 (value))
                                                       : juce::File::getSpecialLocation (juce::File::tempDirectory);
        }();
        return original;
    }

    const juce::File folder;

private:
    ScopedEnvironmentVariable variable;

    JUCE_DECLARE_NON_COPYABLE (ScopedDataHome)
};
} // namespace testing_support
