// The knob driven by synthetic mouse events while bound to real parameters: drags, resets, the
// wheel, typed values, the right press, the filmstrip frame it draws and its value bubble.

#include "WidgetTestSupport.h"
#include "widgets/MarloKnob.h"
#include "widgets/SharedData.h"

using namespace widget_tests;
using marlo::MarloKnob;

namespace
{
/** A filmstrip whose frame i is filled with red = i, so a pixel tells which frame was drawn. */
juce::Image numberedFilmstrip (int frames, int size = 20)
{
    // The frames are stacked vertically, frame i filling rows i*size to i*size+size-1. The image
    // is created uncleared, but each row is then painted by one frame's clear. For 129 frames red
    // runs from 0 to 128, which fits the uint8 channel.
    juce::Image strip (juce::Image::ARGB, size, size * frames, false);
    for (int i = 0; i < frames; ++i)
        strip.clear ({ 0, i * size, size, size }, juce::Colour ((juce::uint8) i, 40, 200));
    return strip;
}

int drawnFrame (MarloKnob& knob)
{
    // Scale 1 keeps one image pixel per knob pixel, so the centre pixel lies inside the drawn
    // frame. Its red channel is the frame index; for example, value 0.5 on the 129-frame strip
    // reads 64.
    const auto snapshot = knob.createComponentSnapshot (knob.getLocalBounds(), false, 1.0f);
    return snapshot.getPixelAt (snapshot.getWidth() / 2, snapshot.getHeight() / 2).getRed();
}

// Each test starts with the knob in the window, showing its value bubble in the window and bound
// to level at 0.5. The knob uses a 129-frame strip placed at (150, 150), and the listener records
// the gestures that reach level.
struct KnobFixture : ::testing::Test
{
    KnobFixture()
    {
        window.addAndMakeVisible (knob);
        knob.setValueLabelMode (MarloKnob::valueBubble, &window);
        // The strip's 20-pixel frames size the knob, so this call has to come before
        // setBubbleOffset reads getHeight.
        knob.attachToParameter (&level, numberedFilmstrip (129), 129, 150, 150);
        // The vertical offset is taken from the knob's current height, so tests that resize the
        // knob, such as with useHalfScale, set it again.
        knob.setBubbleOffset (1.0f, -42.0f - (float) knob.getHeight());
        knob.addListeners (&listener, nullptr);
    }

    // Members are destroyed in reverse order, so listener goes before knob. Removing it here keeps
    // the knob from holding its pointer while the knob is torn down.
    ~KnobFixture() override { knob.removeListener (&listener); }

    juce::Point<float> centre() const { return knob.getLocalBounds().getCentre().toFloat(); }

    // Members are built in declaration order. host comes before the parameters it hands out by
    // reference, window before knob, and level and knob before the listener and mouse that point
    // at them.
    ParameterHost host;
    marlo::MarloParameterFloat& level = host.addFloat ("Filter Frequency", 0.5f);
    marlo::MarloParameterChoice& wave = host.addChoice ("Waveform", { "saw", "square", "pulse" });
    TestWindow window;
    MarloKnob knob { "knob" };
    // Records begin, value and end for the parameter it watches. Tests switch its parameter
    // whenever they bind the knob elsewhere.
    KnobListener listener { &level };
    Mouse mouse { knob };
};
} // namespace

