/*
 * Turns IirFilter's settings into coefficients and prepares its per-channel states. design()
 * cleans up the settings and builds unnormalised b0..b2 and a0..a2 for one of three families:
 * first-order bilinear, second-order bilinear prototypes, or cookbook equalisers. It then divides
 * them all by a0, so process() runs with a leading denominator of 1. Nothing is output until
 * prepare() has set enabled.
 */
#include "dsp/IirFilter.h"

#include "dsp/SampleRateLimits.h"

#include <algorithm>
#include <cmath>

namespace marlo
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279;
}

void IirFilter::prepare (double newSampleRate, int channels)
{
    // Only a rate that SampleRateLimits accepts replaces the current one; otherwise the previous
    // rate, 44100 at first, stays.
    if (SampleRateLimits::isPositive (newSampleRate))
        sampleRate = newSampleRate;

    // A count of zero or less still keeps one channel state.
    numChannels = std::max (1, channels);
    states.resize ((size_t) numChannels);
    design();
    reset();
    enabled = true;
}

void IirFilter::reset (double value) noexcept
{
    for (auto& z : states)
        z = { value, value };
}

void IirFilter::design() noexcept
{
    // Cleared first, because process() and designIfNeeded() redo the design only while this is
    // set.
    redesign = false;

    // A NaN Q falls back to 1/sqrt2, and a tiny or negative Q is raised to 0.001 so that k / q and
    // alpha stay finite.
    const double q = std::isnan (resonance) ? 0.70710677 : std::max (resonance, 1.0e-3);
    const double linear = std::isnan (gain) ? 1.0 : std::max (gain, 0.0);
    // Capping below Nyquist keeps tan (pi f / sr) finite: at 48000 Hz, f stops at 23995.2 and k is
    // about 3183.
    const double f = std::clamp (std::isnan (frequency) ? 0.0 : frequency, 0.0, 0.4999 * sampleRate);

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;

    // The branches rely on the enum order. A type below 0 lands in the first-order all-pass case,
    // and one above tilt lands in the high-shelf case.
    if (type <= firstOrderAllPass)
    {
        const double k = std::tan (pi * f / sampleRate);

        switch (type)
        {
            case firstOrderLowPass:  b0 = k;       b1 = k;       break;
            case firstOrderHighPass: b0 = 1.0;     b1 = -1.0;    break;
            default:                 b0 = k - 1.0; b1 = k + 1.0; break;
        }

        a0 = k + 1.0;
        a1 = k - 1.0;
        // At order 1, b2 and a2 stay 0, and process() skips the second state.
        order = 1;
    }
    else if (type <= notch)
    {
        // The analogue prototypes over s^2 + s/Q + 1, mapped with K = tan (w / 2).
        const double k = std::tan (pi * f / sampleRate);
        const double kk = k * k;

        a0 = 1.0 + k / q + kk;
        a1 = 2.0 * (kk - 1.0);
        a2 = 1.0 - k / q + kk;

        switch (type)
        {
            case lowPass:  b0 = kk;      b1 = 2.0 * kk;   b2 = kk;  break;
            case bandPass: b0 = k / q;   b1 = 0.0;        b2 = -k / q; break;
            case highPass: b0 = 1.0;     b1 = -2.0;       b2 = 1.0; break;
            // The all-pass numerator is the denominator reversed, which gives unit magnitude at
            // every frequency.
            case allPass:  b0 = a2;      b1 = a1;         b2 = a0;  break;
            default:       b0 = 1.0 + kk; b1 = a1;        b2 = 1.0 + kk; break;
        }

        order = 2;
    }
    else
    {
        // The cookbook designs use sin and cos of w, not prewarping. f is held at 2 Hz or more, so
        // alpha does not fall to zero at f = 0.
        const double w = 2.0 * pi * std::max (2.0, f) / sampleRate;
        const double cosW = std::cos (w);
        const double alpha = std::sin (w) / (2.0 * q);
        // A is sqrt (gain) for peaking and the shelves, and the gain itself for tilt. The 1e-6
        // floor keeps alpha / A finite at gain 0; for example, gain 4 gives A = 2 for a shelf.
        const double A = std::max (type == tilt ? linear : std::sqrt (linear), 1.0e-6);
        const double rootA = std::sqrt (A);

        switch (type)
        {
            case peaking:
                b0 = 1.0 + alpha * A;
                b1 = -2.0 * cosW;
                b2 = 1.0 - alpha * A;
                a0 = 1.0 + alpha / A;
                a1 = -2.0 * cosW;
                a2 = 1.0 - alpha / A;
                break;

            case lowShelf:
                b0 = A * ((A + 1.0) - (A - 1.0) * cosW + 2.0 * rootA * alpha);
                b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cosW);
                b2 = A * ((A + 1.0) - (A - 1.0) * cosW - 2.0 * rootA * alpha);
                a0 = (A + 1.0) + (A - 1.0) * cosW + 2.0 * rootA * alpha;
                a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cosW);
                a2 = (A + 1.0) + (A - 1.0) * cosW - 2.0 * rootA * alpha;
                break;

            default: // high shelf, and tilt as a high shelf brought down by A
            {
                b0 = A * ((A + 1.0) + (A - 1.0) * cosW + 2.0 * rootA * alpha);
                b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW);
                b2 = A * ((A + 1.0) + (A - 1.0) * cosW - 2.0 * rootA * alpha);
                a0 = (A + 1.0) - (A - 1.0) * cosW + 2.0 * rootA * alpha;
                a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cosW);
                a2 = (A + 1.0) - (A - 1.0) * cosW - 2.0 * rootA * alpha;

                if (type == tilt)
                {
                    // Dividing only the numerator scales the whole high-shelf response by 1 / A.
                    b0 /= A;
                    b1 /= A;
                    b2 /= A;
                }
                break;
            }
        }

        order = 2;
    }

    // Normalising by a0 leaves a holding just a1 and a2; getDenominator (0) returns the implied 1.
    b = { b0 / a0, b1 / a0, b2 / a0 };
    a = { a1 / a0, a2 / a0 };
}
} // namespace marlo
