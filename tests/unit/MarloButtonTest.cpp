// The image button as switch and as action button, driven by synthetic mouse events: what it
// draws, when it clicks, its wheel, its size and its menu press.

#include "WidgetTestSupport.h"
#include "widgets/MarloButton.h"
#include "widgets/SharedData.h"

using namespace widget_tests;
using marlo::MarloButton;

namespace
{
// The two picture colours differ, so the centre pixel alone shows which picture the button draws.
const juce::Colour offColour (0xff203040), onColour (0xffe0a020);

/** Counts clicks the way the window's button listener receives them. */
struct ClickCounter : juce::Button::Listener
{
    // The toggle state is read at the moment of the click, so a switch reports the state it has
    // just flipped to.
    void buttonClicked (juce::Button* b) override
    {
        ++clicks;
        lastState = b->getToggleState();
    }
    int clicks = 0;
    bool lastState = false;
};

// Both pictures are solid, so one pixel from a snapshot at scale 1 without child components is
// enough to identify the picture being drawn.
juce::Colour drawnColour (MarloButton& button)
{
    const auto snapshot = button.createComponentSnapshot (button.getLocalBounds(), false, 1.0f);
    return snapshot.getPixelAt (snapshot.getWidth() / 2, snapshot.getHeight() / 2);
}

struct ButtonFixture : ::testing::Test
{
    ButtonFixture()
    {
        window.addAndMakeVisible (button);
        button.addListeners (&counter, nullptr);
    }
    // counter is declared after button and is destroyed first, so the listener is detached here,
    // before either member goes.
    ~ButtonFixture() override { button.removeListener (&counter); }

    // A switch is bound to the Boolean parameter. Its 40 by 40 pictures are placed at (20, 20).
    void makeSwitch() { button.attachToParameter (&sync, solidImage (40, 40, offColour), solidImage (40, 40, onColour), 20, 20); }
    void makeActionButton()
    {
        button.setImagesAndListener (solidImage (40, 40, offColour), solidImage (40, 40, onColour), 20, 20, nullptr);
    }

    juce::Point<float> centre() const { return button.getLocalBounds().getCentre().toFloat(); }

    ParameterHost host;
    marlo::MarloParameterBool& sync = host.addBool ("LFO Sync");
    TestWindow window;
    MarloButton button;
    ClickCounter counter;
    // mouse refers to button, so it is declared after it.
    Mouse mouse { button };
};
} // namespace

// The action button fires both onClick and the listener on the press itself. It keeps the down
// picture while held and for a short time after release.
TEST_F (ButtonFixture, ActionButtonClicksOnPressAndShowsItsDownPictureUntil80msAfterRelease)
{
    makeActionButton();
    int handlerCalls = 0;
    button.onClick = [&handlerCalls] { ++handlerCalls; };

    mouse.press (centre());
    EXPECT_EQ (handlerCalls, 1) << "on mouse-down";
    EXPECT_EQ (counter.clicks, 1);
    EXPECT_EQ (drawnColour (button), onColour);

    // This wait is longer than the time the picture stays lit after release, so the picture still
    // being lit shows that holding, not a timer, keeps it on.
    pumpFor (150);
    EXPECT_EQ (drawnColour (button), onColour) << "held down";

    // The framework's timers are approximate, so only the order is checked: lit at the release,
    // unlit a little later.
    mouse.release (centre());
    EXPECT_EQ (handlerCalls, 1) << "nothing on release";
    EXPECT_EQ (drawnColour (button), onColour);
    ASSERT_TRUE (pumpUntil ([&] { return drawnColour (button) == offColour; }, 2000));
    EXPECT_FALSE (button.getToggleState());
}

// A press flips the switch and notifies at once. A refresh follows the parameter, and values from
// 0.5 up count as on.
TEST_F (ButtonFixture, SwitchFlipsOnPressAndFollowsItsParameterFromHalfUp)
{
    makeSwitch();
    mouse.press (centre());
    EXPECT_EQ (counter.clicks, 1);
    EXPECT_TRUE (counter.lastState);
    EXPECT_EQ (drawnColour (button), onColour);
    mouse.release (centre());
    pumpFor (120);
    EXPECT_EQ (drawnColour (button), onColour) << "a switch stays on";

    // The window's refresh: the parameter's on state, as the sound engine reads it.
    for (auto [value, on] : { std::pair { 0.0f, false }, { 0.49f, false }, { 0.5f, true }, { 1.0f, true } })
    {
        // setValue does not notify the host, so it acts as the parameter changing outside the
        // window.
        sync.setValue (value);
        button.updateFromParameter();
        EXPECT_EQ (button.getToggleState(), on) << value;
        EXPECT_EQ (drawnColour (button), on ? onColour : offColour) << value;
    }
    EXPECT_EQ (counter.clicks, 1) << "refreshes notify nobody";
}

// An integer scale divides the 100-pixel picture: 2 gives 50, and 3 gives 33 because the division
// truncates. The cases expect 0, 1 and 4 to keep the full size, and the position (20, 30) to stay
// the same in every case.
TEST_F (ButtonFixture, ScaleDividesThePictureSize)
{
    const struct
    {
        int scale, expected;
    } cases[] = { { 0, 100 }, { 1, 100 }, { 2, 50 }, { 3, 33 }, { 4, 100 } };
    for (const auto& c : cases)
    {
        // Attaching again in each case resets the size, so one case's scale does not carry into
        // the next.
        button.attachToParameter (&sync, solidImage (100, 100, offColour), solidImage (100, 100, onColour), 20, 30);
        button.setScale (c.scale);
        EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (20, 30, c.expected, c.expected)) << c.scale;
        EXPECT_EQ (drawnColour (button), offColour) << "the picture fills the smaller button";
    }
}

