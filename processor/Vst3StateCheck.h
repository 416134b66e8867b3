#pragma once

#include <JuceHeader.h>

namespace marlo
{
/**
    Whether the framework's VST3 wrapper can take a component state without reading outside it.

    The wrapper (which also stands in for the VST2 plug-in in hosts that replace one by the
    other) looks into a state before the processor sees it, and trusts every size it finds
    there: the "VstW" header of a VST2 session with its header length, the "CcnK" bank with its
    chunk size, a whole "VST3" preset file with its chunk list and chunk offsets, and its own
    private data at the end of the processor's block (a size, then a serialised ValueTree). A
    wrong size makes it read, or hand on, memory outside the state: the host crashes.

    isSafeForWrapper follows the wrapper's own reading of these records (for JUCE 7.0.5) and
    says whether every offset and size it would use lies inside the state and whether the private
    data is the small, flat tree that the wrapper writes (a few scalar properties, no children),
    which its reader can take without recursing or allocating what the sizes claim. What the
    wrapper hands to the processor needs no check here: the processor checks its own block.
*/
struct Vst3StateCheck
{
    /** The largest state that is taken at all (a state of this product is a few kilobytes). */
    static constexpr size_t maxStateBytes = 16 * 1024 * 1024;

    static bool isSafeForWrapper (const void* data, size_t numBytes) noexcept;
};
} // namespace marlo
