#pragma once

#include <JuceHeader.h>

namespace marlo
{
/**
    Moves a file into the user's trash, from where the desktop can put it back.

    On Linux this is the freedesktop trash of the user's data folder ($XDG_DATA_HOME/Trash when
    that is an absolute path, else $HOME/.local/share/Trash): the file goes into its "files"
    folder under a name not yet taken there ("Pad.vkp", then "Pad.2.vkp", "Pad.3.vkp", ...), and
    "info/<that name>.trashinfo" records its original path (escaped as an address path) and the
    time of deletion. Missing folders are made (owner only). A file on another file system is
    copied into the trash and then removed. Elsewhere the system's own trash is used.

    On failure the file stays where it was, nothing is left behind in the trash, and the result
    says why.
*/
struct PlatformTrash
{
    /** Moves a file (not a folder) into the trash. */
    static juce::Result moveToTrash (const juce::File& file);

    /** The trash folder that moveToTrash uses on this system (Linux), or an empty File. */
    static juce::File getTrashFolder();

    /** The path as the info file writes it: every byte of its UTF-8 form other than letters,
        digits, "/", "-", ".", "_" and "~" written as "%XX". */
    static juce::String escapePath (const juce::String& path);
};
} // namespace marlo
