// The editor shell: its size and scale, the fixed aspect, the resize corner's double click, the
// remembered scale and when it is written.

#include "EditorTestSupport.h"

namespace
{
using namespace testing_support;

class EditorShell : public EditorFixture
{
protected:
    /** Where the window's 1100 x 715 units land in the editor. */
    juce::Rectangle<float> contentArea()
    {
        // Maps the window's fixed 1100 x 715 units through its transform into editor pixels. For
        // example, at scale 0.5 in a 300 x 200 editor this gives x -125 and y -78.75.
        return juce::Rectangle<float> (0.0f, 0.0f, 1100.0f, 715.0f).transformedBy (window().getTransform());
    }

    // A null element means the settings file is absent or unreadable, and that counts as holding
    // no size.
    static bool holdsWindowSize (const juce::XmlElement* settings)
    {
        return settings != nullptr && settings->hasAttribute (marlo::GlobalSettings::windowSizeKey);
    }
};

TEST_F (EditorShell, OpensAtTheStoredScaleAndKeepsItAcrossOpenings)
{
    struct Case { double stored; int width, height; };
    // Heights are truncated, not rounded. 715 x 1.25 = 893.75 gives 893, 715 x 0.5 = 357.5 gives
    // 357, and 715 x 1.3 = 929.5 gives 929.
    const Case cases[] = {
        { 1.0, 1100, 715 }, { 1.25, 1375, 893 }, { 2.0, 2200, 1430 }, { 0.5, 550, 357 }, { 0.75, 825, 536 }, { 1.3, 1430, 929 },
    };

    for (const auto& c : cases)
    {
        processor->windowScale = c.stored;
        // Three openings per scale. If a scale were recomputed from a truncated size (929 / 715 ≈
        // 1.2993), it would shrink a little on each reopening.
        for (int opening = 0; opening < 3; ++opening)
        {
            auto& e = openEditor();
            EXPECT_EQ (e.getWidth(), c.width) << c.stored;
            EXPECT_EQ (e.getHeight(), c.height) << c.stored;
            // The stored scale comes back as it was: reopening never shrinks the editor.
            EXPECT_DOUBLE_EQ (processor->windowScale, c.stored) << c.stored;
            // Drawn at the scale that fits the truncated size.
            EXPECT_NEAR (window().getTransform().mat00, BrelixEditor::scaleFor (c.width, c.height), 1.0e-6) << c.stored;
            // For 1.3 the drawn scale may sit about 0.0007 below the stored one, so a tolerance of
            // 0.002 is used.
            EXPECT_NEAR (window().getTransform().mat00, c.stored, 0.002) << c.stored;
            // The window keeps its own 1100 x 715 bounds at every scale; only its transform
            // changes.
            EXPECT_EQ (window().getBounds(), juce::Rectangle<int> (0, 0, 1100, 715));
            closeEditor();
        }
    }
}

TEST_F (EditorShell, ScaleIsTheSmallerRatioWithinLimitsAndTheContentIsCentred)
{
    struct Case { int width, height; double scale; float x, y; };
    // Content that does not fill the editor is centred, so offsets are half the leftover. For 550
    // x 357 at scale 0.5 the content is 357.5 high, giving (357 - 357.5) / 2 = -0.25. For 3000 x
    // 3000 the scale stops at 2, giving (3000 - 2200) / 2 = 400 and (3000 - 1430) / 2 = 785.
    const Case cases[] = {
        { 2200, 1430, 2.0, 0.0f, 0.0f },
        { 1100, 715, 1.0, 0.0f, 0.0f },
        { 550, 357, 0.5, 0.0f, -0.25f },       // the height alone would give 0.4993
        { 1600, 715, 1.0, 250.0f, 0.0f },      // a host that ignores the aspect ratio: wider
        { 1100, 1000, 1.0, 0.0f, 142.5f },     // taller: the bottom is not cut off
        { 3000, 3000, 2.0, 400.0f, 785.0f },   // beyond the largest scale
        { 300, 200, 0.5, -125.0f, -78.75f },   // below the smallest
    };

    openEditor();
    for (const auto& c : cases)
    {
        editor->setSize (c.width, c.height);
        // A direct setSize from the host updates the processor's scale straight away.
        EXPECT_DOUBLE_EQ (processor->windowScale, c.scale) << c.width << " x " << c.height;
        const auto area = contentArea();
        EXPECT_NEAR (area.getX(), c.x, 0.01f) << c.width << " x " << c.height;
        EXPECT_NEAR (area.getY(), c.y, 0.01f) << c.width << " x " << c.height;
        EXPECT_NEAR (area.getWidth(), 1100.0f * (float) c.scale, 0.01f);
        EXPECT_EQ (window().getBounds(), juce::Rectangle<int> (0, 0, 1100, 715));
    }
}

TEST_F (EditorShell, HostResizesAreHeldToTheAspectRatioAndLimits)
{
    openEditor();
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The ratio 1100 / 715 is about 1.538.
    EXPECT_NEAR (constrainer->getFixedAspectRatio(), 1100.0 / 715.0, 1.0e-9);

    // What the resize corner and the host's constrained resizes do.
    editor->setBoundsConstrained ({ 0, 0, 1650, 700 });
    EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 1100.0 / 715.0, 0.01);
    editor->setBoundsConstrained ({ 0, 0, 5000, 5000 });
    // A 5000 x 5000 request stops at the largest size, scale 2 (2200 wide).
    EXPECT_EQ (editor->getBounds().getWidth(), 2200);
    editor->setBoundsConstrained ({ 0, 0, 100, 60 });
    // A 100 x 60 request stops at the smallest size, scale 0.5 (550 wide).
    EXPECT_EQ (editor->getBounds().getWidth(), 550);
    EXPECT_TRUE (editor->isResizable());
    EXPECT_NE (editor->resizableCorner, nullptr);
}

