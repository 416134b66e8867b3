// The panel's printed labels: which tick labels a value lights, the recolouring of a scale and of
// a name set, and the clickable names writing their values into the real parameters.

#include "WidgetTestSupport.h"
#include "editor/BrelixPluginWindow.h"
#include "editor/PanelLabels.h"
#include "processor/BrelixProcessor.h"

#include <gtest/gtest.h>

#include <map>

namespace bp = BrelixParameter;
namespace pl = PanelLabels;

namespace
{
using PanelControls::knob;
using PanelControls::toggle;

// Linear search of pl::scales for the scale whose knob matches; when none does it records a
// non-fatal gtest failure and still returns the first scale, so the caller keeps a valid reference
// and the test goes on to fail on its own expectations.
const pl::Scale& scaleOf (int k)
{
    for (const auto& scale : pl::scales)
        if (scale.knob == k)
            return scale;
    ADD_FAILURE() << "knob " << k << " has no scale";
    return pl::scales.front();
}

//==================================================================================================
TEST (PanelLabels, ValueLightsTheNearestTickLabels)
{
    // One knob position and the labels it should light; the loop below sums brightness by label
    // text, so `lit` lists texts rather than indices.
    struct Case
    {
        const char* what;
        int knob;
        float value;
        std::map<const char*, float> lit; // label text -> brightness; every other label is dark
    };
    // The expected brightness splits linearly between the two nearest ticks: frequency 0.04 on
    // eleven labels 0 to 10 sits 0.4 of the way from tick 0 to tick 1, giving 0.6 and 0.4, and
    // 0.35 sits halfway between 3 and 4.
    const Case cases[] = {
        { "frequency 0.35: 3 and 4 half each", 4, 0.35f, { { "3", 0.5f }, { "4", 0.5f } } },
        { "frequency 0.3: only 3", 4, 0.3f, { { "3", 1.0f } } },
        { "frequency 0.04: mostly 0", 4, 0.04f, { { "0", 0.6f }, { "1", 0.4f } } },
        { "frequency 1: 10", 4, 1.0f, { { "10", 1.0f } } },
        { "tune 0.5: the middle 0", 0, 0.5f, { { "0", 1.0f } } },
        { "tune 0: -5", 0, 0.0f, { { "-5", 1.0f } } },
        { "pulse width 0: 50%", 9, 0.0f, { { "50%", 1.0f } } },
        { "pulse width 1: 5%", 9, 1.0f, { { "5%", 1.0f } } },
        { "pulse width 0.5: between 30 and 25", 9, 0.5f, { { "30", 0.5f }, { "25", 0.5f } } },
    };

    for (const auto& c : cases)
    {
        const auto& scale = scaleOf (c.knob);
        // The tick count is the scale's label count, duplicates included.
        const int n = (int) scale.texts.size();
        // ticksLitBy gets only the value and the count, so the ticks are evenly spaced by index
        // whatever their texts say.
        const auto brightness = pl::ticksLitBy (c.value, n);
        // One brightness per label, even for labels that end up dark.
        ASSERT_EQ ((int) brightness.size(), n);

        // Keyed by text and summed, so two labels with the same text that both lit would add up
        // here and fail the comparison.
        std::map<std::string, float> seen;
        for (int i = 0; i < n; ++i)
            if (brightness[(size_t) i] > 1.0e-4f) // rounding leaves a neighbour at 1e-7, which no colour shows
                seen[scale.texts[(size_t) i]] += brightness[(size_t) i];

        // Tune's scale has two labels of each number: only the one at the value's place lights.
        ASSERT_EQ (seen.size(), c.lit.size()) << c.what;
        // Together with the size check above, this proves that exactly the expected texts lit and
        // at the expected strengths.
        for (const auto& [text, expected] : c.lit)
            EXPECT_NEAR (seen[text], expected, 1.0e-5f) << c.what << ": " << text;
    }

    // The arpeggiator rate's three numbers follow the same rule.
    const auto rate = pl::ticksLitBy (0.25f, 3);
    // Three ticks sit at 0, 0.5 and 1; the value 0.25 is halfway between the first two, so each
    // gets 0.5.
    EXPECT_NEAR (rate[0], 0.5f, 1.0e-6f);
    EXPECT_NEAR (rate[1], 0.5f, 1.0e-6f);
    // Compared exactly: a tick that is not one of the two neighbours must get no light at all.
    EXPECT_EQ (rate[2], 0.0f);
}

TEST (PanelLabels, ScaleIsRecolouredOnlyWhenItsValueMoves)
{
    // The TickSet only receives raw pointers from get(), so these unique_ptrs must outlive every
    // use of `set`.
    std::vector<std::unique_ptr<MarloLabel>> owned;
    pl::TickSet set;
    for (const auto* text : scaleOf (4).texts)
    {
        // Scale-list labels with empty bounds; only their colours are tested.
        owned.push_back (pl::makeLabel (pl::List::scale, text, {}));
        set.labels.add (owned.back().get());
    }
    // findColour reads the text colour that highlightTickLabels wrote.
    auto colourOf = [&] (int i) { return set.labels[i]->findColour (juce::Label::textColourId); };
    // Interpolated colours are rounded to 8-bit channels, so half-lit is compared with one step of
    // slack per channel.
    auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 1 && std::abs (a.getGreen() - b.getGreen()) <= 1
               && std::abs (a.getBlue() - b.getBlue()) <= 1;
    };