//==================================================================================================
TEST_F (KnobFixture, DragIsOneGestureAndARefreshDuringItDoesNotMoveTheKnob)
{
    // The drag starts from 0.2, and the knob is synced to it before the recorder exists, so only
    // the drag's own events get recorded.
    level.setValueNotifyingHost (0.2f);
    knob.updateFromParameter();
    ParameterRecorder recorder (level);

    mouse.press (centre());
    // Each 25 pixels up adds 0.1, as the recorded values show: 0.2 becomes 0.3, then 0.4.
    mouse.drag (centre() + juce::Point<float> (0.0f, -25.0f));
    mouse.drag (centre() + juce::Point<float> (0.0f, -50.0f));

    // The window's refresh while the mouse is down: the parameter moved meanwhile (automation).
    level.setValue (0.9f);
    // This refresh arrives mid-drag and must not pull the knob to 0.9 while the button is still
    // down.
    knob.updateFromParameter();
    EXPECT_NEAR (knob.getValue(), 0.4, 0.01) << "the drag holds the knob";

    // 100 pixels above the press gives 0.2 + 0.4 = 0.6, and the drag's value replaces the 0.9
    // written meanwhile.
    mouse.drag (centre() + juce::Point<float> (0.0f, -100.0f));
    mouse.release (centre() + juce::Point<float> (0.0f, -100.0f));

    // At least begin, the two values checked below, and end.
    ASSERT_GE (recorder.events.size(), 4u);
    EXPECT_EQ (recorder.events.front(), "begin");
    EXPECT_EQ (recorder.events.back(), "end");
    // Exactly one begin and one end: the whole drag, the refresh included, is a single gesture.
    EXPECT_EQ (std::count (recorder.events.begin(), recorder.events.end(), "begin"), 1);
    EXPECT_EQ (std::count (recorder.events.begin(), recorder.events.end(), "end"), 1);
    // Values are written with three decimals, so 0.3 appears as "value 0.300".
    EXPECT_NE (std::find (recorder.events.begin(), recorder.events.end(), "value 0.300"), recorder.events.end());
    EXPECT_NE (std::find (recorder.events.begin(), recorder.events.end(), "value 0.400"), recorder.events.end());
    EXPECT_NEAR (level.getValue(), 0.6f, 0.01f);

    // With the button up, the host's value reaches the knob again.
    level.setValueNotifyingHost (0.75f);
    knob.updateFromParameter();
    EXPECT_NEAR (knob.getValue(), 0.75, 1e-6) << "after the release the refresh applies again";
}

TEST_F (KnobFixture, DoubleClickAndAltPressResetToTheDefaultInOneGesture)
{
    WIDGET_TEST_NEEDS_DISPLAY();
    // Each case names an action and the exact listener events it must produce from a knob at 0.2.
    const struct
    {
        const char* name;
        std::function<void (Mouse&, juce::Point<float>)> act;
        std::vector<std::string> expected;
    } cases[] = {
        { "double-click", [] (Mouse& m, juce::Point<float> p) { m.doubleClick (p); },
          { "begin", "end", "begin", "end", "begin", "value 0.500", "end" } },
        { "alt-press", [] (Mouse& m, juce::Point<float> p) {
              // Alt with the left button resets on the press itself, in one gesture carrying the
              // default 0.5.
              m.press (p, Mouse::left | juce::ModifierKeys::altModifier);
              m.release (p);
          },
          { "begin", "value 0.500", "end" } },
    };

    // The double-click case expects two empty gestures, one per press of the click, then a third
    // that carries the default 0.5 given to level at its declaration.
    for (const auto& c : cases)
    {
        // Sync notification delivers the move to 0.2 before the events are cleared, so it is not
        // counted.
        knob.setValue (0.2, juce::sendNotificationSync);
        listener.events.clear();
        c.act (mouse, centre());
        EXPECT_EQ (listener.events, c.expected) << c.name;
        EXPECT_NEAR (level.getValue(), 0.5f, 1e-6f) << c.name;
    }

    // The double-click shows the value bubble and hides it 600 ms later.
    auto* bubble = knob.getValueBubble();
    ASSERT_NE (bubble, nullptr);
    // Starting from 0.2 again lets the bubble show the reset value, 0.5, written as "50%".
    knob.setValue (0.2, juce::sendNotificationSync);
    mouse.doubleClick (centre());
    EXPECT_TRUE (bubble->isVisible());
    EXPECT_EQ (bubble->getText(), "50%");
    // The 3000 ms limit only guards against a hang; the bubble hides well before it.
    EXPECT_TRUE (pumpUntil ([&] { return ! bubble->isVisible(); }, 3000));
}

