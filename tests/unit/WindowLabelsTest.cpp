// The panel's labels in the real window: every scale lit by its knob's value at the refresh, the
// clickable names and waveform symbols writing their values as gestures and lit afterwards, and
// the labels that belong to one page shown only there.

#include "EditorTestSupport.h"
#include "WidgetTestSupport.h"

#include <map>

namespace
{
using namespace testing_support;
using widget_tests::Mouse;
namespace bp = BrelixParameter;
namespace pl = PanelLabels;

// The label's text colour as the window last set it; findColour falls back to the parents and the
// look-and-feel when the label holds none of its own, so a label that was never coloured reads as
// the look-and-feel's default.
juce::Colour colourOf (const MarloLabel& label) { return label.findColour (juce::Label::textColourId); }

// Same colour within one step per channel, alpha ignored: the half-lit mix can round either way,
// so a midpoint of 128.5 on a channel matches both 128 and 129.
bool near (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) <= 1 && std::abs (a.getGreen() - b.getGreen()) <= 1
        && std::abs (a.getBlue() - b.getBlue()) <= 1;
}

// The three colours a scale or name label may carry; every label of a scale must match one of
// them.
const juce::Colour lit (pl::litColour), unlit (pl::unlitColour);
// The midpoint of unlit and lit, which the scale cases expect of the two labels on either side of
// a value that falls between them.
const juce::Colour halfLit = unlit.interpolatedWith (lit, 0.5f);

class WindowLabels : public EditorFixture
{
protected:
    // Only the editor is opened; no test in this file runs processBlock, so the processor is not
    // prepared.
    void SetUp() override { openEditor(); }

    // The processor parameter behind a panel control, looked up through
    // PanelControls::parameterOf, so the cases can name knobs and toggles rather than parameter
    // indices.
    juce::AudioProcessorParameter& parameterOf (PanelControls::ControlRef control)
    {
        return *processor->getParameterAt (PanelControls::parameterOf (control));
    }
};

//==================================================================================================
TEST_F (WindowLabels, EveryScaleFollowsItsKnobAtTheRefresh)
{
    // Each scale of the panel, with the texts its knob's value lights.
    struct Case { int knob; float value; std::vector<const char*> fullyLit, halfLitTexts; };
    // Each case holds a knob, a normalised value and the texts expected fully and half lit; knob 4
    // at 0.35 falls between its "3" and "4" labels, so both are half lit, while at 0.3 it lands on
    // "3", which alone is fully lit.
    std::vector<Case> cases = {
        { 4, 0.35f, {}, { "3", "4" } },   // Filter Frequency between 3 and 4
        { 4, 0.3f, { "3" }, {} },
        { 0, 0.5f, { "0" }, {} },         // Tune in the middle
        { 0, 1.0f, { "+5" }, {} },
        { 9, 0.0f, { "50%" }, {} },       // ten labels
        { 9, 0.5f, {}, { "30", "25" } },
    };
    // Every other knob with a scale: fully at its top label.
    for (const auto& scale : pl::scales)
        if (scale.knob != 0 && scale.knob != 9)
            cases.push_back ({ scale.knob, 1.0f, { "10" }, {} });

    // Scales missing from the explicit cases are added below at 1.0, so every scale in pl::scales
    // except those of knobs 0 and 9 must light only its "10" at the top.
    for (const auto& c : cases)
    {
        const auto& set = window().getTickSet (c.knob);
        // A knob without a scale fails here rather than passing with zero lit labels.
        ASSERT_FALSE (set.labels.isEmpty()) << "K" << c.knob;

        // Another value first, so that the refresh has something to change.
        parameterOf (PanelControls::knob (c.knob)).setValueNotifyingHost (c.value > 0.5f ? 0.0f : 0.9f);
        // The first value lies on the other side: 0.35 is preceded by 0.9 and 1.0 by 0.0, so the
        // second refresh has to move the lit labels and cannot pass on colours left from an
        // earlier case.
        window().refresh();
        parameterOf (PanelControls::knob (c.knob)).setValueNotifyingHost (c.value);
        window().refresh();

        // The per-label checks catch a label lit that the case does not name; the counts after the
        // loop catch a named label left unlit.
        int fully = 0, half = 0;
        for (auto* label : set.labels)
        {
            const auto colour = colourOf (*label);
            // Lit is tried before half lit, and a label matching neither must be unlit; any other
            // colour fails with its hex text.
            if (near (colour, lit))
            {
                ++fully;
                EXPECT_TRUE (std::find_if (c.fullyLit.begin(), c.fullyLit.end(), [&] (const char* t) { return label->getText() == t; })
                             != c.fullyLit.end()) << "K" << c.knob << " " << c.value << " lights " << label->getText();
            }
            else if (near (colour, halfLit))
            {
                ++half;
                EXPECT_TRUE (std::find_if (c.halfLitTexts.begin(), c.halfLitTexts.end(), [&] (const char* t) { return label->getText() == t; })
                             != c.halfLitTexts.end()) << "K" << c.knob << " " << c.value << " half lights " << label->getText();
            }
            else
            {
                EXPECT_TRUE (near (colour, unlit)) << "K" << c.knob << " " << label->getText() << " " << colour.toString();
            }
        }
        EXPECT_EQ (fully, (int) c.fullyLit.size()) << "K" << c.knob << " at " << c.value;
        EXPECT_EQ (half, (int) c.halfLitTexts.size()) << "K" << c.knob << " at " << c.value;
    }
}