// A wheel turn sets a switch: up or left turns it on, down or right turns it off. A turn too small
// to count does nothing, and the listener hears only real changes of state.
TEST_F (ButtonFixture, WheelSetsASwitchAndNeverTriggersAnAction)
{
    makeSwitch();
    const struct
    {
        float deltaY, deltaX;
        bool on;
        int clicks;
    } steps[] = {
        { 0.005f, 0.0f, false, 0 }, // too small
        { 0.2f, 0.0f, true, 1 },
        { 0.2f, 0.0f, true, 1 },    // already on: no second click
        { -0.2f, 0.0f, false, 2 },
        { 0.0f, -0.2f, true, 3 },   // horizontal, to the left
        { 0.0f, 0.2f, false, 4 },
    };
    for (const auto& s : steps)
    {
        mouse.wheel (s.deltaY, false, s.deltaX);
        EXPECT_EQ (button.getToggleState(), s.on) << s.deltaY << " " << s.deltaX;
        EXPECT_EQ (counter.clicks, s.clicks) << s.deltaY << " " << s.deltaX;
    }

    // The same button becomes an action button. A wheel turn in either direction must neither call
    // onClick nor change the toggle state.
    makeActionButton();
    int handlerCalls = 0;
    button.onClick = [&handlerCalls] { ++handlerCalls; };
    button.setToggleState (false, juce::dontSendNotification);
    mouse.wheel (0.5f);
    mouse.wheel (-0.5f);
    EXPECT_EQ (handlerCalls, 0);
    EXPECT_FALSE (button.getToggleState());
}

// A press that opens the menu never clicks the button. A button without a parameter offers no menu
// and also ignores a right press, while a swapped right press acts as the main press and clicks
// once.
TEST_F (ButtonFixture, MenuPressesNeverPressTheButton)
{
    WIDGET_TEST_NEEDS_DISPLAY();
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const struct
    {
        bool withParameter, swap;
        juce::ModifierKeys buttons;
        bool menu;
        int clicks;
    } cases[] = {
        { false, false, Mouse::right, false, 0 }, // offers no menu: nothing at all
        { false, false, Mouse::left | ctrl, false, 0 },
        { true, false, Mouse::right, true, 0 },
        { true, false, Mouse::left | ctrl, true, 0 },
        { true, true, Mouse::left, true, 0 },
        { true, true, Mouse::right, false, 1 },
        { true, false, Mouse::left, false, 1 },
    };
    for (const auto& c : cases)
    {
        if (c.withParameter)
            makeSwitch();
        else
            makeActionButton();
        button.setSwapMouseButtons (c.swap);
        // The count is cleared in each case because the button and counter carry over between
        // cases.
        counter.clicks = 0;

        const bool menuOpen = pressOpensMenu (mouse, centre(), c.buttons);
        const auto context = ::testing::Message() << "parameter " << c.withParameter << " swap " << c.swap
                                                  << " buttons " << c.buttons.getRawFlags();
        EXPECT_EQ (menuOpen, c.menu) << context;
        EXPECT_EQ (counter.clicks, c.clicks) << context;
    }
}

// An action button reports itself locked even after setLocked (false), and it shows no indicator.
// A switch follows setLocked in both directions.
TEST_F (ButtonFixture, AButtonWithoutAParameterReadsAsLockedAndShowsNoIndicator)
{
    makeActionButton();
    button.setScale (1);
    button.setLocked (false);
    EXPECT_TRUE (button.locked);
    EXPECT_FALSE (button.getLockIndicator().isVisible());

    makeSwitch();
    button.setLocked (true);
    EXPECT_TRUE (button.getLockIndicator().isVisible());
    button.setLocked (false);
    EXPECT_FALSE (button.locked);
}

TEST_F (ButtonFixture, ProductPicturesAtHalfSize)
{
    auto store = SharedData::getSharedInstance();
    button.attachToParameter (&sync, store->getImage (SharedImageSlot::stompOff), store->getImage (SharedImageSlot::stompOn),
                              20, 20);
    button.setScale (2);
    // At scale 2 the shared stomp pictures are expected to give a 35 by 25 button at the same
    // position.
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (20, 20, 35, 25));

    const auto off = button.createComponentSnapshot (button.getLocalBounds(), false, 2.0f);
    sync.setValueNotifyingHost (1.0f);
    button.updateFromParameter();
    button.setLocked (true);
    // The second snapshot is taken from the window, with the button's bounds expanded by 2, at
    // scale 2. The button therefore starts 2 × 2 = 4 pixels in, which is why the comparison reads
    // x + 4, y + 4.
    const auto on = window.createComponentSnapshot (button.getBounds().expanded (2), false, 2.0f);
    keepSnapshot (off, "button-off");
    keepSnapshot (on, "button-on-locked");

    int differing = 0;
    for (int y = 0; y < off.getHeight(); ++y)
        for (int x = 0; x < off.getWidth(); ++x)
            differing += off.getPixelAt (x, y) != on.getPixelAt (x + 4, y + 4) ? 1 : 0;
    // More than 50 differing pixels rules out a match that differs only by a few stray edge
    // pixels.
    EXPECT_GT (differing, 50) << "the lamp lights";
}
