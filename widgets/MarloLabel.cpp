#include "MarloLabel.h"

MarloLabel::MarloLabel (const juce::String& componentName, const juce::String& labelText)
    : juce::Label (componentName, labelText)
{
}

void MarloLabel::mouseEnter (const juce::MouseEvent& e)
{
    setMouseCursor (onClick != nullptr ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    juce::Label::mouseEnter (e);
}

void MarloLabel::mouseDown (const juce::MouseEvent& e)
{
    if (onClick == nullptr)
    {
        juce::Label::mouseDown (e);
        return;
    }

    // A copy: the click may rebuild the labels and so destroy this one and its function.
    auto click = onClick;
    click();
}
