#pragma once

// Settings files as large and as dense as Brelix's settings reader takes them, for the
// benchmarks of construction and settings saves (in process and through the built plug-ins).
// Plain C++, so that both benchmark programs include it.

#include <string>

namespace bench_support
{
/** The settings reader's size limit (GlobalSettings::maxSettingsFileBytes). */
constexpr long long settingsFileLimit = 8 * 1024;

/**
    A settings file of the given size holding its own keys and then as many other attributes as
    fit, the shortest there can be (three-letter names, empty values), named in descending
    order, the order that costs the framework's name pool most; padded with spaces to the size.
*/
inline std::string denseSettingsText (const std::string& tag, const std::string& ownKeys, long long bytes)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<" + tag + " " + ownKeys;

    for (int n = 26 * 26 * 26 - 1; n >= 0 && (long long) text.size() + 7 + 2 <= bytes; --n)
    {
        const char name[] = { (char) ('a' + n / 676), (char) ('a' + n / 26 % 26), (char) ('a' + n % 26), 0 };
        text += std::string (" ") + name + "=\"\"";
    }

    text += "/>";
    if ((long long) text.size() < bytes)
        text.append ((size_t) (bytes - (long long) text.size()), ' ');
    return text;
}
} // namespace bench_support
