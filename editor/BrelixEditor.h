#pragma once

#include <JuceHeader.h>

class BrelixPluginWindow;
class BrelixProcessor;

/**
    The plug-in editor of one processor. It does not draw the instrument itself: it holds the
    window, always laid out at 1100 x 715 units, and makes it fill the editor under one uniform
    scale s = min (width / 1100, height / 715), limited to 0.5 .. 2, with the content centred, so
    a host that ignores the fixed aspect ratio never cuts anything off.

    The scale is the processor's windowScale, kept in the product settings as "WindowSize":
    a size change is saved 1.5 s after it (one save for a burst of changes), and a change that was
    not saved yet when the editor closes is saved then; opening and closing alone writes nothing.
    Only the window-size key is written, so settings that another instance saved meanwhile stay.
    A double click on the resize corner returns to 100 %.

    Message thread only. Closing the editor cancels a MIDI learn that is still armed.
*/
class BrelixEditor : public juce::AudioProcessorEditor,
                     private juce::Timer
{
public:
    explicit BrelixEditor (BrelixProcessor& processorToEdit);
    ~BrelixEditor() override;

    static constexpr double minScale = 0.5;
    static constexpr double maxScale = 2.0;
    static constexpr int saveDelayMs = 1500;
    static constexpr int resetDelayMs = 100;
    static constexpr juce::uint32 backgroundColour = 0xff2c2c2d;

    /** The scale for an editor size: min (width / 1100, height / 715), limited to 0.5 .. 2. */
    static double scaleFor (int width, int height) noexcept;
    /** The editor size for a scale (limited to 0.5 .. 2), each side truncated. */
    static juce::Rectangle<int> sizeFor (double scale) noexcept;

    /** Sets the editor's size for a scale, keeping its position. */
    void setScale (double scale);

    BrelixPluginWindow& getWindow() noexcept { return *window; }
    /** Whether a settings save is waiting for its timer. */
    bool isSavePending() const noexcept { return isTimerRunning(); }

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;
    void applyScale();
    void saveWindowSize();

    BrelixProcessor& processor;
    std::unique_ptr<BrelixPluginWindow> window;

    // The timer serves both the delayed save and the reset after a double click on the corner.
    // The save's moment is kept apart because a timer may fire a little early.
    juce::uint32 saveDueMs = 0;
    bool resetPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrelixEditor)
};
