#pragma once

// Popup menus as lines of text that a test compares with what it expects: "A/" opens a submenu
// (its items indented by two spaces when the description goes deep), "---" is a separator, and
// each plain item is written by the caller's function.

#include <JuceHeader.h>

#include <functional>
#include <string>
#include <vector>

namespace testing_support
{
using MenuItemText = std::function<std::string (const juce::PopupMenu::Item&)>;

inline void describeMenu (const juce::PopupMenu& menu, const MenuItemText& itemText, bool deep,
                          std::vector<std::string>& lines, const std::string& indent = {})
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            lines.push_back (indent + "---");
        else if (item.subMenu != nullptr)
        {
            lines.push_back (indent + item.text.toStdString() + "/");
            if (deep)
                describeMenu (*item.subMenu, itemText, deep, lines, indent + "  ");
        }
        else
            lines.push_back (indent + itemText (item));
    }
}

inline std::vector<std::string> describeMenu (const juce::PopupMenu& menu, const MenuItemText& itemText, bool deep)
{
    std::vector<std::string> lines;
    describeMenu (menu, itemText, deep, lines);
    return lines;
}
} // namespace testing_support