    // The return value reports whether any label was recoloured; a new value always recolours.
    EXPECT_TRUE (pl::highlightTickLabels (set, 0.35f, false));
    // Half brightness is the midpoint between the unlit and the lit colour.
    const auto halfLit = juce::Colour (pl::unlitColour).interpolatedWith (juce::Colour (pl::litColour), 0.5f);
    EXPECT_TRUE (near (colourOf (3), halfLit)) << colourOf (3).toString();
    EXPECT_TRUE (near (colourOf (4), halfLit)) << colourOf (4).toString();
    EXPECT_EQ (colourOf (0), juce::Colour (pl::unlitColour));
    // lastShown remembers the value that was drawn; the next call compares against it.
    EXPECT_EQ (set.lastShown, 0.35f);

    // The same value again leaves the labels alone, unless forced.
    set.labels[0]->setColour (juce::Label::textColourId, juce::Colours::red);
    // The same value with no force returns false and does not touch the labels, which the red
    // planted in label 0 shows.
    EXPECT_FALSE (pl::highlightTickLabels (set, 0.35f, false));
    EXPECT_EQ (colourOf (0), juce::Colours::red);
    // Forcing redraws every label, so label 0 goes back to unlit.
    EXPECT_TRUE (pl::highlightTickLabels (set, 0.35f, true));
    EXPECT_EQ (colourOf (0), juce::Colour (pl::unlitColour));

    // At 1.0 only the last tick ("10") is fully lit, and the previously half-lit label 3 is
    // cleared.
    EXPECT_TRUE (pl::highlightTickLabels (set, 1.0f, false));
    EXPECT_EQ (colourOf (10), juce::Colour (pl::litColour));
    EXPECT_EQ (colourOf (3), juce::Colour (pl::unlitColour));
}

