/*
 * Maps a panel control to its processor parameter through the layout tables, and pairs three rate
 * knobs with the sync parameter and rate mapping that set their detents.
 */
#include "PanelControls.h"

#include "processor/BrelixProcessor.h"

namespace PanelControls
{
namespace
{
namespace layout = MainPanelLayout;

BrelixParameter::Index asIndex (int parameter) noexcept
{
    // Layout rows without a parameter hold -1, which fails the range check, as does any value of
    // count or more.
    return juce::isPositiveAndBelow (parameter, (int) BrelixParameter::count) ? (BrelixParameter::Index) parameter : noParameter;
}
} // namespace

BrelixParameter::Index parameterOf (ControlRef control) noexcept
{
    switch (control.kind)
    {
        case Kind::knob:
            // A number past the table, such as knob 48, returns noParameter rather than reading
            // outside the table.
            return juce::isPositiveAndBelow (control.number, numKnobs) ? asIndex (layout::knobs[control.number].parameter) : noParameter;
        case Kind::toggle:
            return juce::isPositiveAndBelow (control.number, numSwitches) ? asIndex (layout::switches[control.number].parameter) : noParameter;
        case Kind::box:
            return juce::isPositiveAndBelow (control.number, numBoxes) ? asIndex (layout::boxes[control.number].parameter) : noParameter;
    }
    return noParameter;
}

// The detents follow each parameter's own value-to-division map.
const std::array<SyncedKnob, 3> syncedKnobs { {
    { layout::lfoSpeedKnob, BrelixParameter::LfoSync, { 24, &BrelixProcessor::syncedRateIndexFor } },
    { layout::echoRateKnob, BrelixParameter::EchoSync, { 21, &marlo::EchoEffect::syncIndexForRate } },
    { layout::arpeggiatorRateKnob, BrelixParameter::ArpeggiatorSync, { 24, &BrelixProcessor::syncedRateIndexFor } },
} };
} // namespace PanelControls
