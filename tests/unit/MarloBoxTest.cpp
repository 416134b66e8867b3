// The drop-down selector: its click zones, stepping with wrap-around, the rate limit, the guards
// that keep a refresh from undoing a choice in progress, the wheel and the menu press.

#include "WidgetTestSupport.h"
#include "widgets/MarloBox.h"

using namespace widget_tests;
using marlo::MarloBox;

namespace
{
/** Counts the selection changes the window's combo-box listener receives. */
struct ChangeCounter : juce::ComboBox::Listener
{
    // Each call adds one, and rebuild() resets the count to zero, so a test reads only the
    // notifications that follow its own actions.
    void comboBoxChanged (juce::ComboBox*) override { ++changes; }
    int changes = 0;
};

// Each test starts with a box in a visible test window, filled with the four choices and attached
// to a four-choice parameter that sits at its first choice.
struct BoxFixture : ::testing::Test
{
    BoxFixture() { rebuild(); }
    // The listener is removed in the destructor body because counter is declared after box and so
    // is destroyed before it; the box must not keep a pointer to the destroyed counter.
    ~BoxFixture() override { box->removeListener (&counter); }

    /** A fresh box: no timers running, item 0 selected. */
    void rebuild()
    {
        // The box being replaced still holds a pointer to counter, so it is detached before the
        // new box takes its place.
        if (box != nullptr)
            box->removeListener (&counter);
        box = std::make_unique<MarloBox>();
        window.addAndMakeVisible (*box);
        // Item IDs run from 1 because a JUCE combo box reserves ID 0 for "nothing selected", so
        // index i always has ID i + 1, which the other tests rely on.
        for (int i = 0; i < choices.size(); ++i)
            box->addItemWithImage (choices[i], i + 1);
        // The parameter is reset before attaching, so a rebuilt box starts on item 0 even after a
        // test has moved the parameter.
        octave.setValueNotifyingHost (0.0f);
        box->attachToParameter (&octave, 50, 40, 100);
        box->createArrowButtons();
        box->addListeners (&counter, nullptr);
        // Setup can itself send change notifications, so the count is cleared last.
        counter.changes = 0;
    }

    void clickAt (int x, juce::ModifierKeys mods = Mouse::left)
    {
        // Only x varies between cases; y stays at 11 for every click.
        Mouse (*box).click ({ (float) x, 11.0f }, mods);
    }

    /** The window's write-back of a selection change. */
    void writeBack() { octave.setValueNotifyingHost (box->getSelectedItemValue()); }

    const juce::StringArray choices { "off", "-1 oct", "-2 oct", "-3 oct" };
    ParameterHost host;
    marlo::MarloParameterChoice& octave = host.addChoice ("Suboscillator", choices);
    TestWindow window;
    std::unique_ptr<MarloBox> box;
    ChangeCounter counter;
};
} // namespace

// The cases map x positions on the box to outcomes: x 0 to 20 steps back, so from item 0 the
// selection wraps to 3; x 21 to 79 opens the list and leaves the selection alone; x 80 to 99 steps
// forward to item 1.
TEST_F (BoxFixture, OuterFifthsStepAndTheMiddleOpensTheList)
{
    WIDGET_TEST_NEEDS_DISPLAY();
    const struct
    {
        int x;
        int selectedAfter; // -1: the list opens instead
    } cases[] = { { 0, 3 }, { 20, 3 }, { 21, -1 }, { 50, -1 }, { 79, -1 }, { 80, 1 }, { 99, 1 } };

    for (const auto& c : cases)
    {
        // Each case rebuilds the box, so it starts from item 0 with no change counted and no timer
        // from the previous case still running.
        rebuild();
        clickAt (c.x);
        // Opening the list and delivering change messages both happen through the message loop, so
        // the queue is drained before anything is checked.
        drainMessages();
        if (c.selectedAfter < 0)
        {
            EXPECT_TRUE (box->isPopupActive()) << c.x;
            EXPECT_EQ (box->getSelectedItemIndex(), 0) << c.x;
            // The list is closed so that it does not stay open past the rebuild for the next case.
            box->hidePopup();
        }
        else
        {
            EXPECT_FALSE (box->isPopupActive()) << c.x;
            EXPECT_EQ (box->getSelectedItemIndex(), c.selectedAfter) << c.x;
            // One click gives exactly one notification, not one for the step and another for the
            // refresh that follows it.
            EXPECT_EQ (counter.changes, 1) << c.x;
        }
    }

    // A click on the box's text label counts in the box's coordinates.
    rebuild();
    // The label is expected to be the box's first child component.
    auto* label = dynamic_cast<juce::Label*> (box->getChildComponent (0));
    ASSERT_NE (label, nullptr);
    // x = 95 in the box is converted into the label's own coordinates and the event names the
    // label as its source. The box must convert it back to land in the forward zone, which the
    // expected item 1 confirms.
    const auto inLabel = label->getLocalPoint (box.get(), juce::Point<float> (95.0f, 11.0f));
    box->mouseDown (Mouse (*box).event (inLabel, Mouse::left, 1, label));
    EXPECT_EQ (box->getSelectedItemIndex(), 1);
}

