#pragma once

// Settings files as large and as dense as Brelix's settings reader takes them, for the
// benchmarks of construction and settings saves (in process and through the built plug-ins).
// Plain C++, so that both benchmark programs include it.

#include <string>

namespace bench_support
{
/** The settings reader's bound (GlobalSettings::maxSettingsFileBytes). */
constexpr long long settingsFileLimit = 1024 * 1024;

/** The size of the largest file below that the reader takes: its size rule counts the text as
    the product would write it, with room for the product's own keys and for a line break after
    every 61 bytes of attributes (the writer breaks a little less often), which a file of these
    very short attributes just at the bound exceeds by some 1.5 %. */
constexpr long long largestDenseSettingsFile = settingsFileLimit - 32 * 1024;

/**
    A settings file of the given size as the product writes one (the XML declaration, "\r\n" line
    ends, attribute lines wrapped once they pass 60 bytes), holding its own keys and then as many
    other attributes as fit, the shortest there can be (four-letter names, empty values), named in
    descending order (which the reader then sorts); padded with spaces after the element to the
    size.
*/
inline std::string denseSettingsText (const std::string& tag, const std::string& ownKeys, long long bytes)
{
    const std::string lineBreak = "\r\n" + std::string (tag.size() + 1, ' ');
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<" + tag + " " + ownKeys;
    size_t lineLength = ownKeys.size() + 1;

    for (int n = 26 * 26 * 26 * 26 - 1; n >= 0; --n)
    {
        const char name[] = { (char) ('a' + n / 17576), (char) ('a' + n / 676 % 26), (char) ('a' + n / 26 % 26), (char) ('a' + n % 26), 0 };
        const std::string attribute = std::string (" ") + name + "=\"\"";
        const bool breaks = lineLength > 60;

        if ((long long) (text.size() + (breaks ? lineBreak.size() : 0) + attribute.size() + 4) > bytes)
            break;

        if (breaks)
        {
            text += lineBreak;
            lineLength = 0;
        }

        text += attribute;
        lineLength += attribute.size();
    }

    text += "/>\r\n";
    if ((long long) text.size() < bytes)
        text.append ((size_t) (bytes - (long long) text.size()), ' ');
    return text;
}
} // namespace bench_support