// Each scale label must carry its text from pl::scales, sit where scaleLabelBounds places it
// around the knob, belong to the window rather than the knob, and let clicks through.
TEST_F (WindowLabels, ScalesSitAroundTheirKnobsWithARingBehind)
{
    for (const auto& scale : pl::scales)
    {
        const auto& knob = window().getKnob (scale.knob);
        const auto& labels = window().getTickSet (scale.knob).labels;
        ASSERT_EQ (labels.size(), (int) scale.texts.size()) << "K" << scale.knob;
        for (int i = 0; i < labels.size(); ++i)
        {
            EXPECT_EQ (labels[i]->getText(), juce::String (scale.texts[(size_t) i]));
            EXPECT_EQ (labels[i]->getBounds(), pl::scaleLabelBounds (knob.getPosition(), i, labels.size())) << "K" << scale.knob;
            EXPECT_EQ (labels[i]->getParentComponent(), &window());
            // Both flags start true, so the check fails unless getInterceptsMouseClicks writes
            // false.
            bool clicks = true, childClicks = true;
            labels[i]->getInterceptsMouseClicks (clicks, childClicks);
            EXPECT_FALSE (clicks);
        }
    }

    // Every ring lies behind its knob.
    ASSERT_EQ (window().getKnobRings().size(), (int) pl::rings.size());
    // Children paint in index order, so a ring with a lower index than its knob is drawn behind
    // it; its centre must also fall inside the knob's bounds.
    for (int i = 0; i < window().getKnobRings().size(); ++i)
    {
        auto* ring = window().getKnobRings()[i];
        auto& knob = window().getKnob (pl::rings[(size_t) i].knob);
        EXPECT_EQ (ring->getNumTicks(), pl::rings[(size_t) i].ticks);
        EXPECT_LT (window().getIndexOfChildComponent (ring), window().getIndexOfChildComponent (&knob)) << "K" << pl::rings[(size_t) i].knob;
        EXPECT_TRUE (knob.getBounds().contains (ring->getBounds().getCentre()));
    }

    // The tile captions live on their tiles.
    for (auto [list, effect] : { std::pair { pl::List::echoLabels, 0 }, { pl::List::foldLabels, 1 },
                                 { pl::List::flangerLabels, 2 }, { pl::List::springLabels, 3 } })
    {
        // A non-empty list is required first, so the loop below cannot pass with nothing to check.
        ASSERT_FALSE (window().getLabels (list).isEmpty());
        for (auto* label : window().getLabels (list))
            EXPECT_EQ (label->getParentComponent(), &window().getEffectTile (effect)) << label->getText();
    }
}

