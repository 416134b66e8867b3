// The window driven as the system drives it: every press, drag, wheel step and key goes through
// the editor's peer (keys as X events to its window), so the framework counts clicks, finds the
// component under the mouse and routes keys as it does for a user. Covered: a quick second drag on
// a knob, the wheel over every kind of widget, the swap-mouse-buttons setting at a build and when
// chosen, and the computer keys and the wheel over the on-screen keyboard.

#include "EditorTestSupport.h"
#include "WidgetTestSupport.h"
#include "X11Session.h"

#include <map>

namespace
{
using namespace testing_support;
using widget_tests::ParameterRecorder;
namespace bp = BrelixParameter;
using Button = BrelixPluginWindow::TopBarButton;

class WindowPointerAndKeys : public EditorFixture
{
protected:
    void SetUp() override
    {
        if (! hasDisplay())
            GTEST_SKIP() << "needs a display";
        openOnDesktop();
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        drainMessages();
        closeEditor();
    }

    void openOnDesktop()
    {
        openEditor();
        showEditorOnDesktop();
        ASSERT_NE (editor->getPeer(), nullptr);
    }

    juce::AudioProcessorParameter& parameter (int index) { return *processor->getParameterAt (index); }

    static bool menuIsOpen() { return juce::Component::getCurrentlyModalComponent() != nullptr; }

    static void closeMenus()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        drainMessages();
    }

    /** Keys to the window as the system delivers them; an open menu takes them. */
    void pressKey (int keyCode) { editor->getPeer()->handleKeyPress (juce::KeyPress (keyCode)); }

    /** Chooses "Swap Mouse Buttons" from the options menu, opened by a left click. */
    void chooseSwapMouseButtons()
    {
        const bool before = processor->swapMouseButtons;
        PeerMouse mouse (*editor);
        mouse.click (window().getTopBarButton (Button::optionsButtonId));
        ASSERT_TRUE (pumpUntil (menuIsOpen, 5000)) << "the options menu opens with the left button";
        // Oversampling, Preset Clipboard, Show Notifications, Swap Mouse Buttons.
        for (int i = 0; i < 4; ++i)
            pressKey (juce::KeyPress::downKey);
        pressKey (juce::KeyPress::returnKey);
        ASSERT_TRUE (pumpUntil ([&] { return processor->swapMouseButtons != before; }, 5000));
        drainMessages();
    }

    /** Every parameter's value, the page, the news panel and its count, the mod wheel: what a
        wheel step that acts on nothing must leave as it was. */
    struct Everything
    {
        std::vector<float> values;
        int page;
        bool newsShown;
        int newItems;
        double modWheel;

        bool operator== (const Everything& o) const
        {
            return values == o.values && page == o.page && newsShown == o.newsShown && newItems == o.newItems
                && modWheel == o.modWheel;
        }
    };

    Everything everything()
    {
        Everything e;
        for (auto* p : processor->getParameters())
            e.values.push_back (p->getValue());
        e.page = processor->page.load();
        e.newsShown = window().getNotificationPanel().isVisible();
        e.newItems = processor->notifications.newItemCount.load();
        e.modWheel = window().getKnob (43).getValue();
        return e;
    }
};

//==================================================================================================
TEST_F (WindowPointerAndKeys, AQuickSecondDragTurnsAKnobAndTwoStillClicksResetIt)
{
    auto& knob = window().getKnob (4);
    auto& frequency = parameter (bp::FilterFrequency);
    ASSERT_EQ (knob.getParameter(), &frequency);
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    PeerMouse mouse (*editor);

    auto startAt = [&] (float value)
    {
        frequency.setValueNotifyingHost (value);
        window().refresh();
        mouse.wait (1000);
    };
    auto dragUp = [&]
    {
        mouse.moveTo (knob, centre);
        mouse.press();
        mouse.moveBy ({ 0.0f, -90.0f });
        mouse.release();
    };

    startAt (0.5f);
    dragUp();
    const float dragged = frequency.getValue();
    ASSERT_GT (dragged, 0.8f) << "a drag of 90 units up";

    // The same drag 30 ms after a click on the knob: the framework counts its press as the
    // second click of a double-click, and it turns the knob all the same.
    startAt (0.5f);
    mouse.click (knob, centre);
    mouse.wait (30);
    dragUp();
    EXPECT_FLOAT_EQ (frequency.getValue(), dragged);

    // Two clicks that do not move: two empty drags, then the reset, after the second release,
    // in a gesture of its own.
    startAt (0.9f);
    ParameterRecorder host (frequency);
    mouse.click (knob, centre);
    mouse.wait (30);
    mouse.click (knob, centre);
    const std::vector<std::string> expected { "begin", "end", "begin", "end", "begin",
                                              "value " + juce::String (frequency.getDefaultValue(), 3).toStdString(), "end" };
    EXPECT_EQ (host.events, expected);
    EXPECT_FLOAT_EQ (frequency.getValue(), frequency.getDefaultValue());
}

