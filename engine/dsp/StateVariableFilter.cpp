/*
 * Turns a cutoff, resonance and sample rate into the shared core's coefficients for one or more
 * channels. Every setter recomputes them through updateCoefficients(), and prepare() keeps one
 * state per channel, at least one, and clears them all.
 */
#include "dsp/StateVariableFilter.h"

#include "dsp/FloatRoundedTrig.h"
#include "dsp/SampleRateLimits.h"

#include <algorithm>
#include <cmath>

namespace marlo
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279;
}

StateVariableFilter::StateVariableFilter()
{
    // The filter has coefficients and one state even before its owner prepares it.
    prepare (44100.0, 1);
}

void StateVariableFilter::prepare (double newSampleRate, int numChannels)
{
    // A rate that is not positive and finite leaves the previous rate.
    if (SampleRateLimits::isPositive (newSampleRate))
        sampleRate = newSampleRate;

    states.resize ((size_t) std::max (1, numChannels));
    updateCoefficients();
    reset();
}

void StateVariableFilter::reset() noexcept
{
    std::fill (states.begin(), states.end(), StateVariableCore::State {});
}

void StateVariableFilter::setCutoffFrequency (double hz) noexcept
{
    cutoff = hz;
    updateCoefficients();
}

void StateVariableFilter::setResonance (double q) noexcept
{
    resonance = q;
    updateCoefficients();
}

double StateVariableFilter::prewarp (double hz, double rate) noexcept
{
    // Past half the rate the tangent wraps round; a NaN cutoff falls to 0.
    const double f = std::clamp (std::isnan (hz) ? 0.0 : hz, 0.0, 0.4999 * rate);
    return std::tan (pi * f / rate);
}

float StateVariableFilter::prewarpToFloat (double hz, double rate) noexcept
{
    const double f = std::clamp (std::isnan (hz) ? 0.0 : hz, 0.0, 0.4999 * rate);
    return FloatRoundedTrig::tangent (pi * f / rate);
}

void StateVariableFilter::updateCoefficients() noexcept
{
    // The core receives the damping as the reciprocal of the resonance after usableResonance() has
    // adjusted it.
    core.set ((float) prewarp (cutoff, sampleRate), (float) (1.0 / StateVariableCore::usableResonance (resonance)));
}
} // namespace marlo