TEST_F (WindowLabels, ClickedNamesWriteAsGesturesAndLightAtTheRefresh)
{
    // The clicks go through clickThroughPeer, so the editor is put on the desktop and the
    // arpeggiator page is shown first.
    showEditorOnDesktop();
    window().showPage (1);

    struct Case { PanelControls::ControlRef control; const char* name; float value; };
    // The value is the normalised value the click on that name must write to the control's
    // parameter.
    const Case cases[] = {
        { PanelControls::knob (46), "RANDOM", 0.0f },       // Arpeggiator Mode's first choice
        { PanelControls::knob (46), "UP", 1.0f },
        { PanelControls::knob (47), "4 BARS", 0.0f },
        { PanelControls::knob (45), "2", 2.0f / 3.0f },
        { PanelControls::knob (1), "16'", 1.0f / 3.0f },    // Octave
        { PanelControls::knob (17), "pink", 1.0f },         // Noise
        { PanelControls::toggle (19), "LAST", 0.0f },       // Arpeggiator Velocity
        { PanelControls::toggle (18), "PLAY", 1.0f },       // Note Order
    };
    for (const auto& c : cases)
    {
        const auto* names = window().getNameSet (c.control);
        ASSERT_NE (names, nullptr) << c.name;
        MarloLabel* label = nullptr;
        for (auto* l : names->labels)
            if (l->getText() == c.name)
                label = l;
        ASSERT_NE (label, nullptr) << c.name;

        auto& parameter = parameterOf (c.control);
        // The parameter starts at the opposite end (0.0 for a target above 0.5, else 1.0), so the
        // click has to change it, and the label must not read as lit before the click.
        parameter.setValueNotifyingHost (c.value > 0.5f ? 0.0f : 1.0f);
        window().refresh();
        EXPECT_FALSE (near (colourOf (*label), lit)) << c.name;

        // Made after the preset value is written, so it records only the click: begin, one value,
        // end.
        widget_tests::ParameterRecorder recorder (parameter);
        // On the text, in the middle of the label ("white" overlaps its neighbours' edges and lies above them).
        clickThroughPeer (*label, label->getLocalBounds().getCentre(), 1);
        ASSERT_EQ (recorder.events.size(), 3u) << c.name << " " << ::testing::PrintToString (recorder.events) << parameter.getValue();
        EXPECT_EQ (recorder.events[0], "begin");
        EXPECT_EQ (recorder.events[2], "end");
        EXPECT_NEAR (parameter.getValue(), c.value, 1.0e-6f) << c.name;

        // After the refresh the clicked name alone is lit and every other name of its set is
        // unlit.
        window().refresh();
        EXPECT_TRUE (near (colourOf (*label), lit)) << c.name;
        for (auto* other : names->labels)
            if (other != label)
                EXPECT_TRUE (near (colourOf (*other), unlit)) << c.name << ": " << other->getText();
    }

    // The waveform symbols: a click selects the shape, the refresh marks it.
    auto& waveform = *processor->getParameterAt (bp::Waveform);
    // The shapes map to 0, 0.5 and 1; the order 2, 0, 1 makes each click change the value, and the
    // refresh must select exactly the clicked icon.
    for (int shape : { 2, 0, 1 })
    {
        widget_tests::ParameterRecorder recorder (waveform);
        clickThroughPeer (window().getWaveformIcon (shape), { 5, 5 }, 1);
        EXPECT_EQ (recorder.events.size(), 3u);
        EXPECT_NEAR (waveform.getValue(), (float) shape * 0.5f, 1.0e-6f);
        window().refresh();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (window().getWaveformIcon (i).isSelected(), i == shape);
    }
}