//==================================================================================================
TEST_F (WindowPointerAndKeys, TheWheelActsOnlyOnEnabledWidgetsOfOneParameter)
{
    auto& w = window();
    processor->notifications.newItemCount = 3;

    struct Case
    {
        const char* what;
        int page;
        std::function<void()> prepare;
        std::function<juce::Component&()> target;
        float deltaY;
        int actsOn; // the parameter the step changes, or -1 for nothing at all
    };
    auto allEffects = [this] (float value)
    {
        for (int p : { bp::FoldEnable, bp::FlangerEnable, bp::EchoEnable, bp::SpringEnable })
            parameter (p).setValueNotifyingHost (value);
    };
    const Case cases[] = {
        { "Note Order, greyed under Chord", 1, [&] { parameter (bp::ArpeggiatorChord).setValueNotifyingHost (1.0f); },
          [&]() -> juce::Component& { return w.getSwitch (18); }, 0.5f, -1 },
        { "the same, downwards", 1, [&] { parameter (bp::ArpeggiatorNoteOrder).setValueNotifyingHost (1.0f); },
          [&]() -> juce::Component& { return w.getSwitch (18); }, -0.5f, -1 },
        { "the ARP page button", 0, [] {}, [&]() -> juce::Component& { return w.getSwitch (13); }, 0.5f, -1 },
        { "the KEYS page button that shows", 0, [] {}, [&]() -> juce::Component& { return w.getSwitch (11); }, -0.5f, -1 },
        { "the FX on/off switch", 2, [&] { allEffects (1.0f); }, [&]() -> juce::Component& { return w.getSwitch (14); }, -0.5f, -1 },
        { "the bell", 0, [] {}, [&]() -> juce::Component& { return w.getTopBarButton (Button::notificationsButtonId); }, 0.5f, -1 },
        { "the randomizer", 0, [] {}, [&]() -> juce::Component& { return w.getTopBarButton (Button::randomizerButtonId); }, 0.5f, -1 },
        { "the mod wheel", 0, [] {}, [&]() -> juce::Component& { return w.getKnob (43); }, 0.5f, -1 },
        // What it is for: a switch and a knob of a parameter.
        { "Legato", 0, [&] { parameter (bp::Legato).setValueNotifyingHost (0.0f); },
          [&]() -> juce::Component& { return w.getSwitch (2); }, 0.5f, bp::Legato },
        { "Note Order without Chord", 1, [&] { parameter (bp::ArpeggiatorChord).setValueNotifyingHost (0.0f); },
          [&]() -> juce::Component& { return w.getSwitch (18); }, -0.5f, bp::ArpeggiatorNoteOrder },
        { "Filter Frequency", 0, [&] { parameter (bp::FilterFrequency).setValueNotifyingHost (0.5f); },
          [&]() -> juce::Component& { return w.getKnob (4); }, 0.5f, bp::FilterFrequency },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case from the page it needs, with no panel over the window.
        w.getNotificationPanel().setVisible (false);
        w.showPage (c.page);
        c.prepare();
        w.refresh();
        ASSERT_TRUE (c.target().isShowing());

        const auto before = everything();
        PeerMouse mouse (*editor);
        mouse.wheel (c.target(), c.deltaY);
        drainMessages();
        w.refresh();
        const auto after = everything();

        if (c.actsOn < 0)
        {
            EXPECT_TRUE (after == before);
        }
        else
        {
            for (size_t i = 0; i < before.values.size(); ++i)
                EXPECT_EQ (after.values[i] != before.values[i], (int) i == c.actsOn) << processor->getParameters()[(int) i]->getName (50);
            EXPECT_EQ (after.page, before.page);
        }
    }
}