// Disabling uses ID disabledIndex + 1. For example, from item 3 forward with item 0 disabled, the
// step wraps to 0, skips it, and lands on 1. From item 1 back with item 0 disabled, it wraps round
// to 3.
TEST_F (BoxFixture, StepsWrapAroundAndSkipDisabledItems)
{
    const struct
    {
        int from;
        bool forward;
        int disabledIndex; // -1: none
        int to;
    } cases[] = {
        { 3, true, -1, 0 },
        { 0, false, -1, 3 },
        { 0, true, 1, 2 },
        { 3, true, 0, 1 },
        { 1, false, 0, 3 },
    };
    for (const auto& c : cases)
    {
        rebuild();
        box->setSelectedItemIndex (c.from, juce::dontSendNotification);
        if (c.disabledIndex >= 0)
            box->setItemEnabled (c.disabledIndex + 1, false);
        c.forward ? box->selectNext() : box->selectPrevious();
        EXPECT_EQ (box->getSelectedItemIndex(), c.to) << c.from << (c.forward ? " forward" : " back");
    }

    // With every item disabled a step changes nothing.
    rebuild();
    // IDs 1 to 4 cover all four items, so no enabled item is left to step to.
    for (int id = 1; id <= 4; ++id)
        box->setItemEnabled (id, false);
    box->selectNext();
    EXPECT_EQ (box->getSelectedItemIndex(), 0);
}

// The rate limit lets the first step run at once. The two steps that arrive too soon collapse into
// a single deferred step, so the selection goes from 0 to 1 to 2 with two notifications, not on to
// 3.
TEST_F (BoxFixture, ThreeQuickStepsMoveTwoItems)
{
    box->selectNext();
    box->selectNext();
    box->selectNext();
    EXPECT_EQ (box->getSelectedItemIndex(), 1) << "one at once";

    EXPECT_TRUE (pumpUntil ([&] { return box->getSelectedItemIndex() == 2; }, 2000)) << "one more when the deferred step runs";
    // Waiting after item 2 shows that no further step is queued behind the deferred one.
    pumpFor (300);
    EXPECT_EQ (box->getSelectedItemIndex(), 2) << "and no more: the deferred step counted from the item selected";
    EXPECT_EQ (counter.changes, 2);
}

// Clicking at x = 50 opens the list. A normalised value of 1.0 is the last choice, index 3, which
// the refresh is expected to show only after the guard has run out.
TEST_F (BoxFixture, RefreshIsIgnoredWhileTheListIsOpenAndShortlyAfter)
{
    WIDGET_TEST_NEEDS_DISPLAY();
    clickAt (50);
    drainMessages();
    ASSERT_TRUE (box->isPopupActive());

    octave.setValueNotifyingHost (1.0f); // automation while the list is open
    box->updateFromParameter();
    EXPECT_EQ (box->getSelectedItemIndex(), 0);

    box->hidePopup();
    box->updateFromParameter();
    EXPECT_EQ (box->getSelectedItemIndex(), 0) << "still guarded just after the list closed";

    // The guard lasts for a while after the list closes, so the test polls for its end rather than
    // waiting a fixed time.
    ASSERT_TRUE (pumpUntil ([&] { return ! box->isRefreshGuarded(); }, 2000));
    box->updateFromParameter();
    EXPECT_EQ (box->getSelectedItemIndex(), 3);
}

// Each action changes the selection before the window has written it to the parameter, which still
// holds 0. The refresh in between must not put the old value back.
TEST_F (BoxFixture, AStepOrAWheelTurnSurvivesARefreshBeforeTheWindowWritesIt)
{
    const struct
    {
        const char* name;
        std::function<void (MarloBox&)> act;
        int selected;
    } cases[] = {
        { "step", [] (MarloBox& b) { b.selectNext(); }, 1 },
        { "wheel", [] (MarloBox& b) { Mouse (b).wheel (-0.25f); }, 1 },
        { "wheel up at the top", [] (MarloBox& b) { Mouse (b).wheel (0.25f); }, 0 },
    };
    for (const auto& c : cases)
    {
        rebuild();
        c.act (*box);
        EXPECT_EQ (box->getSelectedItemIndex(), c.selected) << c.name;
        box->updateFromParameter(); // the refresh runs before the change message arrives
        EXPECT_EQ (box->getSelectedItemIndex(), c.selected) << c.name;
        drainMessages();
        // The write-back happens only when a change was sent. In the "wheel up at the top" case
        // the parameter keeps index 0 without it.
        if (counter.changes > 0)
            writeBack();
        EXPECT_EQ (octave.getIndex(), c.selected) << c.name;
    }

    // Once the guard is over, a refresh shows the parameter again.
    octave.setValueNotifyingHost (1.0f);
    ASSERT_TRUE (pumpUntil ([&] { return ! box->isRefreshGuarded(); }, 3000));
    box->updateFromParameter();
    EXPECT_EQ (box->getSelectedItemIndex(), 3);
}