TEST (PanelLabels, ClickedNameWritesItsValueInOneGestureAndIsTheOneLit)
{
    // A real processor, so clicks go through its actual parameters and their value-to-text
    // conversions.
    BrelixProcessor processor;

    struct Case
    {
        PanelControls::ControlRef control;
        const char* name;
        bp::Index parameter;
        const char* text; // what the parameter then says
    };
    // Names shown on the panel need not match the parameter's own text: "off" reads back as "OFF"
    // and "1" as "1 OCT".
    const Case cases[] = {
        { knob (1), "32'", bp::Octave, "32'" },
        { knob (1), "8'", bp::Octave, "8'" },
        { knob (1), "4'", bp::Octave, "4'" },
        { knob (17), "off", bp::Noise, "OFF" },
        { knob (17), "pink", bp::Noise, "PINK" },
        { knob (46), "UP", bp::ArpeggiatorMode, "UP" },
        { knob (46), "UP & DOWN", bp::ArpeggiatorMode, "UP & DOWN" },
        { knob (46), "RANDOM", bp::ArpeggiatorMode, "RANDOM" },
        { knob (45), "1", bp::ArpeggiatorRange, "1 OCT" },
        { knob (45), "4", bp::ArpeggiatorRange, "4 OCT" },
        { knob (47), "OFF", bp::ArpeggiatorBarReset, "OFF" },
        { knob (47), "2 BARS", bp::ArpeggiatorBarReset, "2 BARS" },
        { knob (47), "4 BARS", bp::ArpeggiatorBarReset, "4 BARS" },
        { toggle (19), "EACH", bp::ArpeggiatorVelocity, "EACH" },
        { toggle (19), "LAST", bp::ArpeggiatorVelocity, "LAST" },
        { toggle (18), "PLAY", bp::ArpeggiatorNoteOrder, "PLAY" },
        { toggle (18), "PITCH", bp::ArpeggiatorNoteOrder, "PITCH" },
        { knob (44), "10", bp::ArpeggiatorRate, nullptr },
    };

    for (const auto& c : cases)
    {
        // Null when a control has no clickable names.
        const auto* set = pl::nameSetOf (c.control);
        ASSERT_NE (set, nullptr) << c.name;
        // The control must drive the same parameter that the case checks.
        ASSERT_EQ (PanelControls::parameterOf (c.control), c.parameter) << c.name;
        auto& parameter = *processor.getParameterAt (c.parameter);

        // A name set as the window makes it, clicked with the mouse.
        widget_tests::TestWindow window;
        std::vector<std::unique_ptr<MarloLabel>> labels;
        // Stays -1 unless a label's text equals the case's name; the assertion after the loop
        // catches a mistyped name.
        int clicked = -1;
        for (int i = 0; i < (int) set->texts.size(); ++i)
        {
            // Each name is placed by nameBounds inside a 60×60 area at (100, 100), as the window
            // would lay it out.
            labels.push_back (pl::makeLabel (set->list, set->texts[(size_t) i], pl::nameBounds (*set, i, { 100, 100, 60, 60 })));
            // Binds the label to the parameter and to the normalised value that nameValue gives
            // for index i.
            pl::makeClickable (*labels.back(), parameter, pl::nameValue (*set, i));
            window.addAndMakeVisible (*labels.back());
            if (juce::String (set->texts[(size_t) i]) == c.name)
                clicked = i;
        }
        ASSERT_GE (clicked, 0) << c.name;

        // Start from another value, so the click is seen to write.
        parameter.setValueNotifyingHost (pl::nameValue (*set, clicked) > 0.5f ? 0.0f : 1.0f);
        // Created after the starting write, so it records only what the click does.
        widget_tests::ParameterRecorder recorder (parameter);
        // (5, 5) is inside the label's bounds, relative to the label.
        widget_tests::Mouse (*labels[(size_t) clicked]).click ({ 5.0f, 5.0f });

        // Exactly three events (a begin, one change and an end) mean the click wrote a single
        // value inside one gesture.
        ASSERT_EQ (recorder.events.size(), 3u) << c.name;
        EXPECT_EQ (recorder.events.front(), "begin") << c.name;
        EXPECT_EQ (recorder.events.back(), "end") << c.name;
        if (c.text != nullptr)
            EXPECT_EQ (parameter.getCurrentValueAsText(), juce::String (c.text)) << c.name;
        else
            EXPECT_EQ (parameter.getValue(), 1.0f) << c.name;

        // Cross-fading sets are left out of the check that the clicked name is the one reported as
        // selected.
        if (set->selection != pl::NameSet::Selection::crossFade)
            EXPECT_EQ (pl::selectedName (*set, parameter), clicked) << c.name;
    }
}

TEST (PanelLabels, NoteOrderNamesAreDimmedUnderChord)
{
    std::vector<std::unique_ptr<MarloLabel>> owned;
    // NameSetLabels, like TickSet, holds raw pointers to labels owned by `owned`.
    pl::NameSetLabels set;
    for (const auto* text : { "PLAY", "PITCH" })
    {
        owned.push_back (pl::makeLabel (pl::List::arpeggiatorNames, text, {}));
        set.labels.add (owned.back().get());
    }
    auto colourOf = [&] (int i) { return set.labels[i]->findColour (juce::Label::textColourId); };

    // Selecting index 1 without dimming recolours and returns true; only the selected name gets
    // the lit colour.
    EXPECT_TRUE (pl::highlightName (set, 1, false, false));
    EXPECT_EQ (colourOf (1), juce::Colour (pl::litColour));
    EXPECT_EQ (colourOf (0), juce::Colour (pl::unlitColour));
    // Repeating the same selection and dimming changes nothing and returns false.
    EXPECT_FALSE (pl::highlightName (set, 1, false, false));

    // Chord on: the same selection, dimmed, the selected name still the brighter one.
    EXPECT_TRUE (pl::highlightName (set, 1, true, false));
    // Switching dimming on counts as a change even with the same selection, and it swaps both
    // colours for their dimmed versions.
    EXPECT_EQ (colourOf (1), juce::Colour (pl::dimmedLitColour));
    EXPECT_EQ (colourOf (0), juce::Colour (pl::dimmedUnlitColour));
    // The selected name must stay brighter than the other one under dimming as well.
    EXPECT_GT (colourOf (1).getBrightness(), colourOf (0).getBrightness());
}
TEST (PanelLabels, ContrastRatiosOfKnownPairs)
{
    // The expected values fit the ratio (lighter + 0.05) / (darker + 0.05) of relative luminances:
    // white on black gives 1.05 / 0.05 = 21.
    EXPECT_NEAR (pl::contrastRatio (juce::Colours::white, juce::Colours::black), 21.0, 1.0e-9);
    // The ratio does not depend on argument order.
    EXPECT_NEAR (pl::contrastRatio (juce::Colours::black, juce::Colours::white), 21.0, 1.0e-9);
    // Identical colours give the minimum ratio of 1.
    EXPECT_NEAR (pl::contrastRatio (juce::Colour (0xff777777), juce::Colour (0xff777777)), 1.0, 1.0e-9);
    // Mid grey on white: about 4.48 (luminance of 0x77 is 0.184).
    EXPECT_NEAR (pl::contrastRatio (juce::Colour (0xff777777), juce::Colours::white), 4.48, 0.01);
}