//==================================================================================================
TEST_F (WindowPointerAndKeys, SwappedButtonsReachTheKnobAndSwitchListsAtABuildAndWhenChosen)
{
    auto checkSwapped = [this] (const char* when)
    {
        SCOPED_TRACE (when);
        auto& w = window();
        PeerMouse mouse (*editor);

        // The options button and the logo open their menus with the left button.
        mouse.click (w.getTopBarButton (Button::optionsButtonId));
        EXPECT_TRUE (pumpUntil (menuIsOpen, 2000)) << "options";
        closeMenus();
        mouse.click (w.getTopBarButton (Button::logoButtonId));
        EXPECT_TRUE (pumpUntil (menuIsOpen, 2000)) << "logo";
        closeMenus();

        // The bell shows the news with the left button.
        mouse.click (w.getTopBarButton (Button::notificationsButtonId));
        EXPECT_TRUE (w.getNotificationPanel().isVisible());
        w.getNotificationPanel().setVisible (false);

        // The page buttons and the FX on/off switch take the left button.
        mouse.click (w.getSwitch (13));
        EXPECT_EQ (processor->page.load(), 1);
        mouse.click (w.getSwitch (12));
        EXPECT_EQ (processor->page.load(), 2);
        for (int p : { bp::FoldEnable, bp::FlangerEnable, bp::EchoEnable, bp::SpringEnable })
            parameter (p).setValueNotifyingHost (1.0f);
        w.refresh();
        mouse.click (w.getSwitch (14));
        EXPECT_LT (parameter (bp::EchoEnable).getValue(), 0.5f) << "the FX switch turned the effects off";
        mouse.click (w.getSwitch (11));
        EXPECT_EQ (processor->page.load(), 0);

        // The wheels turn with the left button.
        auto& modWheel = w.getKnob (43);
        const double wheelBefore = modWheel.getValue();
        mouse.moveTo (modWheel, modWheel.getLocalBounds().getCentre().toFloat());
        mouse.press();
        mouse.moveBy ({ 0.0f, -40.0f });
        mouse.release();
        EXPECT_NE (modWheel.getValue(), wheelBefore) << "mod wheel";

        // A knob of the list turns with the right button and opens its menu with the left.
        auto& frequency = parameter (bp::FilterFrequency);
        frequency.setValueNotifyingHost (0.5f);
        w.refresh();
        auto& knob = w.getKnob (4);
        const auto centre = knob.getLocalBounds().getCentre().toFloat();
        mouse.wait (1000);
        mouse.moveTo (knob, centre);
        mouse.press (PeerMouse::right);
        mouse.moveBy ({ 0.0f, -60.0f });
        mouse.release();
        EXPECT_GT (frequency.getValue(), 0.6f) << "right drag";
        EXPECT_FALSE (menuIsOpen());
        mouse.wait (1000);
        mouse.click (knob, centre);
        EXPECT_TRUE (pumpUntil (menuIsOpen, 2000)) << "left click on a knob";
        closeMenus();

        // The switches of the list, the power switch first: the right button switches, the left
        // one opens the menu.
        auto& legato = parameter (bp::Legato);
        legato.setValueNotifyingHost (0.0f);
        w.refresh();
        mouse.click (w.getSwitch (2), PeerMouse::right);
        EXPECT_GE (legato.getValue(), 0.5f) << "right click on Legato";
        auto& power = parameter (bp::Bypass);
        const float powerBefore = power.getValue();
        mouse.click (w.getTopBarButton (Button::bypassButtonId));
        EXPECT_TRUE (pumpUntil (menuIsOpen, 2000)) << "left click on the power switch";
        EXPECT_EQ (power.getValue(), powerBefore);
        closeMenus();
    };

    ASSERT_FALSE (processor->swapMouseButtons);
    chooseSwapMouseButtons();
    ASSERT_TRUE (processor->swapMouseButtons);
    checkSwapped ("chosen in the open editor");

    closeEditor();
    openOnDesktop();
    checkSwapped ("in a newly opened editor");

    // And back: the left button turns the knobs again.
    chooseSwapMouseButtons();
    EXPECT_FALSE (processor->swapMouseButtons);
    auto& frequency = parameter (bp::FilterFrequency);
    frequency.setValueNotifyingHost (0.5f);
    window().refresh();
    PeerMouse mouse (*editor);
    auto& knob = window().getKnob (4);
    mouse.moveTo (knob, knob.getLocalBounds().getCentre().toFloat());
    mouse.press();
    mouse.moveBy ({ 0.0f, -60.0f });
    mouse.release();
    EXPECT_GT (frequency.getValue(), 0.6f);
}