TEST_F (WindowLabels, PageLabelsAndPageTitlesFollowThePage)
{
    // 1 when every label of the list is visible, 0 when none is, -1 when only some are, so a
    // half-shown list fails each check; an empty list counts as 1.
    auto shown = [this] (pl::List list)
    {
        int visible = 0;
        for (auto* label : window().getLabels (list))
            visible += label->isVisible() ? 1 : 0;
        return visible == window().getLabels (list).size() ? 1 : (visible == 0 ? 0 : -1);
    };

    for (int page : { 1, 2, 0 })
    {
        window().showPage (page);
        const auto& pageLabels = window().getLabels (pl::List::pageLabels);
        ASSERT_EQ (pageLabels.size(), 3);
        // KEYS, ARP, FX: the one of the page shown is lit.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (colourOf (*pageLabels[i]), i == page ? lit : unlit) << page << " " << pageLabels[i]->getText();

        // Wheel captions show on pages 0 and 1, the arpeggiator lists only on page 1, the FX
        // labels only on page 2, the captions on all three.
        EXPECT_EQ (shown (pl::List::wheelCaptions), page != 2 ? 1 : 0) << page;
        EXPECT_EQ (shown (pl::List::arpeggiatorTitles), page == 1 ? 1 : 0) << page;
        EXPECT_EQ (shown (pl::List::arpeggiatorNames), page == 1 ? 1 : 0) << page;
        EXPECT_EQ (shown (pl::List::fxLabels), page == 2 ? 1 : 0) << page;
        EXPECT_EQ (shown (pl::List::captions), 1) << page;
    }

    // "ON" over the FX switch is lit exactly while an effect is on.
    window().showPage (2);
    const MarloLabel* on = nullptr;
    for (auto* label : window().getLabels (pl::List::fxLabels))
        if (label->getText() == "ON")
            on = label;
    ASSERT_NE (on, nullptr);
    // On, off and on again, so both transitions of "ON" are checked after a refresh.
    for (float enable : { 1.0f, 0.0f, 1.0f })
    {
        processor->getParameterAt (bp::SpringEnable)->setValueNotifyingHost (enable);
        window().refresh();
        EXPECT_EQ (colourOf (*on), enable > 0.5f ? lit : unlit);
    }

    // With Chord on the note-order names are dimmed, the selected one still the brighter.
    window().showPage (1);
    // With Chord on and note order at 0, index 1 must take the dimmed lit colour and index 0 the
    // dimmed unlit one.
    processor->getParameterAt (bp::ArpeggiatorChord)->setValueNotifyingHost (1.0f);
    processor->getParameterAt (bp::ArpeggiatorNoteOrder)->setValueNotifyingHost (0.0f);
    window().refresh();
    const auto* noteOrder = window().getNameSet (PanelControls::toggle (18));
    ASSERT_NE (noteOrder, nullptr);
    EXPECT_EQ (colourOf (*noteOrder->labels[1]), juce::Colour (pl::dimmedLitColour));   // PITCH
    EXPECT_EQ (colourOf (*noteOrder->labels[0]), juce::Colour (pl::dimmedUnlitColour)); // PLAY
}

