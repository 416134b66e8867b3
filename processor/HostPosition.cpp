/*
 * Turns the host play head's report into a HostPosition, keeping each field's default when the
 * host gives a missing or unusable value.
 */
#include "HostPosition.h"

juce::Optional<HostPosition> HostPosition::from (juce::AudioPlayHead* playHead)
{
    if (playHead == nullptr)
        return {};

    const auto info = playHead->getPosition();
    if (! info.hasValue())
        return {};

    return from (*info);
}

HostPosition HostPosition::from (const juce::AudioPlayHead::PositionInfo& info)
{
    HostPosition p;

    if (auto ppq = info.getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
        p.ppq = *ppq;

    // A reported 0 or 1000 bpm keeps the default of 120.
    if (auto bpm = info.getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm >= 1.0 && *bpm <= 999.0)
        p.bpm = *bpm;

    p.playing = info.getIsPlaying();

    // A loop is taken only when the host reports looping and gives finite points with the end
    // after the start; otherwise looping stays false and both points stay 0.
    if (auto loop = info.getLoopPoints(); info.getIsLooping() && loop.hasValue()
        && std::isfinite (loop->ppqStart) && std::isfinite (loop->ppqEnd) && loop->ppqEnd > loop->ppqStart)
    {
        p.looping = true;
        p.loopStart = loop->ppqStart;
        p.loopEnd = loop->ppqEnd;
    }

    return p;
}
