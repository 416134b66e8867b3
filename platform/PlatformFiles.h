#pragma once

#include <JuceHeader.h>

namespace marlo
{
/**
    The file operations through which the product touches the files of its data folder that
    something else may have replaced: a named pipe, a device or a link where a settings,
    MIDI-learn or preset file should be, or another process's file where it moves one aside.

    Each asks the system to check and act in one step, so nothing can be swapped in between a
    check and the use: a file is read only when the opened object is a regular file (a pipe or a
    device is opened without waiting for a writer and refused), an empty file is created only
    where nothing at all is at the path (a link, even a dangling one, is never followed by a
    creation), and a move never replaces what is at its target.
*/
struct PlatformFiles
{
    enum class ReadResult
    {
        ok,
        missing,        // nothing at the path, or it cannot be opened
        notRegular,     // a folder, a pipe, a device or a socket
        tooLarge,       // larger than the limit
        failed          // a read error
    };

    /** Reads a regular file whole into the block (replacing its content), when it holds at most
        maxBytes bytes. Links are followed to the file they name. */
    static ReadResult readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& content);

    /** Creates an empty regular file when nothing (not even a link) is at the path. True when
        the file was created; false when something was there already or the creation failed.
        The parent folder must exist. */
    static bool createEmptyFileIfAbsent (const juce::File& file);

    enum class MoveResult
    {
        moved,
        targetExists,   // something (a file, a folder, a link) is at the target: nothing moved
        sourceMissing,  // nothing at the source
        failed          // the move is refused
    };

    /** Renames a file (or a link, itself) to a target in the same folder when nothing at all is
        at the target; never replaces, and never removes, anything there. */
    static MoveResult moveWithoutReplacing (const juce::File& source, const juce::File& target);
};
} // namespace marlo