TEST_F (KnobFixture, WheelStepsAChoiceAndWrapsAtBothEnds)
{
    // The knob is rebound to the three-choice wave with a 3-frame strip. The listener and the
    // frame parameter move with it, so both the events and the drawn frame follow wave.
    knob.attachToParameter (&wave, numberedFilmstrip (3), 3, 150, 150);
    listener.parameter = &wave;
    knob.setFrameParameter (&wave);

    // Positive deltaY steps up one choice and negative steps down, wrapping at both ends. reversed
    // flips the direction, so +0.2 reversed from 0 wraps down to 2.
    const struct
    {
        int from;
        float deltaY;
        bool reversed;
        int to;
    } cases[] = {
        { 2, 0.2f, false, 0 },
        { 0, -0.2f, false, 2 },
        { 0, 0.2f, false, 1 },
        { 1, 0.2f, false, 2 },
        { 0, 0.2f, true, 2 },
        { 2, -0.2f, true, 0 },
    };
    for (const auto& c : cases)
    {
        // convertTo0to1 turns the index into the normalized value the parameter stores.
        wave.setValueNotifyingHost (wave.convertTo0to1 ((float) c.from));
        knob.updateFromParameter();
        listener.events.clear();

        mouse.wheel (c.deltaY, c.reversed);
        EXPECT_EQ (wave.getIndex(), c.to) << "from " << c.from << " by " << c.deltaY << (c.reversed ? " reversed" : "");
        // Exactly begin, one value and end.
        ASSERT_EQ (listener.events.size(), 3u) << "one gesture per wheel step";
        EXPECT_EQ (listener.events.front(), "begin");
        EXPECT_EQ (listener.events.back(), "end");
        // The refresh comes before drawing so the frame reflects wave's new index. With
        // numberedFilmstrip (3), the red channel equals that index.
        knob.updateFromParameter();
        EXPECT_EQ (drawnFrame (knob), c.to);
    }
}

TEST_F (KnobFixture, WheelTurnsAContinuousKnobUnlessTheWheelIsSwitchedOff)
{
    listener.events.clear();
    // From the default 0.5, a positive step turns the knob up inside one gesture.
    mouse.wheel (0.2f);
    EXPECT_GT (level.getValue(), 0.5f);
    EXPECT_EQ (listener.events.front(), "begin");
    EXPECT_EQ (listener.events.back(), "end");

    // The pitch wheel: its wheel passes to the parent.
    knob.setScrollWheelEnabled (false);
    listener.events.clear();
    const auto before = knob.getValue();
    mouse.wheel (0.2f);
    EXPECT_EQ (knob.getValue(), before);
    EXPECT_TRUE (listener.events.empty());
}

TEST_F (KnobFixture, ShiftPressOpensTheEditorAndTypedTextSetsTheParameter)
{
    WIDGET_TEST_NEEDS_DISPLAY();
    // Shift with the left button opens the value editor instead of starting a drag, so no gesture
    // begins.
    mouse.press (centre(), Mouse::left | juce::ModifierKeys::shiftModifier);
    mouse.release (centre());
    EXPECT_TRUE (listener.events.empty()) << "a Shift-press starts no drag";

    auto* bubble = knob.getValueEditor();
    ASSERT_NE (bubble, nullptr);
    auto& editor = bubble->getTextEditor();
    EXPECT_TRUE (bubble->isVisible());
    EXPECT_EQ (editor.getText(), "50%");
    // The whole text "50%" is selected, so typing replaces it.
    EXPECT_EQ (editor.getHighlightedRegion().getLength(), 3);

    // The cases run in order on one open editor. The rejected entries check that 0.75 from the
    // first case survives and that the text is rewritten to "75%". "12.5%" sets 0.125, but the
    // text shown keeps no decimals.
    const struct
    {
        const char* typed;
        float expected;
        const char* shownAfter;
    } cases[] = {
        { "75", 0.75f, "75%" },
        { "abc", 0.75f, "75%" },
        { "", 0.75f, "75%" },
        { "12.5%", 0.125f, "12%" },
    };
    for (const auto& c : cases)
    {
        // A fresh recorder per case keeps each case's events separate.
        ParameterRecorder recorder (level);
        editor.setText (c.typed, juce::dontSendNotification);
        editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        drainMessages(); // the editor reports its keys through the message loop
        EXPECT_FLOAT_EQ (level.getValue(), c.expected) << c.typed;
        EXPECT_EQ (editor.getText(), c.shownAfter) << c.typed;
        EXPECT_TRUE (bubble->isVisible()) << "the editor stays open";
        // Entries holding a digit expect one gesture with the value in three decimals, such as
        // "value 0.125". Text without digits changes nothing and records nothing.
        if (juce::String (c.typed).containsAnyOf ("0123456789"))
            EXPECT_EQ (recorder.events, (std::vector<std::string> { "begin", "value " + juce::String (c.expected, 3).toStdString(), "end" }));
        else
            EXPECT_TRUE (recorder.events.empty()) << c.typed;
    }

    // Escape closes it a quarter of a second later.
    editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    drainMessages();
    // Right after Escape the bubble is still shown with its hide pending; the pump then waits for
    // it to go.
    EXPECT_TRUE (bubble->isHidePending());
    EXPECT_TRUE (pumpUntil ([&] { return ! bubble->isVisible(); }, 2000));
}