//==================================================================================================
TEST_F (WindowPointerAndKeys, ComputerKeysPlayWhereTheKeyboardShowsAndTheWheelMovesByOctaves)
{
    auto& keyboard = window().getKeyboard();
    ASSERT_TRUE (keyboard.isShowing());
    X11Session x11;
    ASSERT_TRUE (x11.isOpen());
    const auto xWindow = (unsigned long) (juce::pointer_sized_uint) editor->getPeer()->getNativeHandle();
    PeerMouse mouse (*editor);

    /** The columns of a key's lower part that are drawn down (orange), while the key is held. */
    auto columnsDrawnDown = [&] (int note)
    {
        const auto key = keyboard.getRectangleForKey (note).toNearestInt();
        const auto shot = keyboard.createComponentSnapshot (keyboard.getLocalBounds(), true, 1.0f);
        keepSnapshot (shot, "keyboard-computer-key-" + juce::String (note));
        const int y = key.getY() + key.getHeight() * 3 / 4; // below the black keys, above the note name
        int columns = 0;
        for (int x = 0; x < shot.getWidth(); ++x)
            if (shot.getPixelAt (x, y) == juce::Colour (marlo::MarloMidiKeyboardComponent::keyDownColour))
                ++columns;
        return columns;
    };

    /** Holds a computer key and returns what the keyboard drew for its note meanwhile. Other
        programs on the same display may take the focus away (and with it the held note): then
        it tries again. */
    auto holdKey = [&] (const std::string& name, int note) -> int
    {
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            // A click on the keyboard gives it the keys (and plays the note under the mouse).
            if (! keyboard.hasKeyboardFocus (false))
            {
                mouse.wait (1000);
                mouse.click (keyboard, { 100.0f, 150.0f });
                drainMessages();
                continue;
            }

            x11.sendKey (xWindow, name, true);
            const bool sounded = pumpUntil ([&] { return processor->keyboardState.isNoteOn (1, note); }, 2000);
            pumpFor (120); // the keyboard's 50 ms timer draws it
            const int columns = columnsDrawnDown (note);
            const bool held = processor->keyboardState.isNoteOn (1, note);
            x11.sendKey (xWindow, name, false);
            const bool released = pumpUntil ([&] { return ! processor->keyboardState.isNoteOn (1, note); }, 2000);
            if (sounded && held && released)
                return columns;
        }
        ADD_FAILURE() << "the key never reached the keyboard";
        return 0;
    };

    // "a" plays C4 (72), ";" E5 (88): each key is drawn down across its whole width.
    for (const auto& [name, note] : std::map<std::string, int> { { "a", 72 }, { "semicolon", 88 } })
    {
        EXPECT_GE (holdKey (name, note), (int) keyboard.getKeyWidth() - 4) << name;
        EXPECT_TRUE (keyboard.getLocalBounds().contains (keyboard.getRectangleForKey (note).toNearestInt())) << name;
    }

    // One click of the wheel moves the keys by one octave, whether the system reports it as
    // 50/256 (X11) or 120/256 of a turn; smooth scrolling steps once it adds up to a click.
    struct Step
    {
        float deltaY;
        bool smooth;
        int lowestAfter;
    };
    const Step steps[] = {
        { 50.0f / 256.0f, false, 72 }, { -50.0f / 256.0f, false, 60 }, { -120.0f / 256.0f, false, 48 },
        { 120.0f / 256.0f, false, 60 }, { 0.1f, true, 60 }, { 0.1f, true, 72 }, { -1.0f, false, 60 },
    };
    ASSERT_EQ (keyboard.getLowestVisibleKey(), 60);
    for (const auto& step : steps)
    {
        mouse.wheel (keyboard, { 400.0f, 100.0f }, step.deltaY, step.smooth);
        EXPECT_EQ (keyboard.getLowestVisibleKey(), step.lowestAfter) << step.deltaY << (step.smooth ? " smooth" : "");
    }
}
} // namespace
