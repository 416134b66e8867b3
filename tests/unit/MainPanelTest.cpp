// The main panel: every widget where it belongs and on its page, before and after a recolouring;
// the gestures each widget gives the host; the synced knobs' detents; the wheels; the FX on/off
// switch; locks; MIDI learn from the menus through the audio thread and back; and the host's
// state calls against the editor on two threads (meant for ThreadSanitizer too:
// scripts/tsan.sh --gtest_filter='MainPanelThreads*', where it must run without a report).

#include "EditorTestSupport.h"
#include "WidgetTestSupport.h"
#include "processor/SafeXml.h"

#include <atomic>
#include <numeric>
#include <set>
#include <thread>

namespace
{
using namespace testing_support;
using widget_tests::Mouse;
namespace bp = BrelixParameter;

//==================================================================================================
// What the panel should hold, widget by widget.

enum class Kind { knob, toggle, selector };

// Pages a widget shows on, as bits: 1 keys, 2 arpeggiator, 4 effects.
constexpr int allPages = 7, keysAndArp = 3, arpPage = 2, fxPage = 4;
// Parents: the window, or an effect's tile.
constexpr int onWindow = -1, echo = 0, fold = 1, flanger = 2, spring = 3;

// One row of the expected layout. The letter of name picks the widget list and the number after it
// the index, as widgetNamed reads it ("K12" is getKnob (12)). The bounds are in the parent's
// coordinates, and pages says on which of the three pages the widget must be visible.
struct Placed
{
    const char* name;
    Kind kind;
    // Compared with parameterNameOf, which returns an empty string for a widget without a
    // parameter, so "" rows are the widgets that bind nothing (the wheels, the page buttons, the
    // FX switch).
    const char* parameter;  // "" for none
    // onWindow means the window itself; any other value is passed to getEffectTile as the tile's
    // index.
    int parent;
    // Compared with getBounds, so these are relative to the parent: an effect knob's x of 34
    // counts from its tile's left edge, not the window's.
    int x, y, width, height;
    // Bit p means "visible on page p", read as (pages >> p) & 1; keysAndArp = 3 shows on pages 0
    // and 1 and must be hidden on page 2, fxPage = 4 only on page 2.
    int pages;
};

// clang-format off
const Placed expectedLayout[] = {
    { "K0",  Kind::knob, "Tune",                    onWindow,  89,  86, 74, 74, allPages },
    { "K1",  Kind::knob, "Octave",                  onWindow, 210,  86, 74, 74, allPages },
    { "K2",  Kind::knob, "Vibrato",                 onWindow, 331,  86, 74, 74, allPages },
    { "K3",  Kind::knob, "LFO Speed",               onWindow, 452,  86, 74, 74, allPages },
    { "K4",  Kind::knob, "Filter Frequency",        onWindow, 573,  86, 74, 74, allPages },
    { "K5",  Kind::knob, "Filter Resonance",        onWindow, 694,  86, 74, 74, allPages },
    { "K6",  Kind::knob, "Filter LFO",              onWindow, 815,  86, 74, 74, allPages },
    { "K7",  Kind::knob, "Filter Envelope Level",   onWindow, 936,  86, 74, 74, allPages },
    { "K8",  Kind::knob, "Waveform",                onWindow,  89, 203, 74, 74, allPages },
    { "K9",  Kind::knob, "PulseWidth",              onWindow, 210, 203, 74, 74, allPages },
    { "K10", Kind::knob, "PWM",                     onWindow, 331, 203, 74, 74, allPages },
    { "K11", Kind::knob, "Oscillator Level",        onWindow, 452, 203, 74, 74, allPages },
    { "K12", Kind::knob, "Filter Envelope Attack",  onWindow, 573, 203, 74, 74, allPages },
    { "K13", Kind::knob, "Filter Envelope Decay",   onWindow, 694, 203, 74, 74, allPages },
    { "K14", Kind::knob, "Filter Envelope Sustain", onWindow, 815, 203, 74, 74, allPages },
    { "K15", Kind::knob, "Filter Envelope Release", onWindow, 936, 203, 74, 74, allPages },
    { "K16", Kind::knob, "Glide",                   onWindow,  89, 321, 74, 74, allPages },
    { "K17", Kind::knob, "Noise",                   onWindow, 210, 321, 74, 74, allPages },
    { "K18", Kind::knob, "NoiseLevel",              onWindow, 331, 321, 74, 74, allPages },
    { "K19", Kind::knob, "Output Volume",           onWindow, 452, 321, 74, 74, allPages },
    { "K20", Kind::knob, "Amp Envelope Attack",     onWindow, 573, 321, 74, 74, allPages },
    { "K21", Kind::knob, "Amp Envelope Decay",      onWindow, 694, 321, 74, 74, allPages },
    { "K22", Kind::knob, "Amp Envelope Sustain",    onWindow, 815, 321, 74, 74, allPages },
    { "K23", Kind::knob, "Amp Envelope Release",    onWindow, 936, 321, 74, 74, allPages },
    { "K24", Kind::knob, "Suboscillator Level",     onWindow, 160, 427, 74, 74, allPages },
    { "K25", Kind::knob, "Velocity",                onWindow, 246, 427, 74, 74, allPages },
    { "K26", Kind::knob, "Filter Velocity",         onWindow, 325, 427, 74, 74, allPages },
    { "K27", Kind::knob, "Saw Shape",               onWindow, 797, 427, 74, 74, allPages },
    { "K28", Kind::knob, "Filter Key Tracking",     onWindow, 876, 427, 74, 74, allPages },
    { "K29", Kind::knob, "Fold Amount",             fold,      34,  52, 47, 49, fxPage },
    { "K30", Kind::knob, "Fold Mix",                fold,      98,  52, 47, 49, fxPage },
    { "K31", Kind::knob, "Echo Rate",               echo,      28,  47, 59, 59, fxPage },
    { "K32", Kind::knob, "Echo Feedback",           echo,      91,  47, 59, 59, fxPage },
    { "K33", Kind::knob, "Echo Mix",                echo,     154,  47, 59, 59, fxPage },
    { "K34", Kind::knob, "Spring PreDelay",         spring,    38,  52, 45, 44, fxPage },
    { "K35", Kind::knob, "Spring Tone",             spring,    98,  52, 45, 44, fxPage },
    { "K36", Kind::knob, "Spring Mix",              spring,   158,  52, 45, 44, fxPage },
    { "K37", Kind::knob, "Flanger Rate",            flanger,   35,  50, 46, 50, fxPage },
    { "K38", Kind::knob, "Flanger Regen",           flanger,   98,  50, 46, 50, fxPage },
    { "K39", Kind::knob, "Flanger Mix",             flanger,  161,  50, 46, 50, fxPage },
    { "K40", Kind::knob, "ModWheel Vibrato",        onWindow, 123, 660, 25, 27, keysAndArp },
    { "K41", Kind::knob, "ModWheel Filter",         onWindow,  87, 660, 25, 27, keysAndArp },
    { "K42", Kind::knob, "",                        onWindow,  85, 538, 29, 120, keysAndArp },
    { "K43", Kind::knob, "",                        onWindow, 121, 538, 29, 120, keysAndArp },
    { "K44", Kind::knob, "Arpeggiator Rate",        onWindow, 648, 559, 72, 145, arpPage },
    { "K45", Kind::knob, "Arpeggiator Range",       onWindow, 576, 593, 29, 90, arpPage },
    { "K46", Kind::knob, "Arpeggiator Mode",        onWindow, 386, 593, 29, 90, arpPage },
    { "K47", Kind::knob, "Arpeggiator Bar Reset",   onWindow, 481, 593, 29, 90, arpPage },

    { "S0",  Kind::toggle, "LFO Sync",              onWindow, 517,  73, 20, 20, allPages },
    { "S1",  Kind::toggle, "Polyphonic",            onWindow, 567, 454, 22, 24, allPages },
    { "S2",  Kind::toggle, "Legato",                onWindow, 611, 454, 22, 24, allPages },
    { "S3",  Kind::toggle, "GlideLegato",           onWindow, 655, 454, 22, 24, allPages },
    { "S4",  Kind::toggle, "MM5837",                onWindow, 972, 454, 22, 24, allPages },
    { "S5",  Kind::toggle, "Fold AutoGain",         fold,     171,  66, 20, 20, fxPage },
    { "S6",  Kind::toggle, "Fold Enable",           fold,      32,  24, 35, 25, fxPage },
    { "S7",  Kind::toggle, "Echo Sync",             echo,      19,  48, 20, 20, fxPage },
    { "S8",  Kind::toggle, "Echo Enable",           echo,      32,  24, 35, 25, fxPage },
    { "S9",  Kind::toggle, "Spring Enable",         spring,    32,  24, 35, 25, fxPage },
    { "S10", Kind::toggle, "Flanger Enable",        flanger,   32,  24, 35, 25, fxPage },
    { "S11", Kind::toggle, "",                      onWindow,  43, 538, 33, 56, allPages },
    { "S12", Kind::toggle, "",                      onWindow,  43, 650, 33, 56, allPages },
    { "S13", Kind::toggle, "",                      onWindow,  43, 594, 33, 56, allPages },
    { "S14", Kind::toggle, "",                      onWindow,  83, 591, 27, 64, fxPage },
    { "S15", Kind::toggle, "Arpeggiator Enable",    onWindow, 216, 576, 55, 91, arpPage },
    { "S16", Kind::toggle, "Arpeggiator Sync",      onWindow, 701, 546, 20, 20, arpPage },
    { "S17", Kind::toggle, "Arpeggiator Hold",      onWindow, 301, 576, 55, 91, arpPage },
    { "S18", Kind::toggle, "Arpeggiator Note Order", onWindow, 848, 603, 30, 61, arpPage },
    { "S19", Kind::toggle, "Arpeggiator Velocity",  onWindow, 753, 603, 30, 61, arpPage },
    { "S20", Kind::toggle, "Arpeggiator Chord",     onWindow, 938, 576, 55, 91, arpPage },

    { "B0", Kind::selector, "Suboscillator",        onWindow,  86, 453, 69, 22, allPages },
    { "B1", Kind::selector, "Key Priority",         onWindow, 420, 453, 69, 22, allPages },
    { "B2", Kind::selector, "Pitch Bend Range",     onWindow, 499, 453, 49, 22, allPages },
    { "B3", Kind::selector, "LFO Wave",             onWindow, 716, 453, 76, 22, allPages },
};
// clang-format on

const juce::StringArray expectedBoxItems[] = {
    { "off", "-1 oct", "-2 oct", "-3 oct" },
    { "lowest", "highest", "last" },
    { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12" },
    { "sine", "triangle", "square", "saw up", "saw down", "s&h" },
};

/** Whether a component shows on the window: it and every parent up to the window are visible. */
bool visibleOnWindow (const juce::Component& c, const juce::Component& window)
{
    // Walks from the component up through its parents and stops at the window, so the window's own
    // visibility is never checked; a component outside the window walks on to nullptr.
    for (auto* p = &c; p != nullptr && p != &window; p = p->getParentComponent())
        if (! p->isVisible())
            return false;
    // Reached both when the walk hit the window and when it ran out of parents with every one
    // visible.
    return true;
}

/** Records what the host hears of every parameter: "begin", "value", "end", with the index. */
class HostLog : private juce::AudioProcessorParameter::Listener
{
public:
    // Listens to every parameter, not only the one a widget binds, so touched() can show a gesture
    // or value that leaked to any other parameter.
    explicit HostLog (BrelixProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    // Unregisters from the same parameters it registered on, so none of them keeps a pointer to a
    // log that no longer exists.
    ~HostLog() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

    // Called between checks so each check sees only the events of its own gesture.
    void clear() { events.clear(); }

    /** The events as one text, e.g. "begin value value end". */
    std::string sequence() const
    {
        // Joins the event names with single spaces and drops the indices; an empty log gives "".
        std::string text;
        for (const auto& e : events)
            text += (text.empty() ? "" : " ") + e.second;
        return text;
    }

    // The indices that heard anything, duplicates collapsed; a check expects exactly one index
    // here.
    std::set<int> touched() const
    {
        std::set<int> indices;
        for (const auto& e : events)
            indices.insert (e.first);
        return indices;
    }

private:
    // Only the fact of a change is logged, not the value, so a sequence does not depend on how far
    // a drag moved.
    void parameterValueChanged (int index, float) override { events.emplace_back (index, "value"); }
    // starting true is the begin of a gesture, false its end.
    void parameterGestureChanged (int index, bool starting) override { events.emplace_back (index, starting ? "begin" : "end"); }

    BrelixProcessor& processor;
    // Index and event name, in arrival order.
    std::vector<std::pair<int, std::string>> events;
};

/** A drag: one gesture with at least one value inside. */
bool isDragSequence (const std::string& s)
{
    // A drag must open with "begin value" (a gesture that changes something at once) and close
    // with " end".
    const std::string begin = "begin value", end = " end";
    // Prefix, length and suffix in turn: "begin value end" is 15 characters, exactly 11 + 4, and
    // passes with an empty middle; "begin end" fails at the prefix.
    if (s.rfind (begin, 0) != 0 || s.size() < begin.size() + end.size() || s.compare (s.size() - end.size(), end.size(), end) != 0)
        return false;
    // What lies between prefix and suffix, e.g. " value value" for "begin value value value end".
    const auto middle = s.substr (begin.size(), s.size() - begin.size() - end.size());
    // A second begin or end inside means more than one gesture, which is not a single drag.
    return middle.find ("begin") == std::string::npos && middle.find ("end") == std::string::npos;
}

/** Whether a menu (with its submenus) holds an item of this text. */
bool menuHolds (const juce::PopupMenu& menu, const juce::String& text)
{
    // The iterator's second argument true makes it descend into submenus, so items such as "Remove
    // CC(7)" are found wherever they sit.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return true;
    return false;
}

//==================================================================================================
class MainPanel : public EditorFixture
{
protected:
    // Every test starts with an open editor; TearDown closes it again.
    void SetUp() override { openEditor(); }

    void TearDown() override
    {
        // Closed before the colours are reset, so no window is open while the shared values
        // change.
        closeEditor();
        // Puts the shared brightness and contrast back to zero, so the next test does not start
        // with colours a recolouring test left behind.
        processor->sharedData->setBrightnessContrast (0.0f, 0.0f);
    }

    BrelixPluginWindow& w() { return window(); }
    // Parameters are addressed by index, as in the BrelixParameter constants (bp::Glide and so
    // on).
    juce::RangedAudioParameter& parameter (int index) { return *processor->getParameterAt (index); }

    // Parses the number after the first character; 'K' gives a knob, 'S' a switch and any other
    // letter a box, so "B3" is getBox (3).
    juce::Component& widgetNamed (const juce::String& name)
    {
        const int index = name.substring (1).getIntValue();
        if (name.startsWithChar ('K'))
            return w().getKnob (index);
        if (name.startsWithChar ('S'))
            return w().getSwitch (index);
        return w().getBox (index);
    }

    // Tries the three widget types in turn; a component of none of them, or one without a
    // parameter, gives an empty string. The name is read with at most 50 characters, as everywhere
    // in this file.
    static juce::String parameterNameOf (juce::Component& c)
    {
        const juce::AudioProcessorParameter* p = nullptr;
        if (auto* knob = dynamic_cast<marlo::MarloKnob*> (&c))
            p = knob->getParameter();
        else if (auto* button = dynamic_cast<marlo::MarloButton*> (&c))
            p = button->getParameter();
        else if (auto* box = dynamic_cast<marlo::MarloBox*> (&c))
            p = box->getParameter();
        return p != nullptr ? p->getName (50) : juce::String();
    }

    // Checks every row's kind, parameter, parent and bounds, then visibility on each page, then
    // the selectors' items and backgrounds, then the widget lists; it runs both on the freshly
    // opened window and after a rebuild.
    void expectLayout (const char* when)
    {
        // Labels every failure below with when, so failures of the two calls can be told apart.
        SCOPED_TRACE (when);
        for (const auto& row : expectedLayout)
        {
            auto& c = widgetNamed (row.name);
            // The kind is checked by dynamic_cast, so a widget of the wrong class fails here even
            // if its bounds are right.
            const bool kindMatches = row.kind == Kind::knob     ? dynamic_cast<marlo::MarloKnob*> (&c) != nullptr
                                   : row.kind == Kind::toggle   ? dynamic_cast<marlo::MarloButton*> (&c) != nullptr
                                                                : dynamic_cast<marlo::MarloBox*> (&c) != nullptr;
            EXPECT_TRUE (kindMatches) << row.name;
            EXPECT_EQ (parameterNameOf (c), juce::String (row.parameter)) << row.name;
            // The cast to Component* gives both branches of the conditional one type.
            auto* expectedParent = row.parent == onWindow ? static_cast<juce::Component*> (&w()) : &w().getEffectTile (row.parent);
            EXPECT_EQ (c.getParentComponent(), expectedParent) << row.name;
            EXPECT_EQ (c.getBounds(), juce::Rectangle<int> (row.x, row.y, row.width, row.height)) << row.name;
        }

        // Pages 0, 1 and 2 are keys, arpeggiator and effects, matching bits 1, 2 and 4 of
        // Placed::pages.
        for (int page = 0; page < 3; ++page)
        {
            // Every row's visibility is checked on every page, so a widget shown on too many pages
            // fails as well as one shown on too few.
            w().showPage (page);
            for (const auto& row : expectedLayout)
                EXPECT_EQ (visibleOnWindow (widgetNamed (row.name), w()), ((row.pages >> page) & 1) != 0)
                    << row.name << " on page " << page;
            // Three parts that are not in the layout table: the keyboard shows only on the keys
            // page, the effect order strip and the FX picture only on the effects page.
            EXPECT_EQ (visibleOnWindow (w().getKeyboard(), w()), page == 0);
            EXPECT_EQ (visibleOnWindow (w().getEffectOrderStrip(), w()), page == 2);
            EXPECT_EQ (visibleOnWindow (w().getFxPanelPicture(), w()), page == 2);
            // The page buttons show the page.
            for (auto [button, shownOn] : { std::pair (11, 0), std::pair (13, 1), std::pair (12, 2) })
                EXPECT_EQ (w().getSwitch (button).getToggleState(), page == shownOn) << "S" << button;
        }

        // The selectors: their items, and the rounded box behind each.
        for (int b = 0; b < 4; ++b)
        {
            // Item texts are collected in order and compared with expectedBoxItems, row b for box
            // b.
            auto& box = w().getBox (b);
            juce::StringArray items;
            for (int i = 0; i < box.getNumItems(); ++i)
                items.add (box.getItemText (i));
            EXPECT_EQ (items, expectedBoxItems[b]) << "B" << b;
            // The first item has id 1, so a value's item index is one below its id; the lock test
            // below relies on this when it expects id 5 for value 4.
            EXPECT_EQ (box.getItemId (0), 1);

            auto& background = w().getBoxBackground (b);
            // The background has the box's x and width but always y 454 and height 21: for B0 at
            // (86, 453, 69, 22) that is (86, 454, 69, 21).
            EXPECT_EQ (background.getBounds(), box.getBounds().withY (454).withHeight (21)) << "B" << b;
            // A lower child index is painted first, so the background must come before the box to
            // sit behind it.
            EXPECT_LT (w().getIndexOfChildComponent (&background), w().getIndexOfChildComponent (&box)) << "behind B" << b;
        }

        // Each list holds each widget once.
        auto unique = [] (const auto& list) { return std::set<const void*> (list.begin(), list.end()).size() == (size_t) list.size(); };
        // 46 of the 48 knobs of the layout: K42 and K43, the two wheels, bind no parameter and are
        // not in the list.
        EXPECT_EQ (w().getKnobList().size(), 46);
        // 17 of the 21 layout switches (S11 to S14 bind nothing) plus the top bar's power switch.
        EXPECT_EQ (w().getSwitchList().size(), 18);
        // The power switch must be the list's first entry.
        EXPECT_EQ (w().getSwitchList()[0], &w().getTopBarButton (BrelixPluginWindow::bypassButtonId)) << "the power switch first";
        // The lists compared by pointer: a widget listed twice makes the set smaller than the
        // list.
        EXPECT_EQ (w().getComboBoxList().size(), 4);
        EXPECT_TRUE (unique (w().getKnobList()));
        EXPECT_TRUE (unique (w().getSwitchList()));
        EXPECT_TRUE (unique (w().getComboBoxList()));
    }

    /** Sweeps a knob from its minimum to its maximum by dragging, one pixel at a time, and
        returns the parameter's value after every step that changed it. */
    std::vector<float> sweep (marlo::MarloKnob& knob)
    {
        // Starts every sweep at the bottom; refresh makes the knob show that value before the
        // press.
        auto* p = knob.getParameter();
        p->setValueNotifyingHost (0.0f);
        w().refresh();

        // The first entry is the start value; later entries are added only when the value differs
        // from the last one kept, so a knob that stops on detents gives one entry per stop.
        std::vector<float> values { p->getValue() };
        Mouse mouse (knob);
        const auto centre = knob.getLocalBounds().getCentre().toFloat();
        // Press at the centre, then 300 one-pixel drags to the right, released where the last drag
        // ended.
        mouse.press (centre);
        for (int px = 1; px <= 300; ++px)
        {
            mouse.drag (centre + juce::Point<float> ((float) px, 0.0f));
            if (p->getValue() != values.back())
                values.push_back (p->getValue());
        }
        mouse.release (centre + juce::Point<float> (300.0f, 0.0f));
        return values;
    }

    // A fresh processor with default parameters, given only the locks, preset path and page, then
    // serialised; restore loads the block into the fixture's processor.
    juce::MemoryBlock stateWith (const juce::StringArray& locks, const juce::String& presetPath, int page)
    {
        BrelixProcessor source;
        source.setLockedParameters (locks);
        source.setCurrentPresetPath (presetPath);
        source.page = page;
        juce::MemoryBlock block;
        source.getStateInformation (block);
        return block;
    }

    // Passes the block's data and size to setStateInformation, as a host's state restore does.
    void restore (const juce::MemoryBlock& block) { processor->setStateInformation (block.getData(), (int) block.getSize()); }

    /** The parameter names of every widget in the lists that is locked. */
    /** The parameters of the widgets shown locked, sorted; the power switch, which always reads
        as locked, is left out. */
    juce::StringArray lockedWidgets()
    {
        // Switches count only when both locked and lockable; the lockable test is what drops the
        // power switch.
        juce::StringArray names;
        for (auto* k : w().getKnobList())
            if (k->locked)
                names.add (k->getParameter()->getName (50));
        for (auto* s : w().getSwitchList())
            if (s->locked && s->lockable)
                names.add (s->getParameter()->getName (50));
        for (auto* b : w().getComboBoxList())
            if (b->locked)
                names.add (b->getParameter()->getName (50));
        names.sort (true);
        return names;
    }

    /** The processor's locked list, sorted, without the power switch. */
    juce::StringArray lockedInProcessor()
    {
        // The processor's list always holds "Bypass" (the lock test checks this), so it is removed
        // to compare with lockedWidgets.
        auto names = processor->getLockedParameters();
        names.removeString ("Bypass");
        names.sort (true);
        return names;
    }

    /** Every parameter a widget binds (all but Oversampling, which the options menu switches),
        sorted; withPower false leaves out the power switch, which never locks. */
    juce::StringArray boundParameterNames (bool withPower = false)
    {
        // withPower false removes "Bypass"; "Oversampling" is always left out, as no widget of the
        // lists binds it.
        juce::StringArray names;
        for (auto* p : processor->getParameters())
            if ((withPower || p->getName (50) != "Bypass") && p->getName (50) != "Oversampling")
                names.add (p->getName (50));
        names.sort (true);
        return names;
    }
};

//==================================================================================================
TEST_F (MainPanel, EveryWidgetInItsPlaceAndOnItsPageAlsoAfterARecolouring)
{
    // First pass on the window exactly as openEditor built it.
    expectLayout ("as opened");

    const int children = w().getNumChildComponents();
    // A new brightness and applyBrightnessContrast make the window rebuild; the recolouring
    // finishes on the message thread, hence the pump.
    processor->brightness = 0.2f;
    w().applyBrightnessContrast();
    ASSERT_TRUE (pumpUntil ([this] { return ! w().isRecolouring(); }));
    // Two builds: the first on opening, the second for this recolouring.
    EXPECT_EQ (w().getNumBuilds(), 2);
    // The rebuild must replace widgets rather than add a second set, so the child count stays the
    // same.
    EXPECT_EQ (w().getNumChildComponents(), children) << "nothing added twice";
    expectLayout ("after a recolouring");
}

// Gathers the parameter of every widget in the three lists; the power switch is included through
// the switch list.
TEST_F (MainPanel, BindsEveryParameterButOversamplingOnce)
{
    juce::StringArray bound;
    for (auto* k : w().getKnobList())
        bound.add (k->getParameter()->getName (50));
    for (auto* s : w().getSwitchList())
        bound.add (s->getParameter()->getName (50));
    for (auto* b : w().getComboBoxList())
        bound.add (b->getParameter()->getName (50));

    // 46 knobs, 18 switches and 4 selectors give 68 bindings.
    EXPECT_EQ (bound.size(), 68);
    bound.sort (true);
    // Each parameter's name occurs once on the right, so a duplicate or a missing binding breaks
    // this equality of the two sorted arrays.
    EXPECT_EQ (bound, boundParameterNames (true));
}

// Knobs by double-click, drag and wheel, switches by clicking and selectors by clicking and wheel;
// each one must give its whole gesture to its own parameter and to no other.
TEST_F (MainPanel, EveryWidgetGivesItsGesturesToItsParameterOnly)
{
    HostLog log (*processor);
    // "drag" is matched with isDragSequence, as the number of value events depends on the drag;
    // any other expectation is compared exactly. Each check also demands that only index was
    // touched, then clears the log.
    auto check = [&log] (const juce::String& what, int index, const std::string& expected)
    {
        if (expected == "drag")
            EXPECT_TRUE (isDragSequence (log.sequence())) << what << ": " << log.sequence();
        else
            EXPECT_EQ (log.sequence(), expected) << what;
        EXPECT_EQ (log.touched(), std::set<int> { index }) << what;
        log.clear();
    };

    for (auto* knob : w().getKnobList())
    {
        auto* p = knob->getParameter();
        const int index = p->getParameterIndex();
        const auto name = knob->getName() + " " + p->getName (50);
        // Picks the far end from the default, so the double-click reset really changes the value
        // and gives its "value" event.
        const bool highDefault = p->getDefaultValue() >= 0.5f;
        Mouse mouse (*knob);
        const auto centre = knob->getLocalBounds().getCentre().toFloat();

        // Away from the default, then back by a double-click: each of its presses is a drag
        // without movement (an empty gesture), the reset after them one gesture of its own.
        p->setValueNotifyingHost (highDefault ? 0.0f : 1.0f);
        // refresh shows the new value on the knob; the log is cleared so the value event of
        // setValueNotifyingHost is not counted.
        w().refresh();
        log.clear();
        mouse.doubleClick (centre);
        // Two empty gestures for the two presses, then begin, value and end for the reset.
        check (name + " double-click", index, "begin end begin end begin value end");

        // A drag of 100 units towards the middle.
        const float direction = highDefault ? 1.0f : -1.0f;
        mouse.press (centre);
        for (int step = 1; step <= 4; ++step)
            mouse.drag (centre + juce::Point<float> (0.0f, direction * 25.0f * (float) step));
        mouse.release (centre + juce::Point<float> (0.0f, direction * 100.0f));
        check (name + " drag", index, "drag");

        // One wheel step must be a whole gesture of its own.
        mouse.wheel (0.5f);
        check (name + " wheel", index, "begin value end");
    }

    // Switches on the page that shows them (a hidden one cannot be clicked).
    std::set<marlo::MarloButton*> clicked;
    for (int page = 0; page < 3; ++page)
    {
        w().showPage (page);
        for (auto* button : w().getSwitchList())
        {
            // Only switches visible on the page shown are clicked; the next page picks up the
            // rest.
            if (clicked.count (button) != 0 || ! visibleOnWindow (*button, w()))
                continue;
            clicked.insert (button);
            Mouse (*button).click (button->getLocalBounds().getCentre().toFloat());
            check (button->getTitle() + " click", button->getParameter()->getParameterIndex(), "begin value end");
        }
    }
    // All 18 switches of the list got a click, so each one shows on at least one page.
    EXPECT_EQ (clicked.size(), 18u);

    for (auto* box : w().getComboBoxList())
    {
        const int index = box->getParameter()->getParameterIndex();
        // Clicks 2 pixels inside the right edge, at y 11, the middle of a 22-pixel-high box.
        Mouse (*box).click ({ (float) box->getWidth() - 2.0f, 11.0f });
        // Pending messages run before the log is read.
        drainMessages();
        check (box->getParameter()->getName (50) + " next", index, "begin value end");

        // A wheel step on the box, again a single gesture.
        Mouse (*box).wheel (-0.25f);
        drainMessages();
        check (box->getParameter()->getName (50) + " wheel", index, "begin value end");
    }

    // The wheels play the engine, never a parameter.
    for (int wheel : { 42, 43 })
    {
        auto& knob = w().getKnob (wheel);
        Mouse mouse (knob);
        const auto centre = knob.getLocalBounds().getCentre().toFloat();
        mouse.press (centre);
        mouse.drag (centre + juce::Point<float> (0.0f, -30.0f));
        mouse.release (centre + juce::Point<float> (0.0f, -30.0f));
        EXPECT_EQ (log.sequence(), "") << "K" << wheel;
    }
}

//==================================================================================================
TEST_F (MainPanel, SyncedKnobsStopOnceAtEveryDivisionAndGlideOtherwise)
{
    // The knob, its sync switch, how many divisions the synced rate has, the page that shows the
    // knob, and the function that turns a normalised value into a division index.
    struct Case { int knob; int sync; int divisions; int page; int (*divisionOf) (float) noexcept; };
    const Case cases[] = {
        { 3, bp::LfoSync, 24, 0, &BrelixProcessor::syncedRateIndexFor },
        { 31, bp::EchoSync, 21, 2, &marlo::EchoEffect::syncIndexForRate },
        { 44, bp::ArpeggiatorSync, 24, 1, &BrelixProcessor::syncedRateIndexFor },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("K" + juce::String (c.knob));
        // Shows the page of the knob before it is dragged.
        w().showPage (c.page);
        auto& knob = w().getKnob (c.knob);
        auto& p = *knob.getParameter();

        // Sync on, and refresh so the knob takes up its synced form before the sweep.
        parameter (c.sync).setValueNotifyingHost (1.0f);
        w().refresh();
        const auto values = sweep (knob);

        // One stop per division, in order, every one of them: the divisions as the parameter's
        // own map reads them, and the texts it shows for them.
        std::vector<int> divisions;
        std::set<juce::String> textsSeen;
        for (auto v : values)
        {
            // sweep keeps only changed values, so the result must be exactly 0, 1, ..., n-1: for
            // K3, 24 stops give 0 to 23. A skipped or repeated division breaks the equality.
            divisions.push_back (c.divisionOf (v));
            textsSeen.insert (p.getText (v, 0));
        }
        std::vector<int> everyDivision ((size_t) c.divisions);
        std::iota (everyDivision.begin(), everyDivision.end(), 0);
        EXPECT_EQ (divisions, everyDivision);

        std::set<juce::String> everyText;
        // 20001 evenly spaced values collect every text the parameter can show; the texts at the
        // stops must be the same set, no more and no fewer.
        for (int i = 0; i <= 20000; ++i)
            everyText.insert (p.getText ((float) i / 20000.0f, 0));
        EXPECT_EQ (textsSeen, everyText);

        // A value from the host shows as the division that sounds.
        for (float v : { 0.31f, 0.499f, 0.99f })
        {
            p.setValueNotifyingHost (v);
            w().refresh();
            EXPECT_EQ (c.divisionOf ((float) knob.getValue()), c.divisionOf (v)) << v;
            EXPECT_EQ (knob.getTextFromValue (knob.getValue()), p.getCurrentValueAsText()) << v;
        }

        // Unsynced, the knob glides.
        parameter (c.sync).setValueNotifyingHost (0.0f);
        w().refresh();
        EXPECT_GT (sweep (knob).size(), (size_t) 100);
        // Sync back on, so the rebuild below finds every synced knob in its synced form.
        parameter (c.sync).setValueNotifyingHost (1.0f);
        w().refresh();
    }

    // A rebuild, which attaches every knob afresh, puts every synced knob on its detents again.
    processor->brightness = -0.1f;
    w().applyBrightnessContrast();
    ASSERT_TRUE (pumpUntil ([this] { return ! w().isRecolouring(); }));
    for (const auto& c : cases)
    {
        auto& knob = w().getKnob (c.knob);
        // Set without notification; a knob on its detents snaps away from 0.3 by more than 0.005
        // and must land in 0.3's division.
        knob.setValue (0.3, juce::dontSendNotification);
        EXPECT_GT (std::abs (knob.getValue() - 0.3), 0.005) << "K" << c.knob << " glides after the rebuild";
        EXPECT_EQ (c.divisionOf ((float) knob.getValue()), c.divisionOf (0.3f)) << "K" << c.knob;
    }
}

//==================================================================================================
TEST_F (MainPanel, PitchWheelSpringsBackAndNeitherWheelFollowsTheEngineWhileHeld)
{
    auto& engine = processor->engine;
    auto& pitch = w().getKnob (42);
    auto& mod = w().getKnob (43);
    Mouse mouse (pitch);
    const auto centre = pitch.getLocalBounds().getCentre().toFloat();

    mouse.press (centre);
    mouse.drag (centre + juce::Point<float> (0.0f, -40.0f));
    // An upward drag of 40 pixels moves the wheel above its centre of 0.5.
    const double held = pitch.getValue();
    EXPECT_GT (held, 0.5);
    // The engine's bend runs from -1 to 1 over the wheel's 0 to 1: a wheel at 0.75 gives 0.5.
    EXPECT_NEAR (engine.pitchBend.load(), held * 2.0 - 1.0, 1.0e-6);

    // A bend arriving from MIDI meanwhile does not pull the wheel out of the hand.
    engine.pitchBend = -0.7f;
    // refresh would otherwise copy the engine's -0.7 into the wheel; while held the wheel must
    // keep its position.
    w().refresh();
    EXPECT_EQ (pitch.getValue(), held);

    // Letting go springs back: no bend and the wheel at its centre.
    mouse.release (centre + juce::Point<float> (0.0f, -40.0f));
    EXPECT_EQ (engine.pitchBend.load(), 0.0f);
    EXPECT_EQ (pitch.getValue(), 0.5);

    // The mouse wheel does not bend.
    mouse.wheel (0.5f);
    EXPECT_EQ (engine.pitchBend.load(), 0.0f);
    EXPECT_EQ (pitch.getValue(), 0.5);

    // Let go, both wheels follow the engine; the mod wheel keeps its value when released.
    engine.pitchBend = 0.5f;
    engine.modWheel = 0.25f;
    w().refresh();
    EXPECT_NEAR (pitch.getValue(), 0.75, 1.0e-3);
    EXPECT_NEAR (mod.getValue(), 0.25, 1.0e-3);

    // Pressed at the pitch wheel's centre: both wheels are 29 by 120 pixels, so the local centre
    // is the same.
    Mouse modMouse (mod);
    modMouse.press (centre);
    modMouse.drag (centre + juce::Point<float> (0.0f, -30.0f));
    const double modHeld = mod.getValue();
    EXPECT_NEAR (engine.modWheel.load(), modHeld, 1.0e-6);
    // The engine is set to zero while the mod wheel is held; refresh must not move the wheel.
    engine.modWheel = 0.0f;
    w().refresh();
    EXPECT_EQ (mod.getValue(), modHeld);
    // A further drag before letting go; its value is what the mod wheel must keep after release.
    modMouse.drag (centre + juce::Point<float> (0.0f, -40.0f));
    const double modReleased = mod.getValue();
    modMouse.release (centre + juce::Point<float> (0.0f, -40.0f));
    w().refresh();
    // The mod wheel stays where it was let go, in the engine and on the wheel.
    EXPECT_NEAR (engine.modWheel.load(), modReleased, 1.0e-6);
    EXPECT_NEAR (mod.getValue(), modReleased, 1.0e-6);
}

TEST_F (MainPanel, FxSwitchRemembersWhichEffectsItTurnedOff)
{
    struct Case
    {
        const char* name;
        // Flags in the order of enables below: fold, flanger, echo, spring.
        std::array<bool, 4> on;          // fold, flanger, echo, spring before
        std::array<bool, 4> afterOn;     // after switching off and on again
    };
    const Case cases[] = {
        { "echo and spring come back, nothing else", { false, false, true, true }, { false, false, true, true } },
        { "one effect", { false, true, false, false }, { false, true, false, false } },
        { "nothing on and nothing remembered: all four", { false, false, false, false }, { true, true, true, true } },
    };
    // Parameter indices in the same order as the flags of a Case.
    const int enables[4] = { bp::FoldEnable, bp::FlangerEnable, bp::EchoEnable, bp::SpringEnable };

    w().showPage (2);
    auto& fx = w().getSwitch (14);
    auto clickFx = [&fx] { Mouse (fx).click (fx.getLocalBounds().getCentre().toFloat()); };
    // Reads the four Enable parameters as booleans, on from 0.5 up.
    auto states = [&]
    {
        std::array<bool, 4> s {};
        for (size_t i = 0; i < 4; ++i)
            s[i] = parameter (enables[i]).getValue() >= 0.5f;
        return s;
    };

    for (const auto& c : cases)
    {
        // Each case starts with nothing remembered from the one before.
        processor->rememberedEffectSwitches.fill (false);
        for (size_t i = 0; i < 4; ++i)
            parameter (enables[i]).setValueNotifyingHost (c.on[i] ? 1.0f : 0.0f);
        w().refresh();
        // The FX switch shows lit when at least one effect is on.
        const bool anyOn = std::find (c.on.begin(), c.on.end(), true) != c.on.end();
        EXPECT_EQ (fx.getToggleState(), anyOn) << c.name;

        // Only with something on does a first click switch off; the all-off case goes straight to
        // the click that turns effects on.
        if (anyOn)
        {
            clickFx();
            EXPECT_EQ (states(), (std::array<bool, 4> {})) << c.name << ": off";
            w().refresh();
            EXPECT_FALSE (fx.getToggleState()) << c.name;
        }

        // Created after the off click, so the log holds only the events of the on click.
        HostLog log (*processor);
        clickFx();
        // The effects that were on before come back; with none remembered all four turn on.
        EXPECT_EQ (states(), c.afterOn) << c.name << ": on again";
        // touched() holds four indices, one per Enable parameter.
        EXPECT_EQ (log.touched().size(), 4u) << "each Enable is written, in a gesture of its own";
        w().refresh();
        EXPECT_TRUE (fx.getToggleState()) << c.name;
    }
}

TEST_F (MainPanel, PageButtonsNoteOrderAndBackgroundClicks)
{
    // S13, S12, S12 again and S11: the second click on S12 hits the page already shown and must
    // change nothing.
    for (auto [button, page] : { std::pair (13, 1), std::pair (12, 2), std::pair (12, 2), std::pair (11, 0) })
    {
        auto& b = w().getSwitch (button);
        Mouse (b).click (b.getLocalBounds().getCentre().toFloat());
        // The page is kept both in the processor and in the window.
        EXPECT_EQ (processor->page.load(), page);
        EXPECT_EQ (w().getShownPage(), page);
        EXPECT_TRUE (b.getToggleState()) << "a click on the page shown keeps it lit";
    }

    // With Chord on, Note Order cannot be clicked.
    w().showPage (1);
    // Chord on disables Note Order; a click on it must leave its value at 0, then Chord off
    // enables it again.
    parameter (bp::ArpeggiatorChord).setValueNotifyingHost (1.0f);
    w().refresh();
    auto& noteOrder = w().getSwitch (18);
    EXPECT_FALSE (noteOrder.isEnabled());
    Mouse (noteOrder).click (noteOrder.getLocalBounds().getCentre().toFloat());
    EXPECT_EQ (parameter (bp::ArpeggiatorNoteOrder).getValue(), 0.0f);
    parameter (bp::ArpeggiatorChord).setValueNotifyingHost (0.0f);
    w().refresh();
    EXPECT_TRUE (noteOrder.isEnabled());

    // A click on the background closes an open value editor.
    auto& knob = w().getKnob (0);
    // The editor must be open and visible before the background click.
    knob.showValueEditor();
    ASSERT_NE (knob.getValueEditor(), nullptr);
    ASSERT_TRUE (knob.getValueEditor()->isVisible());
    // (20, 690) lies left of every widget in the layout (the nearest, S11 to S13, start at x 43),
    // so the press lands on the window itself.
    w().mouseDown (Mouse (w()).event ({ 20.0f, 690.0f }, Mouse::left));
    // Closing the editor takes message-loop turns, hence a pump of up to 3 seconds.
    EXPECT_TRUE (pumpUntil ([&knob] { return ! knob.getValueEditor()->isVisible(); }, 3000));
}

//==================================================================================================
TEST_F (MainPanel, LocksReachKnobsSwitchesAndSelectorsAndFollowRestoresBothWays)
{
    // Lock All from a knob's menu, Unlock All from a selector's.
    w().getKnob (0).handleMenuResult (3);
    drainMessages();
    EXPECT_EQ (lockedWidgets(), boundParameterNames());
    auto listed = processor->getLockedParameters();
    listed.sort (true);
    // The processor's list holds every bound parameter, Bypass included.
    EXPECT_EQ (listed, boundParameterNames (true)) << "the power switch always in the list";

    auto& lfoWave = w().getBox (3);
    // Item 8 is Unlock All, the same one the thread test below uses on the selectors.
    lfoWave.handleMenuResult (8);
    drainMessages();
    EXPECT_TRUE (lockedWidgets().isEmpty());
    // Unlock All leaves "Bypass" in the list, yet the power switch shows no lock icon.
    EXPECT_EQ (processor->getLockedParameters(), juce::StringArray ("Bypass"));
    EXPECT_FALSE (w().getTopBarButton (BrelixPluginWindow::bypassButtonId).getLockIndicator().isVisible());

    // A locked selector keeps its value through a preset load, as a locked knob does.
    lfoWave.handleMenuResult (5);
    drainMessages();
    EXPECT_EQ (processor->getLockedParameters(), juce::StringArray ({ "Bypass", "LFO Wave" }));
    EXPECT_TRUE (lfoWave.getLockIndicator().isVisible());

    auto& wave = parameter (bp::LfoWave);
    auto& glide = parameter (bp::Glide);
    // Wave at value 2 and Glide at 0.7 go into the preset; both are then changed before the preset
    // is loaded back.
    wave.setValueNotifyingHost (wave.convertTo0to1 (2.0f));
    glide.setValueNotifyingHost (0.7f);
    const auto preset = home.folder.getChildFile ("locks.vkp");
    ASSERT_EQ (processor->savePresetFile (preset), juce::String());
    wave.setValueNotifyingHost (wave.convertTo0to1 (4.0f));
    glide.setValueNotifyingHost (0.1f);
    w().refresh();
    w().loadPreset (preset.getFullPathName());
    // Glide is not locked, so the load restores 0.7; LFO Wave is locked and keeps its value 4.
    EXPECT_FLOAT_EQ (glide.getValue(), 0.7f);
    EXPECT_EQ (wave.getCurrentValueAsText(), wave.getText (wave.convertTo0to1 (4.0f), 0));
    EXPECT_NEAR (w().getKnob (16).getValue(), 0.7, 1.0e-6);
    // Id 5 is the item for value 4, as ids start at 1.
    EXPECT_EQ (lfoWave.getSelectedId(), 5);

    // A restore sets locks and clears them, whatever the widgets showed.
    const juce::StringArray locks { "Glide", "LFO Wave", "Polyphonic" };
    // The state's locks must reach the widgets whatever they showed before; they update later on
    // the message thread, hence the pump.
    restore (stateWith (locks, "/a.vkp", 0));
    ASSERT_TRUE (pumpUntil ([&] { return lockedWidgets() == juce::StringArray ({ "Glide", "LFO Wave", "Polyphonic" }); }, 2000))
        << lockedWidgets().joinIntoString ("|");
    // K16 binds Glide and S1 Polyphonic, two of the three locks restored.
    EXPECT_TRUE (w().getKnob (16).getLockIndicator().isVisible());
    EXPECT_TRUE (w().getSwitch (1).getLockIndicator().isVisible());

    // A state with no locks must clear every lock icon again.
    restore (stateWith ({}, "/b.vkp", 0));
    ASSERT_TRUE (pumpUntil ([&] { return lockedWidgets().isEmpty(); }, 2000)) << lockedWidgets().joinIntoString ("|");
    EXPECT_FALSE (w().getKnob (16).getLockIndicator().isVisible());

    // Timer 1 does the same for a list the window has not seen yet.
    closeEditor();
    // Locks set while no editor is open; the new window must show them at once.
    processor->setLockedParameters ({ "Tune", "Key Priority" });
    openEditor();
    EXPECT_TRUE (w().getKnob (0).locked);
    EXPECT_TRUE (w().getBox (1).locked);
    // Locks changed while the window is open arrive once storedStateTimer has stopped.
    processor->setLockedParameters ({ "Vibrato" });
    ASSERT_TRUE (pumpUntil ([&] { return ! w().isTimerRunning (BrelixPluginWindow::storedStateTimer); }, 3000));
    EXPECT_EQ (lockedWidgets(), juce::StringArray ("Vibrato"));
}

//==================================================================================================
TEST_F (MainPanel, LearnFromTheMenusThroughTheAudioThreadAndRemoval)
{
    // Prepares the processor so processBlock can run on these 256-sample blocks.
    processor->prepareToPlay (48000.0, 256);
    // One stereo block of 256 samples with every message at sample 0.
    auto block = [this] (std::initializer_list<juce::MidiMessage> messages)
    {
        juce::AudioBuffer<float> audio (2, 256);
        juce::MidiBuffer midi;
        for (const auto& m : messages)
            midi.addEvent (m, 0);
        processor->processBlock (audio, midi);
    };
    // Reads the learn file and compares the attribute key with the controller; a file that cannot
    // be read or lacks the key gives false.
    auto learnFileHolds = [] (const char* key, int controller)
    {
        auto file = marlo::readXmlFile (marlo::GlobalSettings().getMidiLearnFile());
        return file != nullptr && file->getIntAttribute (key, -1) == controller;
    };

    auto& foldMix = w().getKnob (30);
    auto& resonance = w().getKnob (5);

    // Fold Mix already follows controller 7.
    processor->midiLearn.armLearning (bp::FoldMix);
    block ({ juce::MidiMessage::controllerEvent (1, 7, 10) });
    ASSERT_TRUE (pumpUntil ([&] { return foldMix.learnState == 2; }, 2000));

    // Arm Fold Mix, then Filter Resonance: the second disarms the first, which shows its binding.
    foldMix.handleMenuResult (5);
    drainMessages();
    EXPECT_EQ (processor->midiLearn.getLearnTarget(), (int) bp::FoldMix);
    // Arming a second knob moves the target; Fold Mix keeps its earlier binding and state 2.
    resonance.handleMenuResult (5);
    drainMessages();
    EXPECT_EQ (processor->midiLearn.getLearnTarget(), (int) bp::FilterResonance);
    EXPECT_EQ (foldMix.learnState, 2);
    EXPECT_TRUE (menuHolds (foldMix.getContextMenu(), "Remove CC(7)"));
    EXPECT_TRUE (menuHolds (resonance.getContextMenu(), "Learning..."));

    // Controller 74 arrives through a block: Filter Resonance learns it and follows it.
    block ({ juce::MidiMessage::controllerEvent (1, 74, 127) });
    EXPECT_EQ (processor->midiLearn.getLearnTarget(), -1);
    EXPECT_FLOAT_EQ (parameter (bp::FilterResonance).getValue(), 1.0f);
    // The widget learns of the binding later on the message thread, hence the pump.
    ASSERT_TRUE (pumpUntil ([&] { return resonance.learnState == 2; }, 2000));
    EXPECT_EQ (resonance.learnedController, 74);
    EXPECT_TRUE (menuHolds (resonance.getContextMenu(), "Remove CC(74)"));
    // After learning no widget's menu may still offer "Learning...".
    for (auto* knob : w().getKnobList())
        EXPECT_FALSE (menuHolds (knob->getContextMenu(), "Learning...")) << knob->getName();
    for (auto* button : w().getSwitchList())
        EXPECT_FALSE (menuHolds (button->getContextMenu(), "Learning...")) << button->getTitle();
    for (auto* box : w().getComboBoxList())
        EXPECT_FALSE (menuHolds (box->getContextMenu(), "Learning..."));
    // The learn file is written later, so it is polled for up to 3 seconds.
    ASSERT_TRUE (pumpUntil ([&] { return learnFileHolds ("FilterResonance", 74); }, 3000));

    // A switch and a selector learn through their menus too.
    auto& legato = w().getSwitch (2);
    // Item 5 arms a switch as it does a knob; on a selector item 9 arms and item 10 disarms.
    legato.handleMenuResult (5);
    drainMessages();
    EXPECT_EQ (processor->midiLearn.getLearnTarget(), (int) bp::Legato);
    auto& keyPriority = w().getBox (1);
    keyPriority.handleMenuResult (9);
    drainMessages();
    EXPECT_EQ (processor->midiLearn.getLearnTarget(), (int) bp::KeyPriority);
    // Legato was only armed, never bound, so its state is back to 0 once the selector takes the
    // target.
    EXPECT_EQ (legato.learnState, 0);
    keyPriority.handleMenuResult (10);
    drainMessages();
    EXPECT_EQ (processor->midiLearn.getLearnTarget(), -1);

    // "Remove CC" unbinds and rewrites the file; the menu offers learning again.
    resonance.handleMenuResult (7);
    drainMessages();
    EXPECT_EQ (processor->midiLearn.getControllerForParameter ((int) bp::FilterResonance), -1);
    // The file loses Filter Resonance but keeps Fold Mix's controller 7.
    EXPECT_FALSE (learnFileHolds ("FilterResonance", 74));
    EXPECT_TRUE (learnFileHolds ("FoldMix", 7));
    // Gives the knob time to show "Learn..." again in its menu.
    pumpFor (120);
    EXPECT_TRUE (menuHolds (resonance.getContextMenu(), "Learn..."));
    EXPECT_EQ (resonance.learnedController, -1);

    // Closing the editor cancels learning.
    resonance.handleMenuResult (5);
    drainMessages();
    EXPECT_EQ (processor->midiLearn.getLearnTarget(), (int) bp::FilterResonance);
    closeEditor();
    EXPECT_EQ (processor->midiLearn.getLearnTarget(), -1);
}

//==================================================================================================
// The host saves and restores its state on its own thread while the editor locks, unlocks and
// loads presets; afterwards the lock icons follow a restore that sets locks and one that clears
// them.
class MainPanelThreads : public MainPanel
{
};

TEST_F (MainPanelThreads, HostStateCallsAgainstLockAllUnlockAllAndPresetLoads)
{
    // A preset of the current state, loaded over and over by the editor loop below.
    const auto preset = home.folder.getChildFile ("t.vkp");
    ASSERT_EQ (processor->savePresetFile (preset), juce::String());

    const juce::StringArray someLocks { "Glide", "LFO Wave", "Polyphonic" };
    // Two states that differ in locks, preset path and page: three locks on page 1, none on page
    // 2.
    const juce::MemoryBlock states[] = { stateWith (someLocks, "/one.vkp", 1), stateWith ({}, "/two.vkp", 2) };

    std::atomic<bool> hostDone { false };
    std::atomic<int> hostRounds { 0 };
    // The host's thread alternates the two states 40 times, restoring one and saving the
    // processor's state each round.
    std::thread host ([&]
    {
        for (int i = 0; i < 40; ++i)
        {
            const auto& state = states[i % 2];
            processor->setStateInformation (state.getData(), (int) state.getSize());
            juce::MemoryBlock saved;
            processor->getStateInformation (saved);
            ++hostRounds;
        }
        hostDone = true;
    });

    int editorRounds = 0;
    // The message thread keeps locking, loading and unlocking until the host is done, so both
    // threads work on the processor at the same time.
    while (! hostDone.load())
    {
        // Knob and selector are picked by round number, so the menus of different widgets are
        // used.
        w().getKnob (editorRounds % 46).handleMenuResult (3);   // Lock All
        drainMessages();
        w().loadPreset (preset.getFullPathName());
        w().getBox (editorRounds % 4).handleMenuResult (8);     // Unlock All
        drainMessages();
        w().refresh();
        ++editorRounds;
    }
    host.join();
    // Every host round finished and the editor got through at least one round.
    EXPECT_EQ (hostRounds.load(), 40);
    EXPECT_GT (editorRounds, 0);

    // The list and its text agree, and the icons follow what the processor holds now.
    EXPECT_EQ (processor->getLockedParameters().joinIntoString ("|"), processor->getLockedParametersText());
    w().refresh();
    // After a refresh the lock icons must match what the processor holds, Bypass aside.
    EXPECT_EQ (lockedWidgets(), lockedInProcessor());

    // Both ways, from the host's thread.
    for (const auto* expected : { &someLocks, static_cast<const juce::StringArray*> (nullptr) })
    {
        // The restore runs on a thread of its own, as a host's would, and is joined before the
        // window is checked.
        std::thread restoreThread ([&] { restore (expected != nullptr ? states[0] : states[1]); });
        restoreThread.join();
        auto want = expected != nullptr ? *expected : juce::StringArray();
        want.sort (true);
        EXPECT_TRUE (pumpUntil ([&] { return lockedWidgets() == want; }, 2000)) << lockedWidgets().joinIntoString ("|");
        // The shown page follows the restored state: page 1 for states[0], page 2 for states[1].
        EXPECT_EQ (w().getShownPage(), expected != nullptr ? 1 : 2);
    }
}
} // namespace