TEST_F (KnobFixture, TypedChoiceNamesSelectTheChoice)
{
    knob.attachToParameter (&wave, numberedFilmstrip (3), 3, 150, 150);
    // A choice name is matched by its text and selects its index, "pulse" being 2. An unknown name
    // returns false and leaves the index alone.
    EXPECT_TRUE (knob.applyTypedText ("pulse"));
    EXPECT_EQ (wave.getIndex(), 2);
    EXPECT_FALSE (knob.applyTypedText ("triangle"));
    EXPECT_EQ (wave.getIndex(), 2);
}

TEST_F (KnobFixture, ShiftPressWithoutTypedEntryTurnsTheKnob)
{
    // In noTypedEntry mode the press starts an ordinary drag despite Shift, 25 pixels up takes 0.5
    // to 0.6, and no editor is made.
    knob.setValueLabelMode (MarloKnob::noTypedEntry, &window);
    mouse.press (centre(), Mouse::left | juce::ModifierKeys::shiftModifier);
    mouse.drag (centre() + juce::Point<float> (0.0f, -25.0f));
    mouse.release (centre() + juce::Point<float> (0.0f, -25.0f));
    EXPECT_EQ (knob.getValueEditor(), nullptr);
    EXPECT_EQ (listener.events.front(), "begin");
    EXPECT_NEAR (level.getValue(), 0.6f, 0.01f);
}

TEST_F (KnobFixture, RightPressOpensTheMenuOrIsIgnoredWhenThereIsNone)
{
    WIDGET_TEST_NEEDS_DISPLAY();
    const auto alt = juce::ModifierKeys::altModifier;
    // Swap exchanges the buttons' roles, so the left button opens the menu and the right one
    // drags. Alt resets to 0.5 on either button. With no parameter, a right press does nothing at
    // all.
    const struct
    {
        bool withParameter, swap;
        juce::ModifierKeys buttons;
        bool menu;
        double valueAfter; // from 0.3, after a press and a drag of 25 pixels up
    } cases[] = {
        { true, false, Mouse::right, true, 0.3 },
        { true, false, Mouse::left, false, 0.4 },
        { true, true, Mouse::left, true, 0.3 },
        { true, true, Mouse::right, false, 0.4 },
        { true, false, Mouse::right | alt, false, 0.5 }, // Alt resets, whatever the button
        { false, false, Mouse::right, false, 0.3 },       // a wheel has no menu: ignored
        { false, false, Mouse::right | alt, false, 0.3 }, // not even a reset
    };

    for (const auto& c : cases)
    {
        // Each case rebinds, so cases without a parameter really start unbound.
        knob.attachToParameter (c.withParameter ? &level : nullptr, numberedFilmstrip (129), 129, 150, 150);
        listener.parameter = c.withParameter ? &level : nullptr;
        knob.setSwapMouseButtons (c.swap);
        // The value is set silently so the listener records nothing before the press.
        knob.setValue (0.3, juce::dontSendNotification);
        listener.events.clear();

        // pressOpensMenu presses with the case's buttons and drags 25 pixels up. When the press
        // turns the knob, that drag takes 0.3 to 0.4.
        const bool menuOpen = pressOpensMenu (mouse, centre(), c.buttons, { 0.0f, -25.0f });
        const auto context = ::testing::Message() << "parameter " << c.withParameter << " swap " << c.swap
                                                  << " buttons " << c.buttons.getRawFlags();
        EXPECT_EQ (menuOpen, c.menu) << context;
        EXPECT_NEAR (knob.getValue(), c.valueAfter, 1e-6) << context;
        // An unchanged value must also mean that no gesture was reported.
        if (c.valueAfter == 0.3)
            EXPECT_TRUE (listener.events.empty()) << context;
    }
}

