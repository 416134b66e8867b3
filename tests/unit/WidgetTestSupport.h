#pragma once

// Helpers of the widget tests: a processor that owns a few real parameters, a parent window with
// the product's look-and-feel, synthetic mouse events, listeners that record what the widgets
// send, the message pump and snapshots (kept as PNG files when BRELIX_SNAPSHOT_DIR is set).

#include "MessagePump.h"
#include "Snapshots.h"
#include "StubProcessor.h"
#include "processor/MarloParameterBool.h"
#include "processor/MarloParameterChoice.h"
#include "processor/MarloParameterFloat.h"
#include "widgets/MarloLookAndFeel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace widget_tests
{
using testing_support::drainMessages;
using testing_support::keepSnapshot;
using testing_support::pumpFor;
using testing_support::pumpUntil;

inline bool haveDisplay()
{
    return std::getenv ("DISPLAY") != nullptr;
}

#define WIDGET_TEST_NEEDS_DISPLAY()                 \
    if (! widget_tests::haveDisplay())              \
    GTEST_SKIP() << "needs a display (run under xvfb-run)"

//==================================================================================================
/** A processor that owns the parameters of a test, so gestures and host notifications work as in
    the product. */
class ParameterHost : public testing_support::StubProcessor
{
public:
    marlo::MarloParameterFloat& addFloat (const juce::String& name, float defaultNormalised, int unitType = 0)
    {
        auto* p = new marlo::MarloParameterFloat ({ name, 1 }, defaultNormalised, {}, unitType, 0.0f, 1.0f);
        addParameter (p);
        return *p;
    }

    marlo::MarloParameterFloat& addFloat (const juce::String& name, float defaultNormalised,
                                          juce::NormalisableRange<float> range)
    {
        auto* p = new marlo::MarloParameterFloat ({ name, 1 }, defaultNormalised, range, {}, {}, {});
        addParameter (p);
        return *p;
    }

    marlo::MarloParameterChoice& addChoice (const juce::String& name, juce::StringArray choices)
    {
        auto* p = new marlo::MarloParameterChoice ({ name, 1 }, 0.0f, {}, std::move (choices));
        addParameter (p);
        return *p;
    }

    marlo::MarloParameterBool& addBool (const juce::String& name)
    {
        auto* p = new marlo::MarloParameterBool ({ name, 1 }, false, {});
        addParameter (p);
        return *p;
    }
};

/** Records a parameter's gestures and host notifications: "begin", "end", "value 0.75". */
class ParameterRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ParameterRecorder (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~ParameterRecorder() override { parameter.removeListener (this); }

    std::vector<std::string> events;

private:
    void parameterValueChanged (int, float value) override
    {
        events.push_back ("value " + juce::String (value, 3).toStdString());
    }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }

    juce::AudioProcessorParameter& parameter;
};

/** Records the action messages a widget sends. */
struct ActionRecorder : juce::ActionListener
{
    void actionListenerCallback (const juce::String& message) override { messages.add (message); }
    juce::StringArray messages;
};

/** Does with a knob's events what the editor window does (gestures from drag start to drag end,
    every value written to the parameter) and records them: "begin", "value 0.500", "end". */
struct KnobListener : juce::Slider::Listener
{
    explicit KnobListener (juce::RangedAudioParameter* p = nullptr) : parameter (p) {}

    void sliderDragStarted (juce::Slider*) override
    {
        events.push_back ("begin");
        if (parameter != nullptr)
            parameter->beginChangeGesture();
    }
    void sliderValueChanged (juce::Slider* slider) override
    {
        events.push_back ("value " + juce::String (slider->getValue(), 3).toStdString());
        if (parameter != nullptr)
            parameter->setValueNotifyingHost ((float) slider->getValue());
    }
    void sliderDragEnded (juce::Slider*) override
    {
        events.push_back ("end");
        if (parameter != nullptr)
            parameter->endChangeGesture();
    }

    juce::RangedAudioParameter* parameter;
    std::vector<std::string> events;
};

