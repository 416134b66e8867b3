#include "BrelixEditor.h"

#include "editor/BrelixPluginWindow.h"
#include "processor/BrelixProcessor.h"

namespace
{
constexpr int baseWidth = BrelixPluginWindow::baseWidth;
constexpr int baseHeight = BrelixPluginWindow::baseHeight;
} // namespace

BrelixEditor::BrelixEditor (BrelixProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      processor (processorToEdit)
{
    setLookAndFeel (processor.lookAndFeel.get());

    setResizable (true, true);
    setResizeLimits (550, 357, 2200, 1430);
    getConstrainer()->setFixedAspectRatio ((double) baseWidth / (double) baseHeight);

    // Without a window yet, the resize this causes does nothing.
    const auto size = sizeFor (processor.windowScale);
    setSize (size.getWidth(), size.getHeight());
    setOpaque (true);

    window = std::make_unique<BrelixPluginWindow> (processor, *this);
    addAndMakeVisible (*window);
    applyScale();

    // The limits above made the corner; the editor watches it for the double click.
    if (resizableCorner != nullptr)
        resizableCorner->addMouseListener (this, true);
}

BrelixEditor::~BrelixEditor()
{
    setLookAndFeel (nullptr);

    // A size changed within the last moments before closing still reaches the settings.
    if (isTimerRunning())
    {
        if (resetPending)
            processor.windowScale = 1.0;
        stopTimer();
        saveWindowSize();
    }

    processor.midiLearn.cancelLearning();

    if (resizableCorner != nullptr)
        resizableCorner->removeMouseListener (this);
    window.reset();
}

//==================================================================================================
double BrelixEditor::scaleFor (int width, int height) noexcept
{
    const double s = juce::jmin ((double) width / (double) baseWidth, (double) height / (double) baseHeight);
    return juce::jlimit (minScale, maxScale, s);
}

juce::Rectangle<int> BrelixEditor::sizeFor (double scale) noexcept
{
    const double s = std::isfinite (scale) ? juce::jlimit (minScale, maxScale, scale) : 1.0;
    return { (int) (s * baseWidth), (int) (s * baseHeight) };
}

void BrelixEditor::setScale (double scale)
{
    const auto size = sizeFor (scale);
    setBounds (getX(), getY(), size.getWidth(), size.getHeight());
}

//==================================================================================================
void BrelixEditor::resized()
{
    if (window == nullptr)
        return;

    applyScale();

    // One save for a burst of changes: a change while a save waits does not restart its timer.
    if (! isTimerRunning())
    {
        saveDueMs = juce::Time::getMillisecondCounter() + (juce::uint32) saveDelayMs;
        startTimer (saveDelayMs);
    }
}

void BrelixEditor::applyScale()
{
    const double s = scaleFor (getWidth(), getHeight());

    // The size that the remembered scale gives keeps that scale as it is: the truncated height
    // gives a slightly smaller ratio, and taking it would shrink the editor at every opening.
    const double remembered = processor.windowScale;
    const bool keepRemembered = remembered >= minScale && remembered <= maxScale && getLocalBounds() == sizeFor (remembered);
    if (! keepRemembered)
        processor.windowScale = s;

    const auto scale = (float) s;
    const float x = ((float) getWidth() - scale * (float) baseWidth) * 0.5f;
    const float y = ((float) getHeight() - scale * (float) baseHeight) * 0.5f;
    window->setBounds (0, 0, baseWidth, baseHeight);
    window->setTransform (juce::AffineTransform::scale (scale).translated (x, y));
}

void BrelixEditor::mouseDown (const juce::MouseEvent& event)
{
    if (resizableCorner != nullptr && event.eventComponent == resizableCorner.get() && event.getNumberOfClicks() >= 2)
    {
        resetPending = true;
        startTimer (resetDelayMs);
    }
}

void BrelixEditor::timerCallback()
{
    if (resetPending)
    {
        resetPending = false;
        processor.windowScale = 1.0;
        setScale (1.0);
        repaint();
        window->repaint();
    }
    else
    {
        // Until the burst's delay has really passed, wait out the rest of it.
        const auto early = (juce::int32) (saveDueMs - juce::Time::getMillisecondCounter());
        if (early > 0)
        {
            startTimer (early);
            return;
        }
    }

    stopTimer();
    saveWindowSize();
}

void BrelixEditor::saveWindowSize()
{
    processor.saveProductSetting (marlo::GlobalSettings::windowSizeKey);
}

void BrelixEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}
