// The on-screen keyboard playing a real processor: computer keys, mouse presses and touches reach
// the processed block through the processor's keyboard state; focus loss and destruction leave no
// note behind; the drawing shows every note that is on, whatever played it.

#include "MessagePump.h"
#include "Snapshots.h"
#include "WidgetTestSupport.h"
#include "XErrorTolerance.h"
#include "processor/BrelixProcessor.h"
#include "widgets/MarloLookAndFeel.h"
#include "widgets/MarloMidiKeyboardComponent.h"

#include <gtest/gtest.h>

#include <set>

namespace bp = BrelixParameter;

namespace
{
using widget_tests::Mouse;

/** The keyboard with the computer keyboard's key state in the test's hands, and the pointer an
    event comes from (this platform has one mouse and no touch sources). */
struct TestKeyboard : marlo::MarloMidiKeyboardComponent
{
    using MarloMidiKeyboardComponent::MarloMidiKeyboardComponent;

    bool isKeyCodeDown (int keyCode) const override { return down.count (keyCode) > 0; }
    int getPointerIndex (const juce::MouseEvent&) const override { return pointer; }

    void press (juce::juce_wchar key)
    {
        down.insert ((int) key);
        keyStateChanged (true);
    }

    void release (juce::juce_wchar key)
    {
        down.erase ((int) key);
        keyStateChanged (false);
    }

    std::set<int> down;
    int pointer = 0;
};

/** What reaches the keyboard state, which each block merges into its MIDI. */
struct StateRecorder : juce::MidiKeyboardState::Listener
{
    struct Event
    {
        bool on;
        int channel, note;
        float velocity;
    };

    explicit StateRecorder (juce::MidiKeyboardState& s) : state (s) { state.addListener (this); }
    ~StateRecorder() override { state.removeListener (this); }

    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override
    {
        events.push_back ({ true, channel, note, velocity });
    }
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override
    {
        events.push_back ({ false, channel, note, velocity });
    }

    int count (bool on) const
    {
        return (int) std::count_if (events.begin(), events.end(), [on] (const Event& e) { return e.on == on; });
    }

    juce::MidiKeyboardState& state;
    std::vector<Event> events;
};

/** Sets the modifier keys the framework believes are held, for the life of the object. */
struct ScopedModifiers
{
    explicit ScopedModifiers (juce::ModifierKeys mods) : saved (juce::ModifierKeys::currentModifiers)
    {
        juce::ModifierKeys::currentModifiers = mods;
    }
    ~ScopedModifiers() { juce::ModifierKeys::currentModifiers = saved; }

    juce::ModifierKeys saved;
};

class OnScreenKeyboard : public ::testing::Test
{
protected:
    OnScreenKeyboard()
    {
        processor.prepareToPlay (44100.0, 256);
        processor.getParameterAt (bp::Polyphonic)->setValueNotifyingHost (1.0f);
        processor.getParameterAt (bp::AmpEnvelopeRelease)->setValueNotifyingHost (0.0f);

        keyboard = makeKeyboard();
        window.addAndMakeVisible (*keyboard);
    }

    ~OnScreenKeyboard() override
    {
        keyboard.reset();
        if (window.isOnDesktop())
            window.removeFromDesktop();
    }

    /** The keyboard finds the key under a pointer through the window it is shown in, so the
        tests of the mouse put the window on the (virtual) display. */
    void showOnDesktop()
    {
        testing_support::tolerateXErrors();
        window.addToDesktop (0);
        window.setVisible (true);
    }

    /** Placed as on the KEYS page. */
    std::unique_ptr<TestKeyboard> makeKeyboard()
    {
        auto k = std::make_unique<TestKeyboard> (processor.keyboardState, juce::KeyboardComponentBase::horizontalKeyboard);
        k->setKeyWidth (42.0f);
        k->setScrollButtonWidth (14);
        k->setBounds (0, 0, 899, 168);
        k->setBlackNoteLengthProportion (0.6f);
        k->setLowestVisibleKey (36);
        return k;
    }