TEST (PanelLabels, FixedLabelColoursReadOnEveryRecolouredSurfaceOfTheMenu)
{
    // Every brightness and contrast the appearance menu offers, for every list that keeps its
    // colour: on its surface's colours recoloured like the pictures, at least the contrast the
    // colour has at 0 / 0, or the most that white or black can have there.
    for (int l = 0; l < pl::numLists; ++l)
    {
        // Lists are walked by index from 0 to numLists − 1.
        const auto list = (pl::List) l;
        // Lists that do not keep their colour are not covered by this test.
        if (! pl::keepsItsColour (list))
            continue;
        const auto& style = pl::styleOf (list);
        // The darkest and lightest colours bound what the list's surface can show behind its text.
        const juce::Colour colour (style.colour), darkest (style.surface.darkest), lightest (style.surface.lightest);
        // The contrast the untouched colour has against the worse-reading of the two extremes sets
        // the target the recoloured text must keep.
        const double atZero = juce::jmax (pl::contrastRatio (colour, darkest), pl::contrastRatio (colour, lightest));

        // At zero brightness and contrast the colour comes back unchanged.
        EXPECT_EQ (pl::legibleColour (colour, style.surface, 0.0f, 0.0f), colour) << "list " << l;

        // Every brightness step is combined with every contrast step the menu offers.
        for (const auto& b : BrelixPluginWindow::colourSteps)
        {
            for (const auto& k : BrelixPluginWindow::colourSteps)
            {
                // This combination was already checked for an unchanged colour.
                if (b.value == 0.0f && k.value == 0.0f)
                    continue;  // the colours as made (above)
                // The label colour as shown for this menu setting.
                const auto shown = pl::legibleColour (colour, style.surface, b.value, k.value);
                // On a surface that is never recoloured the text colour must never change either.
                if (! style.surface.recoloured)
                {
                    EXPECT_EQ (shown, colour) << "list " << l << " is drawn on fixed colours";
                    continue;
                }
                // `reads` ends as the worst contrast of the shown colour against both recoloured
                // extremes; `room` ends as the smaller of the best contrasts that white or black
                // could reach on them.
                double reads = 21.0, room = 21.0;
                for (auto surface : { darkest, lightest })
                {
                    // The surface colour after the same brightness and contrast change the
                    // pictures receive.
                    const auto now = pl::recolouredLikeThePictures (surface, b.value, k.value);
                    reads = juce::jmin (reads, pl::contrastRatio (shown, now));
                    room = juce::jmin (room, juce::jmax (pl::contrastRatio (juce::Colours::white, now),
                                                         pl::contrastRatio (juce::Colours::black, now)));
                }
                // The text must read at least as well as it did at 0 / 0, unless the recoloured
                // surface cannot allow that much, with 0.1 % slack for rounding.
                EXPECT_GE (reads, 0.999 * juce::jmin (atZero, room)) << "list " << l << " at " << b.text << " / " << k.text;
            }
        }
    }

    // A title at +20 % brightness and -30 % contrast: recoloured and lightened, hue kept.
    const auto& titles = pl::styleOf (pl::List::sectionTitles);
    // Section titles are one list whose colour changes with the menu setting.
    const auto title = pl::legibleColour (juce::Colour (titles.colour), titles.surface, 0.2f, -0.3f);
    // Red stays above green, so the title's reddish hue survives the recolouring.
    EXPECT_GT (title.getRed(), title.getGreen());
    // Positive brightness makes the shown title lighter than its made colour.
    EXPECT_GT (title.getPerceivedBrightness(), juce::Colour (titles.colour).getPerceivedBrightness());
}

} // namespace
