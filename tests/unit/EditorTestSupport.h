#pragma once

// What the editor tests share: a processor with its editor in a private data folder, a real
// window on the (virtual) display, and presses delivered through that window as the system
// delivers them.

#include "MessagePump.h"
#include "ScopedDataHome.h"
#include "XErrorTolerance.h"
#include "editor/BrelixEditor.h"
#include "editor/BrelixPluginWindow.h"
#include "processor/BrelixProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace testing_support
{
inline bool hasDisplay()
{
    const char* display = std::getenv ("DISPLAY");
    return display != nullptr && display[0] != 0;
}

/** Presses and releases the left button at a point of a component that is on the desktop, as
    many times as asked, close enough together to count as one multiple click. */
inline void clickThroughPeer (juce::Component& target, juce::Point<int> localPoint, int times)
{
    auto* peer = target.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto position = peer->getComponent().getLocalPoint (&target, localPoint).toFloat();
    auto time = juce::Time::currentTimeMillis();

    auto send = [&] (juce::ModifierKeys modifiers)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, modifiers,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        time += 40;
    };

    send ({});
    for (int i = 0; i < times; ++i)
    {
        send (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
        send ({});
    }
}

/** The product settings file's element, or nullptr while it holds none. */
inline std::unique_ptr<juce::XmlElement> productSettings()
{
    return juce::parseXML (marlo::GlobalSettings().getProductSettingsFile());
}

/** Waits until a window has its panel built with the image store's pictures. */
inline void waitForPictures (BrelixPluginWindow& window)
{
    ASSERT_TRUE (pumpUntil ([&window] { return ! window.isRecolouring(); }, 20000));
}

/** A processor in a private data folder, and its editor when opened. */
class EditorFixture : public ::testing::Test
{
protected:
    /** Opens the editor and lets its pictures arrive (its panel is built once they are). */
    BrelixEditor& openEditor()
    {
        editor = std::make_unique<BrelixEditor> (*processor);
        waitForPictures (editor->getWindow());
        return *editor;
    }

    void closeEditor() { editor.reset(); }

    BrelixPluginWindow& window() { return editor->getWindow(); }

    /** Puts the editor on the display (skipping the test where there is none). */
    void showEditorOnDesktop()
    {
        tolerateXErrors();
        editor->setVisible (true);
        editor->addToDesktop (0);
        pumpFor (50);
    }

    ScopedDataHome home { "editor" };
    std::unique_ptr<BrelixProcessor> processor = std::make_unique<BrelixProcessor>();
    std::unique_ptr<BrelixEditor> editor;
};
} // namespace testing_support
