#include "StoredState.h"

#include "processor/BrelixProcessor.h"
#include "processor/SafeXml.h"

namespace marlo
{
juce::String StoredState::toText (const juce::MemoryBlock& block)
{
    return block.toBase64Encoding();
}

std::optional<juce::MemoryBlock> StoredState::fromText (const juce::String& text)
{
    // The framework's decoder believes the count before the "." and sizes its block to it
    // (a negative count throws, a huge one takes all memory): the count is checked first.
    const int dot = text.indexOfChar ('.');

    if (dot < 1 || dot > 8)
        return std::nullopt;

    juce::int64 count = 0;

    for (int i = 0; i < dot; ++i)
    {
        const auto c = text[i];

        if (c < '0' || c > '9')
            return std::nullopt;

        count = count * 10 + (c - '0');
    }

    if (count < 1 || count > maxStateBytes)
        return std::nullopt;

    // Six bits per character: a shorter text would leave the end of the block as zeros.
    const juce::int64 charactersNeeded = (count * 8 + 5) / 6;

    if ((juce::int64) text.length() - (dot + 1) < charactersNeeded)
        return std::nullopt;

    juce::MemoryBlock block;

    if (! block.fromBase64Encoding (text) || (juce::int64) block.getSize() != count)
        return std::nullopt;

    return block;
}

bool StoredState::isInstrumentState (const juce::MemoryBlock& block)
{
    if (block.getSize() == 0 || (juce::int64) block.getSize() > maxStateBytes)
        return false;

    const auto element = parseXmlFromBinary (block.getData(), (int) block.getSize());
    return element != nullptr && element->hasTagName (BrelixProcessor::stateTag);
}

StoredState::FileRead StoredState::readFile (const juce::File& file, juce::MemoryBlock& block)
{
    block.reset();

    if (! file.existsAsFile())
        return FileRead::unreadable;

    const auto size = file.getSize();

    if (size <= 0 || size > maxStateBytes)
        return FileRead::unreadable;

    juce::FileInputStream in (file);

    if (! in.openedOk() || in.readIntoMemoryBlock (block, (ssize_t) size) != (size_t) size)
    {
        block.reset();
        return FileRead::unreadable;
    }

    if (! isInstrumentState (block))
    {
        block.reset();
        return FileRead::notAState;
    }

    return FileRead::ok;
}
} // namespace marlo
