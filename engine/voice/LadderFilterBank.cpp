#include "voice/LadderFilterBank.h"
#include "voice/LadderStage.h"

#include <algorithm>
#include <cmath>

namespace marlo
{
LadderFilterBank::LadderFilterBank() noexcept
{
    setRate (44100.0f);
}

void LadderFilterBank::setRate (float voiceRate) noexcept
{
    const double rate = (voiceRate > 0.0f && std::isfinite (voiceRate)) ? (double) voiceRate : 44100.0;

    factor = LadderStage::oversamplingFor (rate);
    smoothing = LadderStage::smoothingFor (rate * factor);

    lanes.setFactor (factor, FilterLanes::fastest());
    for (int v = 0; v < maxVoices; ++v)
        clear (v);
}

void LadderFilterBank::setKernels (FilterLanes::Kernels kernels) noexcept
{
    lanes.setFactor (factor, kernels);
}

void LadderFilterBank::settle (int voice, float feedbackTarget_, float stageTarget_) noexcept
{
    if (voice < 0 || voice >= maxVoices)
        return;

    feedback[voice] = feedbackTarget_;
    stage[voice] = stageTarget_;
}

void LadderFilterBank::clear (int v) noexcept
{
    for (auto& row : stages)
        row[v] = 0.0f;
    for (int t = 0; t < numTaps; ++t)
        history[t][v] = accumulators[t][v] = 0.0f;
}

float LadderFilterBank::getStage (int voice, int which) const noexcept
{
    if (voice < 0 || voice >= maxVoices)
        return 0.0f;

    return stages[(which >= 1 && which <= 3) ? which - 1 : 3][voice];
}

void LadderFilterBank::process (int count, const int* voices, float* const* blocks, const float* feedbackTargets,
                                const float* stageTargets) noexcept
{
    count = std::clamp (count, 0, maxVoices);
    if (count == 0)
        return;

    // The lanes of the last vector that no voice fills stay at zero, and so does all they compute.
    const int width = lanes.getLanesPerVector();
    const int used = std::min (maxVoices, (count + width - 1) / width * width);
    const bool resampled = factor > 1;

    const auto gather = [&] (const float* perVoice, float* perLane)
    {
        for (int i = 0; i < count; ++i)
            perLane[i] = perVoice[voices[i]];
        std::fill (perLane + count, perLane + used, 0.0f);
    };
    const auto scatter = [&] (const float* perLane, float* perVoice)
    {
        for (int i = 0; i < count; ++i)
            perVoice[voices[i]] = perLane[i];
    };

    if (resampled)
        for (int t = 0; t < numTaps; ++t)
        {
            gather (history[t], lanes.line[t]);
            gather (accumulators[t], lanes.accumulators[t]);
        }
    for (int s = 0; s < 4; ++s)
        gather (stages[s], lanes.stages[s]);
    gather (feedback, lanes.feedback);
    gather (stage, lanes.stage);

    std::copy_n (feedbackTargets, count, lanes.feedbackTarget);
    std::copy_n (stageTargets, count, lanes.stageTarget);
    std::fill (lanes.feedbackTarget + count, lanes.feedbackTarget + used, 0.0f);
    std::fill (lanes.stageTarget + count, lanes.stageTarget + used, 0.0f);

    for (int j = 0; j < blockSize; ++j)
    {
        float* row = lanes.line[numTaps + j];
        for (int i = 0; i < count; ++i)
            row[i] = blocks[i][j];
        std::fill (row + count, row + used, 0.0f);
    }

    lanes.filter (count, smoothing);

    if (resampled)
        for (int t = 0; t < numTaps; ++t)
        {
            scatter (lanes.line[t], history[t]);
            scatter (lanes.accumulators[t], accumulators[t]);
        }
    for (int s = 0; s < 4; ++s)
        scatter (lanes.stages[s], stages[s]);
    scatter (lanes.feedback, feedback);
    scatter (lanes.stage, stage);

    for (int i = 0; i < count; ++i)
    {
        for (int j = 0; j < blockSize; ++j)
            blocks[i][j] = lanes.output[j][i];

        // Should a non-finite sample get in, the voice's filter starts again from silence.
        const int v = voices[i];
        if (! std::isfinite (stages[0][v] + stages[1][v] + stages[2][v] + stages[3][v]))
        {
            clear (v);
            std::fill (blocks[i], blocks[i] + blockSize, 0.0f);
        }
    }
}
} // namespace marlo
