#pragma once

#include <JuceHeader.h>

namespace marlo
{
/**
    The two system services behind the data folders, each one small call.

    On Windows the base folder is the documents folder shared by all users and a followable link
    is a reparse point (a symbolic link or a junction). Elsewhere the base folder is the user's
    data folder ($XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share) and a
    followable link is a symbolic link.
*/
struct PlatformFolders
{
    /** The folder that holds the maker's data folder, or an empty File when the system gives none. */
    static juce::File getCommonDocumentsFolder();

    /** True when the path itself (not a folder above it) is a link that the folder resolver follows. */
    static bool isFollowableLink (const juce::File& path);

    /** The final, absolute target of a link after every further link has been followed.
        An empty File when it cannot be resolved: a loop, a dangling link or a target that is not
        an absolute path. */
    static juce::File getFinalLinkTarget (const juce::File& link);
};
} // namespace marlo
