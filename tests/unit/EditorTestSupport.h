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

/** The mouse as the system moves it over a component that is on the desktop: every event goes
    through the component's peer with the time it carries, from which the framework counts
    multiple clicks (within 400 ms and a few pixels of the last press). */
class PeerMouse
{
public:
    static constexpr auto left = juce::ModifierKeys::leftButtonModifier;
    static constexpr auto right = juce::ModifierKeys::rightButtonModifier;

    explicit PeerMouse (juce::Component& onDesktop)
        : peer (onDesktop.getPeer()),
          // Well after the last event of any earlier mouse, so no press counts as a second click.
          time (juce::jmax (juce::Time::currentTimeMillis(), lastTime() + 1000))
    {
    }

    ~PeerMouse() { lastTime() = time; }

    bool isValid() const noexcept { return peer != nullptr; }

    /** Moves to a point of a component with the buttons held now. */
    void moveTo (juce::Component& target, juce::Point<float> local)
    {
        position = peer->getComponent().getLocalPoint (&target, local);
        send();
    }

    void press (juce::ModifierKeys newButtons = left)
    {
        buttons = newButtons;
        send();
    }

    void release()
    {
        buttons = {};
        send();
    }

    /** A press and release at a point of a component. */
    void click (juce::Component& target, juce::Point<float> local, juce::ModifierKeys withButtons = left)
    {
        moveTo (target, local);
        press (withButtons);
        release();
    }

    /** A click at the centre of a component. */
    void click (juce::Component& target, juce::ModifierKeys withButtons = left)
    {
        click (target, target.getLocalBounds().getCentre().toFloat(), withButtons);
    }

    /** Moves the held mouse by a distance in steps (a drag while a button is down). */
    void moveBy (juce::Point<float> distance, int steps = 4)
    {
        const auto start = position;
        for (int i = 1; i <= steps; ++i)
        {
            position = start + distance * ((float) i / (float) steps);
            send();
        }
    }

    /** One step of the wheel over a point of a component (deltaY 50/256 is one click of an X11
        wheel; other systems report larger steps; touch pads send many small smooth ones). */
    void wheel (juce::Component& target, juce::Point<float> local, float deltaY, bool smooth = false)
    {
        moveTo (target, local);
        juce::MouseWheelDetails details;
        details.deltaX = 0.0f;
        details.deltaY = deltaY;
        details.isReversed = false;
        details.isSmooth = smooth;
        details.isInertial = false;
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, position, time, details);
        time += 40;
    }

    void wheel (juce::Component& target, float deltaY) { wheel (target, target.getLocalBounds().getCentre().toFloat(), deltaY); }

    /** Lets time pass between events (only the events' times, nothing is pumped). */
    void wait (int milliseconds) { time += milliseconds; }

private:
    void send()
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, buttons,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        time += 10;
    }

    static juce::int64& lastTime()
    {
        static juce::int64 last = 0;
        return last;
    }

    juce::ComponentPeer* peer;
    juce::int64 time;
    juce::Point<float> position;
    juce::ModifierKeys buttons;
};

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