//==================================================================================================
TEST_F (KnobFixture, DrawsTheFilmstripFrameOfItsValue)
{
    // With 129 frames, the frame is value * 128 rounded down. For example, 0.5 gives 64, and 0.999
    // gives 127.87, drawn as 127, so only 1.0 reaches the last frame, 128.
    const struct
    {
        double value;
        int frame;
    } cases[] = { { 0.0, 0 }, { 0.5, 64 }, { 0.999, 127 }, { 1.0, 128 } };
    for (const auto& c : cases)
    {
        knob.setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (drawnFrame (knob), c.frame) << c.value;
    }

    // Half scale: a 20-pixel frame shows as a 10-pixel knob, drawn whole.
    knob.useHalfScale();
    // useHalfScale keeps the top-left at (150, 150) and halves the 20-pixel frame to 10.
    EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (150, 150, 10, 10));
    knob.setValue (1.0, juce::dontSendNotification);
    const auto snapshot = knob.createComponentSnapshot (knob.getLocalBounds(), false, 1.0f);
    // Red 128 at both the top-left and bottom-right corners shows the frame was scaled down whole,
    // not cropped.
    EXPECT_EQ (snapshot.getPixelAt (1, 1).getRed(), 128);
    EXPECT_EQ (snapshot.getPixelAt (8, 8).getRed(), 128);

    // The product's own art at several values, kept for looking at.
    auto store = SharedData::getSharedInstance();
    // A second knob uses the shared blueKnob art and is 74 pixels square at half scale. Each
    // value's snapshot, taken at scale 2, must differ somewhere from the previous one.
    MarloKnob real ("real");
    window.addAndMakeVisible (real);
    real.attachToParameter (&level, store->getImage (SharedImageSlot::blueKnob), 129, 10, 10);
    real.useHalfScale();
    EXPECT_EQ (real.getBounds(), juce::Rectangle<int> (10, 10, 74, 74));
    juce::Image previous;
    for (double value : { 0.0, 0.5, 0.999, 1.0 })
    {
        real.setValue (value, juce::dontSendNotification);
        const auto shot = real.createComponentSnapshot (real.getLocalBounds(), false, 2.0f);
        keepSnapshot (shot, "knob-" + juce::String (value, 3));
        if (previous.isValid())
        {
            bool differs = false;
            // The loops stop at the first differing pixel.
            for (int y = 0; y < shot.getHeight() && ! differs; ++y)
                for (int x = 0; x < shot.getWidth() && ! differs; ++x)
                    differs = shot.getPixelAt (x, y) != previous.getPixelAt (x, y);
            EXPECT_TRUE (differs) << value;
        }
        previous = shot;
    }
}

TEST_F (KnobFixture, BubbleSitsAboveTheKnobAsWideAsItsText)
{
    WIDGET_TEST_NEEDS_DISPLAY();
    knob.useHalfScale();
    // Set again because useHalfScale changed the height the offset is taken from.
    knob.setBubbleOffset (1.0f, -42.0f - (float) knob.getHeight());
    mouse.press (centre());
    auto* bubble = knob.getValueBubble();
    ASSERT_NE (bubble, nullptr);
    EXPECT_EQ (bubble->getParentComponent(), &window);

    // The bubble's width follows its text: the rounded-up text width plus 21.
    const int textWidth = (int) std::ceil (bubble->getFont().getStringWidthFloat ("50%"));
    EXPECT_EQ (bubble->getText(), "50%");
    EXPECT_EQ (bubble->getWidth(), textWidth + 21);
    // Integer division centres a box of the text width plus 20 on the knob, then adds 1. For a
    // 30-pixel text on the 10-pixel knob, x = knob x + (10 - 50) / 2 + 1 = knob x - 19.
    EXPECT_EQ (bubble->getX(), knob.getX() + (knob.getWidth() - textWidth - 20) / 2 + 1);
    EXPECT_EQ (bubble->getY(), knob.getY() - 37);
    // The height is 1.6 times the font height, truncated, plus 3.
    EXPECT_EQ (bubble->getHeight(), 3 + (int) (1.6f * bubble->getFont().getHeight()));
    EXPECT_LT (bubble->getBottom(), knob.getY());

    // On an effect tile the bubble goes into the tile, placed from the knob's bounds there.
    juce::Component tile;
    window.addAndMakeVisible (tile);
    tile.setBounds (200, 100, 150, 150);
    // With the tile as the bubble's parent, the bubble is placed from the knob's bounds in the
    // tile. The knob sits at y 90 there, so the bubble lands at 90 - 21.
    MarloKnob tileKnob ("tile knob");
    tile.addAndMakeVisible (tileKnob);
    tileKnob.setValueLabelMode (MarloKnob::valueBubble, &tile);
    tileKnob.attachToParameter (&level, numberedFilmstrip (129), 129, 40, 90);
    tileKnob.setBubbleOffset (1.0f, -26.0f - (float) tileKnob.getHeight());
    Mouse (tileKnob).press ({ 5.0f, 5.0f });
    ASSERT_NE (tileKnob.getValueBubble(), nullptr);
    EXPECT_EQ (tileKnob.getValueBubble()->getParentComponent(), &tile);
    EXPECT_EQ (tileKnob.getValueBubble()->getY(), 90 - 21);

    // Faded in over the window: keep a picture of it.
    pumpFor (400);
    keepSnapshot (window.createComponentSnapshot (window.getLocalBounds(), true, 2.0f), "knob-bubble");
    EXPECT_NEAR (bubble->getAlpha(), 0.95f, 0.01f);
    // Ends the gesture begun by the press above.
    mouse.release (centre());
}