//==================================================================================================
/** The editor window's place in the widget tests: a parent with the product's look-and-feel.
    It stays off the desktop: a bare virtual X server (no window manager) lacks the atoms the
    framework's window creation needs. Menus still open, as children of their target's parent, and
    animations run; both need a display for the screen geometry, hence WIDGET_TEST_NEEDS_DISPLAY. */
class TestWindow : public juce::Component
{
public:
    explicit TestWindow (int width = 400, int height = 300)
    {
        setLookAndFeel (&lookAndFeel);
        setSize (width, height);
        setOpaque (true);
    }

    ~TestWindow() override
    {
        // Closed menus delete themselves when their completion runs.
        juce::PopupMenu::dismissAllActiveMenus();
        drainMessages();
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff2c2c2d)); }

    marlo::MarloLookAndFeel lookAndFeel;
};

//==================================================================================================
/** Synthetic mouse events for one component, with the buttons and keys they carry. */
class Mouse
{
public:
    explicit Mouse (juce::Component& c) : target (c) {}

    static constexpr auto left = juce::ModifierKeys::leftButtonModifier;
    static constexpr auto right = juce::ModifierKeys::rightButtonModifier;

    juce::MouseEvent event (juce::Point<float> position, juce::ModifierKeys mods, int clicks = 1,
                            juce::Component* eventComponent = nullptr) const
    {
        auto* component = eventComponent != nullptr ? eventComponent : &target;
        return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 component, component, juce::Time::getCurrentTime(), downPosition, downTime, clicks,
                 position != downPosition };
    }

    void press (juce::Point<float> position, juce::ModifierKeys mods = left, int clicks = 1)
    {
        downPosition = position;
        downTime = juce::Time::getCurrentTime();
        buttons = mods;
        clickCount = clicks;
        target.mouseDown (event (position, mods, clicks));
    }

    void drag (juce::Point<float> position) { target.mouseDrag (event (position, buttons, clickCount)); }

    void release (juce::Point<float> position)
    {
        target.mouseUp (event (position, buttons, clickCount));
    }

    void click (juce::Point<float> position, juce::ModifierKeys mods = left)
    {
        press (position, mods);
        release (position);
    }

    /** Two clicks, then the double-click, as the framework sends them: after the second
        click's release. */
    void doubleClick (juce::Point<float> position)
    {
        click (position);
        press (position, left, 2);
        release (position);
        target.mouseDoubleClick (event (position, left, 2));
    }

    void wheel (float deltaY, bool reversed = false, float deltaX = 0.0f)
    {
        juce::MouseWheelDetails details;
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        details.isReversed = reversed;
        details.isSmooth = false;
        details.isInertial = false;
        const auto centre = target.getLocalBounds().getCentre().toFloat();
        target.mouseWheelMove (event (centre, {}, 1), details);
    }

private:
    juce::Component& target;
    juce::Point<float> downPosition;
    juce::Time downTime;
    juce::ModifierKeys buttons;
    int clickCount = 1;
};

/** A press (with a drag by the given distance while the button is down) and the release; returns
    whether a popup menu was open meanwhile, and closes it. */
inline bool pressOpensMenu (Mouse& mouse, juce::Point<float> at, juce::ModifierKeys buttons,
                            juce::Point<float> dragBy = {})
{
    mouse.press (at, buttons);
    if (! dragBy.isOrigin())
        mouse.drag (at + dragBy);
    const bool menuOpen = juce::Component::getCurrentlyModalComponent() != nullptr;
    mouse.release (at + dragBy);
    juce::PopupMenu::dismissAllActiveMenus();
    drainMessages();
    return menuOpen;
}

/** Picks an item of the open menu by keyboard: Down `downPresses` times, then Return. */
inline void chooseFromOpenMenu (int downPresses)
{
    auto* menu = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (menu, nullptr);
    for (int i = 0; i < downPresses; ++i)
        menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
}

/** A solid image of one colour (a picture whose pixels tell which one was drawn). */
inline juce::Image solidImage (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, w, h, false);
    image.clear (image.getBounds(), colour);
    return image;
}
} // namespace widget_tests