// The range is 0 to 3, so a plain value of 2.6 rounds to 3: index 3, ID 4. Its item value is
// expected to be 1.0, the top of the normalised range.
TEST_F (BoxFixture, RefreshRoundsThePlainValueToTheNearestItem)
{
    auto& level = host.addFloat ("Level", 0.0f, juce::NormalisableRange<float> (0.0f, 3.0f));
    box->attachToParameter (&level, 50, 40, 100);
    level.setValueNotifyingHost (level.convertTo0to1 (2.6f));
    box->updateFromParameter();
    EXPECT_EQ (box->getSelectedId(), 4);
    EXPECT_FLOAT_EQ (box->getSelectedItemValue(), 1.0f);
}

// A right press, or Ctrl with a left press, opens the lock menu only on an attached box. With the
// buttons swapped, the left press becomes the menu press and the right press opens the list.
TEST_F (BoxFixture, MenuPressOpensTheLockMenuOnlyOnAnAttachedBox)
{
    WIDGET_TEST_NEEDS_DISPLAY();
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const struct
    {
        bool attached, swap;
        juce::ModifierKeys buttons;
        bool menu, list;
    } cases[] = {
        { false, false, Mouse::right, false, false },
        { true, false, Mouse::right, true, false },
        { true, false, Mouse::left | ctrl, true, false },
        { true, true, Mouse::left, true, false },
        { true, true, Mouse::right, false, true },
    };
    for (const auto& c : cases)
    {
        rebuild();
        if (! c.attached)
            box->attachToParameter (nullptr, 50, 40, 100);
        box->setSwapMouseButtons (c.swap);

        Mouse mouse (*box);
        const bool menuOpen = pressOpensMenu (mouse, { 50.0f, 11.0f }, c.buttons);
        const bool listOpen = box->isPopupActive();
        box->hidePopup();

        const auto context = ::testing::Message() << "attached " << c.attached << " swap " << c.swap << " buttons "
                                                  << c.buttons.getRawFlags();
        // A press counts as a menu press only if the drop-down list did not open as well.
        EXPECT_EQ (menuOpen && ! listOpen, c.menu) << context;
        EXPECT_EQ (listOpen, c.list) << context;
    }
}

// The arrows start hidden but with drawable bounds. They fade in while the mouse is over the box,
// flash when a step is taken and fade out when the mouse leaves.
TEST_F (BoxFixture, ArrowsFadeInWhileTheMouseIsOverTheBox)
{
    WIDGET_TEST_NEEDS_DISPLAY();
    auto* previous = box->getPreviousArrow();
    auto* next = box->getNextArrow();
    ASSERT_NE (previous, nullptr);
    EXPECT_FALSE (previous->isVisible());
    EXPECT_EQ (previous->getDrawableBounds().isEmpty(), false);

    Mouse mouse (*box);
    box->mouseEnter (mouse.event ({ 50.0f, 11.0f }, {}));
    ASSERT_TRUE (pumpUntil ([&] { return previous->isVisible() && next->isVisible(); }, 2000));
    // A component keeps its alpha in 8 bits.
    EXPECT_NEAR (previous->getAlpha(), MarloBox::arrowHoverAlpha, 1.0 / 255);

    box->selectPrevious();
    // Directly after a step, the arrow for that direction is expected at the flash alpha. It then
    // settles back to the hover alpha over a few timer ticks.
    EXPECT_NEAR (previous->getAlpha(), MarloBox::arrowFlashAlpha, 1.0 / 255);
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (previous->getAlpha() - MarloBox::arrowHoverAlpha) < 0.01f; }, 2000));

    // The window is resized to fit the box and its arrows before the snapshot, which is taken at
    // scale 2.
    window.setBounds (0, 0, 220, 80);
    keepSnapshot (window.createComponentSnapshot (window.getLocalBounds(), true, 2.0f), "box-arrows");

    // Onto the label inside the box is not leaving it; out of the box is.
    box->mouseExit (mouse.event ({ 50.0f, 11.0f }, {}));
    // The wait gives a fade-out time to start. The arrow must still be visible, because a point
    // inside the box means the mouse has not left.
    pumpFor (150);
    EXPECT_TRUE (previous->isVisible());
    // y = 40 is outside the box, so this exit starts the fade-out.
    box->mouseExit (mouse.event ({ 50.0f, 40.0f }, {}));
    EXPECT_TRUE (pumpUntil ([&] { return ! previous->isVisible() && ! next->isVisible(); }, 2000));
}