TEST_F (WindowLabels, ARebuildLightsTheSelectedNamesAtOnce)
{
    window().showPage (1);
    // Mode at 0 lights the name at index 3, not index 0, as the checks below expect.
    processor->getParameterAt (bp::ArpeggiatorMode)->setValueNotifyingHost (0.0f); // RANDOM
    window().refresh();

    window().buildTopBar();
    window().buildMainPanel();

    // No refresh in between: the build's own forced update lit them.
    const auto* mode = window().getNameSet (PanelControls::knob (46));
    ASSERT_NE (mode, nullptr);
    ASSERT_EQ (mode->labels.size(), 4);
    EXPECT_EQ (colourOf (*mode->labels[3]), lit);
    EXPECT_EQ (colourOf (*mode->labels[0]), unlit);
    // The scales as well: Filter Frequency starts fully open, at "10".
    EXPECT_EQ (colourOf (*window().getTickSet (4).labels[10]), lit);
    EXPECT_EQ (colourOf (*window().getTickSet (4).labels[0]), unlit);
}
TEST_F (WindowLabels, ARecolouringOnAnyPageLeavesEveryPageLitAsItsValuesSay)
{
    showEditorOnDesktop();
    // Pages change through switches 11, 13 and 12 for pages 0, 1 and 2; a failed ASSERT inside the
    // lambda leaves only the lambda, and the test goes on.
    auto showPage = [this] (int page)
    {
        // Through the page buttons, as a user changes pages.
        const int button[] = { 11, 13, 12 };
        clickThroughPeer (window().getSwitch (button[page]), { 10, 20 }, 1);
        ASSERT_EQ (window().getShownPage(), page);
        window().refresh();
    };
    processor->getParameterAt (bp::ArpeggiatorMode)->setValueNotifyingHost (0.0f);  // RANDOM
    processor->getParameterAt (bp::ArpeggiatorRange)->setValueNotifyingHost (1.0f);  // "1"
    processor->getParameterAt (bp::ArpeggiatorRate)->setValueNotifyingHost (0.5f);   // "5"
    processor->getParameterAt (bp::SpringEnable)->setValueNotifyingHost (1.0f);

    // Checks the arpeggiator names on page 1, then "ON" on page 2, so each call also switches
    // pages twice through the switches.
    auto expectLit = [this, &showPage] (const char* when)
    {
        showPage (1);
        const auto* mode = window().getNameSet (PanelControls::knob (46));
        const auto* range = window().getNameSet (PanelControls::knob (45));
        const auto* rate = window().getNameSet (PanelControls::knob (44));
        ASSERT_TRUE (mode != nullptr && range != nullptr && rate != nullptr);
        EXPECT_EQ (colourOf (*mode->labels[3]), lit) << when << ": RANDOM";
        EXPECT_EQ (colourOf (*mode->labels[0]), unlit) << when << ": UP";
        EXPECT_EQ (colourOf (*range->labels[0]), lit) << when << ": range 1";
        EXPECT_EQ (colourOf (*rate->labels[1]), lit) << when << ": rate 5";
        EXPECT_EQ (colourOf (*rate->labels[0]), unlit) << when << ": rate 0";

        showPage (2);
        for (auto* label : window().getLabels (pl::List::fxLabels))
            if (label->getText() == "ON")
                EXPECT_EQ (colourOf (*label), lit) << when << ": ON";
    };
    expectLit ("as opened");

    // Brightness grows by 0.05 per page, so each applyBrightnessContrast is a real change while
    // page 0, 2 or 1 is shown, and pumpUntil waits for the recolouring to finish before the labels
    // are read.
    float brightness = 0.0f;
    for (int page : { 0, 2, 1 })
    {
        showPage (page);
        brightness += 0.05f;
        processor->brightness = brightness;
        window().applyBrightnessContrast();
        ASSERT_TRUE (pumpUntil ([this] { return ! window().isRecolouring(); }));
        expectLit (page == 0 ? "recoloured on KEYS" : (page == 1 ? "recoloured on ARP" : "recoloured on FX"));
    }
    // Returns the brightness and contrast held in sharedData to 0 / 0 after the test.
    processor->sharedData->setBrightnessContrast (0.0f, 0.0f);
}

/** The contrast of every title and caption with the panel under its text, on the page that
    shows it. The panel is what the window draws there with the labels hidden; the text is where
    the label draws it. */
std::map<std::pair<int, int>, std::pair<double, juce::Colour>> readTitlesAndCaptions (BrelixPluginWindow& window)
{
    using L = pl::List;
    const L lists[] = { L::captions, L::sectionTitles, L::wheelCaptions, L::arpeggiatorTitles, L::fxLabels,
                        L::echoLabels, L::foldLabels, L::flangerLabels, L::springLabels };
    // Keyed by list and index within the list, holding the contrast ratio and the average panel
    // colour under the text.
    std::map<std::pair<int, int>, std::pair<double, juce::Colour>> read;

    // Every label's visibility is saved and all are hidden for the snapshot, then restored, so the
    // panel image holds no label text.
    for (int page = 0; page < 3; ++page)
    {
        window.showPage (page);
        std::vector<std::pair<MarloLabel*, bool>> shown;
        for (int l = 0; l < pl::numLists; ++l)
            for (auto* label : window.getLabels ((L) l))
                shown.emplace_back (label, label->isVisible());
        for (auto& [label, visible] : shown)
            label->setVisible (false);
        const auto panel = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
        for (auto& [label, visible] : shown)
            label->setVisible (visible);

        for (auto list : lists)
        {
            const auto& labels = window.getLabels (list);
            for (int i = 0; i < labels.size(); ++i)
            {
                auto* label = labels[i];
                // A label counts as shown only when it and each parent up to the window are
                // visible, which skips captions on tiles of a hidden page.
                bool onPage = true;
                for (juce::Component* c = label; c != nullptr && c != &window; c = c->getParentComponent())
                    onPage = onPage && c->isVisible();
                // "ON" is lit and unlit by the refresh, as a switch's state, not a caption.
                if (! onPage || label->getText() == "ON" || read.count ({ (int) list, i }) > 0)
                    continue;

                // Lays the text out as the label would inside its border, with at least one line,
                // and takes the glyphs' bounding box in window coordinates, clipped to the
                // snapshot.
                const auto area = label->getBorderSize().subtractedFrom (label->getLocalBounds());
                const auto font = label->getFont();
                juce::GlyphArrangement glyphs;
                glyphs.addFittedText (font, label->getText(), (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                                      (float) area.getHeight(), label->getJustificationType(),
                                      juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())));
                const auto text = window.getLocalArea (label, glyphs.getBoundingBox (0, -1, true).getSmallestIntegerContainer())
                                      .getIntersection (panel.getBounds());
                // Averages the panel under the text box; an empty box leaves the sums at zero and
                // n at one, so under reads as black.
                double r = 0.0, g = 0.0, b = 0.0;
                for (int y = text.getY(); y < text.getBottom(); ++y)
                    for (int x = text.getX(); x < text.getRight(); ++x)
                    {
                        const auto c = panel.getPixelAt (x, y);
                        r += c.getRed();
                        g += c.getGreen();
                        b += c.getBlue();
                    }
                const double n = juce::jmax (1, text.getWidth() * text.getHeight());
                const juce::Colour under ((juce::uint8) (r / n), (juce::uint8) (g / n), (juce::uint8) (b / n));
                // The ratio between the label's text colour and that average, from
                // pl::contrastRatio.
                read[{ (int) list, i }] = { pl::contrastRatio (colourOf (*label), under), under };
            }
        }
    }
    return read;
}