TEST_F (KnobFixture, WithoutAParameterTheKnobShowsNaAndOffersNothing)
{
    // Unbound, the knob's text reads "na", no menu is offered, and the value sits at 0.5, which is
    // also where a double-click resets it.
    knob.attachToParameter (nullptr, numberedFilmstrip (129), 129, 150, 150);
    EXPECT_EQ (knob.getTextFromValue (0.3), "na");
    EXPECT_FALSE (knob.offersMenu());
    EXPECT_EQ (knob.getValue(), 0.5);
    knob.setValue (0.9, juce::dontSendNotification);
    mouse.doubleClick (centre());
    EXPECT_EQ (knob.getValue(), 0.5) << "the wheels reset to the middle";
}

TEST_F (KnobFixture, ValuePopupFollowsTheDragAndGoesAfterTheRelease)
{
    // valuePopup replaces the bubble. The popup is made in the window during the drag, shows 60%
    // after 25 pixels up from 0.5, and remains for a while after the release.
    knob.setValueLabelMode (MarloKnob::valuePopup, &window);
    mouse.press (centre());
    mouse.drag (centre() + juce::Point<float> (0.0f, -25.0f));
    auto* popup = knob.getValuePopup();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getParentComponent(), &window);
    EXPECT_EQ (popup->getText(), "60%");
    EXPECT_FALSE (popup->getBounds().intersects (knob.getBounds())) << "beside the knob, pointing at it";
    EXPECT_EQ (knob.getValueBubble(), nullptr);

    mouse.release (centre() + juce::Point<float> (0.0f, -25.0f));
    EXPECT_NE (knob.getValuePopup(), nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return knob.getValuePopup() == nullptr; }, 2000));
}

TEST_F (KnobFixture, CaptionShowsTheNameAndTakesTypedValues)
{
    // The knob is attached again after switching to captionLabel. The caption is then the knob's
    // child, shows the parameter's name, and the knob grows by 16 pixels to fit it.
    knob.setValueLabelMode (MarloKnob::captionLabel, nullptr);
    knob.attachToParameter (&level, numberedFilmstrip (129), 129, 150, 150);
    auto& caption = knob.getCaptionLabel();
    EXPECT_TRUE (caption.isVisible());
    EXPECT_EQ (caption.getParentComponent(), &knob);
    EXPECT_EQ (caption.getText(), "Filter Frequency");
    EXPECT_EQ (knob.getHeight(), (10 + 20) + 16) << "room for the caption under the frame";

    // Typing into the caption goes through the knob's listener (the window), as one gesture.
    listener.events.clear();
    // Setting the caption's text with sync notification acts as typing: "25" gives 0.25 in one
    // gesture, and the caption is rewritten as "25%".
    caption.setText ("25", juce::sendNotificationSync);
    EXPECT_NEAR (level.getValue(), 0.25f, 1e-6f);
    EXPECT_EQ (listener.events, (std::vector<std::string> { "begin", "value 0.250", "end" }));
    EXPECT_EQ (caption.getText(), "25%");

    listener.events.clear();
    // Text without a number is rejected, so the value and the caption's "25%" stay and no gesture
    // is reported.
    caption.setText ("abc", juce::sendNotificationSync);
    EXPECT_NEAR (level.getValue(), 0.25f, 1e-6f);
    EXPECT_TRUE (listener.events.empty());
    EXPECT_EQ (caption.getText(), "25%");
}
