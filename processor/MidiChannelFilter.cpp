/*
 * Decides from raw bytes whether a message passes. Note-on or note-off with data byte above 127
 * fails; otherwise channel -1 passes everything.
 */
#include "MidiChannelFilter.h"

bool MidiChannelFilter::passes (const juce::uint8* data, int size, int channel) noexcept
{
    if (data == nullptr || size < 1)
        return false;

    const int status = data[0];
    const int type = status & 0xf0;
    if ((type == 0x80 || type == 0x90) && size >= 2 && data[1] > 127)
        return false;

    if (channel == -1)
        return true;

    // Example: status 0x93 is channel 4, and 0xF8 counts as channel 0.
    const int messageChannel = status >= 0xf0 ? 0 : (status & 0x0f) + 1;
    return messageChannel == channel;
}