TEST_F (WindowLabels, TitlesAndCaptionsReadAtLeastAsClearlyUnderEveryAppearanceAsAtZero)
{
    // The effects on: a tile that is off is dimmed on purpose, its captions with it.
    for (auto index : { bp::EchoEnable, bp::FoldEnable, bp::FlangerEnable, bp::SpringEnable })
        processor->getParameterAt (index)->setValueNotifyingHost (1.0f);
    window().refresh();

    const auto atZero = readTitlesAndCaptions (window());
    // The number of titles and captions read across the three pages, each needing a ratio above
    // 1.5 at 0 / 0.
    ASSERT_EQ (atZero.size(), (size_t) 70);
    for (const auto& [key, reading] : atZero)
        ASSERT_GT (reading.first, 1.5) << "list " << key.first << " label " << key.second;

    // The corners and edges of the appearance menu's steps, where the panel moves most, and a
    // step between.
    const std::pair<float, float> appearances[] = { { 0.2f, -0.3f }, { 0.3f, -0.3f }, { -0.3f, -0.3f }, { 0.3f, 0.3f },
                                                    { -0.3f, 0.3f }, { 0.3f, 0.0f }, { -0.3f, 0.0f }, { 0.0f, -0.3f },
                                                    { 0.0f, 0.3f }, { -0.15f, 0.05f } };
    for (const auto& [brightness, contrast] : appearances)
    {
        processor->brightness = brightness;
        processor->contrast = contrast;
        window().applyBrightnessContrast();
        ASSERT_TRUE (pumpUntil ([this] { return ! window().isRecolouring(); }));

        const auto now = readTitlesAndCaptions (window());
        ASSERT_EQ (now.size(), atZero.size());
        for (const auto& [key, reading] : now)
        {
            // At least as clear as at 0 / 0, where the recoloured panel leaves room for that; as
            // clear as white or black can be on it where it does not.
            const auto under = reading.second;
            // The best ratio any text could reach on this panel colour, using white or black.
            const double room = juce::jmax (pl::contrastRatio (juce::Colours::white, under), pl::contrastRatio (juce::Colours::black, under));
            // At least 97% of the smaller of the 0 / 0 ratio and that room: a label at 4.0 with
            // room 3.0 needs 2.91, one at 2.0 with room 10 needs 1.94.
            EXPECT_GE (reading.first, 0.97 * juce::jmin (atZero.at (key).first, room))
                << brightness << " / " << contrast << ": " << window().getLabels ((pl::List) key.first)[key.second]->getText()
                << " on " << under.toDisplayString (false) << ", " << atZero.at (key).first << " at 0 / 0";
        }
    }
    // Returns the brightness and contrast held in sharedData to 0 / 0 after the test.
    processor->sharedData->setBrightnessContrast (0.0f, 0.0f);
}

} // namespace