    /** Renders blocks for a while and returns the peak of the left channel. */
    float render (int samples = 4096)
    {
        float peak = 0.0f;
        juce::MidiBuffer midi;
        for (int done = 0; done < samples; done += 256)
        {
            juce::AudioBuffer<float> buffer (2, 256);
            processor.processBlock (buffer, midi);
            peak = std::max (peak, buffer.getMagnitude (0, 0, 256));
        }
        return peak;
    }

    const marlo::Voice* soundingVoice (int note) const
    {
        for (int i = 0; i < marlo::VoiceEngine::numVoices; ++i)
        {
            const auto& voice = processor.engine.getVoice (i);
            if (voice.note == note && ! voice.isIdle())
                return &voice;
        }
        return nullptr;
    }

    bool anyVoiceSounding() const
    {
        for (int i = 0; i < marlo::VoiceEngine::numVoices; ++i)
            if (! processor.engine.getVoice (i).isIdle())
                return true;
        return false;
    }

    juce::Point<float> pointOnKey (int note, float heightFraction) const
    {
        const auto key = keyboard->getRectangleForKey (note);
        return { key.getCentreX(), key.getY() + key.getHeight() * heightFraction };
    }

    BrelixProcessor processor;
    widget_tests::TestWindow window { 899, 168 };
    StateRecorder recorder { processor.keyboardState };
    std::unique_ptr<TestKeyboard> keyboard;
    Mouse* mouse_ = nullptr;
};

//==================================================================================================
TEST_F (OnScreenKeyboard, ComputerKeysPlayOnChannelOne)
{
    struct Case { juce::juce_wchar key; int octave; int note; };
    const Case cases[] = {
        { 'a', 6, 72 }, { 'w', 6, 73 }, { 's', 6, 74 }, { 'p', 6, 87 }, { ';', 6, 88 },
        { 'a', 4, 48 }, { 'j', 3, 47 },
    };
    for (const auto& c : cases)
    {
        keyboard->setKeyPressBaseOctave (c.octave);
        recorder.events.clear();

        EXPECT_TRUE (keyboard->keyPressed (juce::KeyPress (c.key)));
        keyboard->press (c.key);
        ASSERT_EQ (recorder.events.size(), 1u) << (char) c.key;
        const auto on = recorder.events.back();
        EXPECT_TRUE (on.on);
        EXPECT_EQ (on.channel, 1);
        EXPECT_EQ (on.note, c.note);
        EXPECT_EQ (on.velocity, 1.0f);

        EXPECT_GT (render (1024), 0.001f);
        const auto* voice = soundingVoice (c.note);
        ASSERT_NE (voice, nullptr) << (char) c.key;
        EXPECT_EQ (voice->velocity, 127);

        keyboard->release (c.key);
        ASSERT_EQ (recorder.events.size(), 2u);
        EXPECT_FALSE (recorder.events.back().on);
        EXPECT_EQ (recorder.events.back().note, c.note);
        EXPECT_EQ (recorder.events.back().velocity, 0.0f);
        render (4096);
        EXPECT_FALSE (anyVoiceSounding()) << (char) c.key;
    }

    // Keys outside the mapping are not the keyboard's.
    EXPECT_FALSE (keyboard->keyPressed (juce::KeyPress ('z')));
    EXPECT_FALSE (keyboard->keyPressed (juce::KeyPress ('a', juce::ModifierKeys::shiftModifier, 'A')));
}

TEST_F (OnScreenKeyboard, ModifierKeysBlockTheComputerKeys)
{
    for (const auto mods : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
    {
        recorder.events.clear();
        {
            const ScopedModifiers held { juce::ModifierKeys (mods) };
            keyboard->press ('a');
            EXPECT_TRUE (recorder.events.empty()) << mods;
            keyboard->release ('a');
        }
        EXPECT_TRUE (recorder.events.empty()) << mods;
        EXPECT_LT (render (1024), 1.0e-6f);
    }

    // Shift pressed while "a" is held lets "a" go.
    keyboard->press ('a');
    ASSERT_EQ (recorder.count (true), 1);
    {
        const ScopedModifiers held { juce::ModifierKeys (juce::ModifierKeys::shiftModifier) };
        keyboard->keyStateChanged (true);
    }
    EXPECT_EQ (recorder.count (false), 1);
    EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 72));
}