TEST_F (EditorShell, OpeningAndClosingWritesNoSettings)
{
    openEditor();
    // This waits past the 1500 ms save delay, so any save started by opening would have been
    // written before the check.
    pumpFor (1700);
    closeEditor();
    EXPECT_FALSE (holdsWindowSize (productSettings().get()));
}

TEST_F (EditorShell, ABurstOfResizesIsSavedOnce1500MsAfterItsStart)
{
    openEditor();
    // The time is taken before the first resize. The write must come at least 1500 ms after this
    // start; the two 400 ms pauses put the last resize about 800 ms in.
    const auto start = juce::Time::getMillisecondCounter();
    editor->setSize (1210, 787);
    pumpFor (400);
    editor->setSize (1320, 858);
    pumpFor (400);
    // For the last size, 1430 / 1100 = 1.3 and 930 / 715 ≈ 1.3007, and the stored value checked
    // below is 1.3.
    editor->setSize (1430, 930);

    ASSERT_TRUE (pumpUntil ([] { return holdsWindowSize (productSettings().get()); }, 5000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, (juce::uint32) 1500);
    EXPECT_DOUBLE_EQ (productSettings()->getDoubleAttribute ("WindowSize"), 1.3);

    // Nothing more to write: neither later nor at closing.
    marlo::GlobalSettings().getProductSettingsFile().deleteFile();
    // With the file deleted, any later write would recreate it, and the check after closing would
    // then fail.
    pumpFor (1700);
    closeEditor();
    EXPECT_FALSE (holdsWindowSize (productSettings().get()));
}

TEST_F (EditorShell, AResizeJustBeforeClosingIsSavedAtClosing)
{
    openEditor();
    editor->setSize (1650, 1073);
    // The resize leaves a save waiting, and closing must flush it. Here 1650 / 1100 = 1.5.
    EXPECT_TRUE (editor->isSavePending());
    closeEditor();
    auto settings = productSettings();
    ASSERT_TRUE (holdsWindowSize (settings.get()));
    EXPECT_DOUBLE_EQ (settings->getDoubleAttribute ("WindowSize"), 1.5);
}

TEST_F (EditorShell, SavingTheSizeKeepsWhatOtherInstancesWrote)
{
    // Another instance changes its preferences after this processor has read them.
    marlo::GlobalSettings().getProductSettingsFile().replaceWithText (
        "<Brelix_GLOBAL_SETTINGS MIDIchannel=\"5\" SoftClip=\"1\" Brightness=\"0.2\" Other=\"kept\"/>");
    // The processor's view (-1) predates the file written above. The checks below show that the
    // saved file keeps that file's attributes rather than the processor's values.
    ASSERT_EQ (processor->midiChannel.load(), -1);

    openEditor();
    editor->setSize (1650, 1073);
    closeEditor();

    auto settings = productSettings();
    ASSERT_NE (settings, nullptr);
    EXPECT_DOUBLE_EQ (settings->getDoubleAttribute ("WindowSize"), 1.5);
    EXPECT_EQ (settings->getIntAttribute ("MIDIchannel"), 5);
    EXPECT_EQ (settings->getIntAttribute ("SoftClip"), 1);
    EXPECT_DOUBLE_EQ (settings->getDoubleAttribute ("Brightness"), 0.2);
    EXPECT_EQ (settings->getStringAttribute ("Other"), "kept");
    // Saving the size adds no other keys of its own.
    EXPECT_FALSE (settings->hasAttribute ("Contrast"));
}

TEST_F (EditorShell, DoubleClickOnTheCornerReturnsTo100PercentAndSaves)
{
    // A display is needed because clicks go through the editor's desktop peer.
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    processor->windowScale = 1.5;
    openEditor();
    showEditorOnDesktop();
    ASSERT_EQ (editor->getWidth(), 1650);
    auto& corner = *editor->resizableCorner;
    const auto cornerCentre = corner.getLocalBounds().getCentre();

    // A single click on the corner, and a double click inside the window: nothing.
    clickThroughPeer (corner, cornerCentre, 1);
    // The point (550, 300) is in window units, away from the corner. Neither this double click nor
    // the single click on the corner may resize or save.
    clickThroughPeer (window(), { 550, 300 }, 2);
    pumpFor (300);
    EXPECT_EQ (editor->getWidth(), 1650);
    EXPECT_FALSE (holdsWindowSize (productSettings().get()));

    clickThroughPeer (corner, cornerCentre, 2);
    // The return to 100 % is waited for, for up to 2000 ms.
    ASSERT_TRUE (pumpUntil ([this] { return editor->getWidth() == 1100; }, 2000));
    EXPECT_EQ (editor->getHeight(), 715);
    EXPECT_DOUBLE_EQ (processor->windowScale, 1.0);
    auto settings = productSettings();
    ASSERT_TRUE (holdsWindowSize (settings.get()));
    EXPECT_DOUBLE_EQ (settings->getDoubleAttribute ("WindowSize"), 1.0);
    // The size was written at once, so no save is left waiting.
    EXPECT_FALSE (editor->isSavePending());
}

TEST_F (EditorShell, TooltipWindowIsAChildOfTheEditor)
{
    // A tooltip window on the desktop would raise this count after opening.
    const int topLevelBefore = juce::Desktop::getInstance().getNumComponents();
    openEditor();

    int tooltipWindows = 0;
    for (auto* child : editor->getChildren())
        tooltipWindows += dynamic_cast<juce::TooltipWindow*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (tooltipWindows, 1);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), topLevelBefore);
}

TEST_F (EditorShell, ClosingTheEditorCancelsMidiLearn)
{
    openEditor();
    // The editor is closed while Glide waits for a controller.
    processor->midiLearn.armLearning (BrelixParameter::Glide);
    closeEditor();
    EXPECT_EQ (processor->midiLearn.getLearnTarget(), -1);

    // A controller that arrives now binds nothing.
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, 100), 0);
    // The processor is prepared before processBlock; the block then carries controller 74 on
    // channel 1.
    processor->prepareToPlay (48000.0, 64);
    processor->processBlock (buffer, midi);
    // A result of -1 means controller 74 was bound to no parameter.
    EXPECT_EQ (processor->midiLearn.getParameterForController (74), -1);
}
} // namespace