TEST_F (OnScreenKeyboard, MousePlaysTheKeyUnderItWithTheVelocityOfThePosition)
{
    WIDGET_TEST_NEEDS_DISPLAY();
    showOnDesktop();

    struct Case { const char* what; int note; float heightFraction; int velocity; };
    const Case cases[] = {
        { "white key, halfway down", 60, 0.5f, 64 },
        { "white key, near the front", 62, 0.95f, 121 },
        { "black key, near its tip", 61, 0.9f, 114 },
        { "white key, the very top edge", 64, 0.0f, 1 },
        { "black key, the very top edge", 63, 0.0f, 1 },
    };
    for (const auto& c : cases)
    {
        recorder.events.clear();
        Mouse mouse (*keyboard);
        const auto at = pointOnKey (c.note, c.heightFraction);
        mouse.press (at);

        ASSERT_EQ (recorder.events.size(), 1u) << c.what;
        EXPECT_TRUE (recorder.events[0].on);
        EXPECT_EQ (recorder.events[0].note, c.note) << c.what;
        EXPECT_EQ (recorder.events[0].channel, 1);
        EXPECT_EQ (juce::roundToInt (recorder.events[0].velocity * 127.0f), c.velocity) << c.what;

        // The note sounds, even from the top edge: velocity 0 would have been a note-off.
        EXPECT_GT (render (1024), 0.0001f) << c.what;
        const auto* voice = soundingVoice (c.note);
        ASSERT_NE (voice, nullptr) << c.what;
        EXPECT_EQ (voice->velocity, c.velocity) << c.what;

        mouse.release (at);
        ASSERT_EQ (recorder.events.size(), 2u) << c.what;
        EXPECT_FALSE (recorder.events[1].on);
        render (4096);
        EXPECT_FALSE (anyVoiceSounding()) << c.what;
    }

    // Dragging across keys moves the held note.
    recorder.events.clear();
    Mouse mouse (*keyboard);
    mouse.press (pointOnKey (60, 0.8f));
    mouse.drag (pointOnKey (62, 0.8f));
    mouse.release (pointOnKey (62, 0.8f));
    ASSERT_EQ (recorder.events.size(), 4u);
    EXPECT_TRUE (recorder.events[0].on && recorder.events[0].note == 60);
    EXPECT_TRUE (! recorder.events[1].on && recorder.events[1].note == 60);
    EXPECT_TRUE (recorder.events[2].on && recorder.events[2].note == 62);
    EXPECT_TRUE (! recorder.events[3].on && recorder.events[3].note == 62);
}

TEST_F (OnScreenKeyboard, TwoPointersOnOneKeySoundItOnceUntilBothLeave)
{
    WIDGET_TEST_NEEDS_DISPLAY();
    showOnDesktop();

    Mouse mouse (*keyboard);
    auto with = [this] (int pointer) -> Mouse& { keyboard->pointer = pointer; return *mouse_; };
    mouse_ = &mouse;

    with (0).press (pointOnKey (60, 0.8f));
    with (1).press (pointOnKey (60, 0.6f));
    EXPECT_EQ (recorder.count (true), 1);
    EXPECT_TRUE (processor.keyboardState.isNoteOn (1, 60));

    with (0).release (pointOnKey (60, 0.8f));
    EXPECT_EQ (recorder.count (false), 0);
    EXPECT_TRUE (processor.keyboardState.isNoteOn (1, 60));

    // The second pointer slides to another key: the first key goes, the new one sounds.
    with (1).drag (pointOnKey (64, 0.6f));
    EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 60));
    EXPECT_TRUE (processor.keyboardState.isNoteOn (1, 64));

    // A pointer on another key meanwhile sounds that key as well.
    with (2).press (pointOnKey (67, 0.6f));
    EXPECT_TRUE (processor.keyboardState.isNoteOn (1, 67));
    EXPECT_GT (render (1024), 0.001f);
    EXPECT_NE (soundingVoice (64), nullptr);
    EXPECT_NE (soundingVoice (67), nullptr);

    with (1).release (pointOnKey (64, 0.6f));
    with (2).release (pointOnKey (67, 0.6f));
    EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 64));
    EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 67));
    EXPECT_EQ (recorder.count (true), recorder.count (false));

    // A pointer beyond the ones the keyboard follows plays nothing.
    with (marlo::MarloMidiKeyboardComponent::maxPointers).press (pointOnKey (60, 0.8f));
    EXPECT_EQ (recorder.count (true), 3);
}

TEST_F (OnScreenKeyboard, LosingFocusOrClosingLetsEveryHeldNoteGo)
{
    WIDGET_TEST_NEEDS_DISPLAY();
    showOnDesktop();

    for (const bool close : { false, true })
    {
        recorder.events.clear();
        keyboard->press ('a');
        Mouse mouse (*keyboard);
        mouse.press (pointOnKey (48, 0.7f));

        ASSERT_EQ (recorder.count (true), 2);
        EXPECT_GT (render (1024), 0.001f);
        ASSERT_NE (soundingVoice (72), nullptr);
        ASSERT_NE (soundingVoice (48), nullptr);

        if (close)
            keyboard.reset();
        else
            keyboard->focusLost (juce::Component::focusChangedDirectly);

        EXPECT_EQ (recorder.count (false), 2) << (close ? "closed" : "focus lost");
        EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 72));
        EXPECT_FALSE (processor.keyboardState.isNoteOn (1, 48));
        render (4096);
        EXPECT_FALSE (anyVoiceSounding()) << (close ? "closed" : "focus lost");
        EXPECT_LT (render (1024), 1.0e-6f);

        if (! close)
        {
            // The key and the button coming up later release nothing twice.
            keyboard->release ('a');
            mouse.release (pointOnKey (48, 0.7f));
            EXPECT_EQ (recorder.count (false), 2);
            EXPECT_FALSE (keyboard->isHoldingNote (72));
        }
    }
}

TEST_F (OnScreenKeyboard, SnapshotShowsNotesFromEverySource)
{
    WIDGET_TEST_NEEDS_DISPLAY();
    showOnDesktop();

    keyboard->setKeyPressBaseOctave (4);
    keyboard->press ('a');                            // 48 from the computer keyboard
    Mouse mouse (*keyboard);
    mouse.press (pointOnKey (61, 0.5f));              // a black key from the mouse
    processor.keyboardState.noteOn (10, 64, 0.8f);    // and the host, on channel 10

    const auto shot = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    testing_support::keepSnapshot (window.createComponentSnapshot (window.getLocalBounds(), true, 2.0f), "on-screen-keyboard");

    const juce::Colour orange (marlo::MarloMidiKeyboardComponent::keyDownColour);
    const juce::Colour cream (marlo::MarloMidiKeyboardComponent::whiteKeyColour);
    auto pixelOn = [&] (int note, float heightFraction, float dx = 0.0f)
    {
        const auto at = pointOnKey (note, heightFraction) + juce::Point<float> (dx, 0.0f);
        return shot.getPixelAt ((int) at.x, (int) at.y);
    };

    EXPECT_EQ (pixelOn (48, 0.85f), orange);
    EXPECT_EQ (pixelOn (64, 0.85f), orange);
    EXPECT_EQ (pixelOn (65, 0.85f), cream);

    // The pressed black key: orange inside, a rim of the black key's colour two units wide.
    const auto black = keyboard->getRectangleForKey (61);
    EXPECT_EQ (shot.getPixelAt ((int) black.getCentreX(), (int) (black.getY() + black.getHeight() * 0.5f)), orange);
    const auto rim = shot.getPixelAt ((int) (black.getX() + 1.0f), (int) (black.getY() + black.getHeight() * 0.5f));
    EXPECT_LT (rim.getBrightness(), 0.2f);
    EXPECT_LT (pixelOn (63, 0.5f).getBrightness(), 0.2f);  // an idle black key

    // The black line along the top, the dark background behind the scroll buttons' gap.
    EXPECT_EQ (shot.getPixelAt (400, 0), juce::Colours::black);

    // Letting go clears the keys again.
    keyboard->release ('a');
    mouse.release (pointOnKey (61, 0.5f));
    processor.keyboardState.noteOff (10, 64, 0.0f);
    const auto after = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    for (int note : { 48, 64 })
    {
        const auto at = pointOnKey (note, 0.85f);
        EXPECT_EQ (after.getPixelAt ((int) at.x, (int) at.y), cream) << note;
    }
}

} // namespace
