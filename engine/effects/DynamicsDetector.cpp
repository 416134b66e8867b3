#include "effects/DynamicsDetector.h"

#include "dsp/SampleRateLimits.h"
#include "dsp/Simd.h"
#include "dsp/VectorOps.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace marlo
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279;
}

DynamicsDetector::DynamicsDetector()
{
    prepare (44100.0, 1);
}

void DynamicsDetector::prepare (double newSampleRate, int numChannels)
{
    if (SampleRateLimits::isPositive (newSampleRate))
        sampleRate = newSampleRate;

    states.resize ((size_t) std::max (1, numChannels));
    updateCoefficients();
    reset();
}

void DynamicsDetector::reset() noexcept
{
    std::fill (states.begin(), states.end(), State {});
}

void DynamicsDetector::setAttackTime (double seconds) noexcept     { t1 = seconds; updateCoefficients(); }
void DynamicsDetector::setReleaseTime (double seconds) noexcept    { t2 = seconds; updateCoefficients(); }
void DynamicsDetector::setSmoothingTime (double seconds) noexcept  { t3 = seconds; updateCoefficients(); }

double DynamicsDetector::coefficientFor (double seconds, double rate) noexcept
{
    if (std::isnan (seconds))
        return 1.0;

    // The smoother's cutoff is 1 / t; at or past half the rate the tangent would wrap round,
    // and its limit there is an instant follower.
    const double cutoff = 1.0 / (rate * seconds);
    if (! (cutoff > 0.0))
        return seconds > 0.0 ? 0.0 : 1.0;

    if (cutoff >= 0.5)
        return 1.0;

    const double t = std::tan (pi * cutoff);
    return t / (1.0 + t);
}

void DynamicsDetector::updateCoefficients() noexcept
{
    g1 = coefficientFor (t1, sampleRate);
    g2 = coefficientFor (t2, sampleRate);
    g3 = coefficientFor (t3, sampleRate);
}

double DynamicsDetector::step (State& s, double magnitude, double g) const noexcept
{
    const double v = (magnitude - s.s1) * g;
    const double level = v + s.s1;
    s.s1 = level + v;
    s.lastLevel = level;

    const double v3 = (level - s.s2) * g3;
    const double envelope = v3 + s.s2;
    s.s2 = envelope + v3;
    return envelope;
}

float DynamicsDetector::expand (int channel, float x) noexcept
{
    if (channel < 0 || (size_t) channel >= states.size())
        return 0.0f;

    auto& s = states[(size_t) channel];
    const double a = std::abs ((double) x);
    return (float) ((double) x * step (s, a, a >= s.lastLevel ? g1 : g2));
}

double DynamicsDetector::solveMagnitude (double e, double c, double a) noexcept
{
    // m = (sqrt (E^2 + 4Ca) - E) / 2C, in whichever of its two forms does not cancel.
    const double discriminant = e * e + 4.0 * c * a;
    if (! (discriminant >= 0.0))
        return 0.0;

    const double root = std::sqrt (discriminant);
    double m = 0.0;

    if (e > 0.0)
        m = 2.0 * a / (e + root);
    else if (c > 0.0)
        m = (root - e) / (2.0 * c);

    return m >= 0.0 && std::isfinite (m) ? m : 0.0;
}

float DynamicsDetector::compress (int channel, float x) noexcept
{
    if (channel < 0 || (size_t) channel >= states.size())
        return 0.0f;

    auto& s = states[(size_t) channel];
    const double a = std::abs ((double) x);

    // The envelope that expanding y would give is E + C |y|, for each choice of coefficient.
    auto solveWith = [&] (double g)
    {
        const double c = g * g3;
        const double e = ((1.0 - g) * s.s1 - s.s2) * g3 + s.s2;
        return solveMagnitude (e, c, a);
    };

    double m = solveWith (g1);

    if (s.lastLevel > m)
    {
        const double release = solveWith (g2);

        if (s.lastLevel >= release)
            m = release;
    }

    // Step with the value handed on and with the coefficient that expanding it will pick: where
    // the level's jump between attack and release leaves no exact solution, the pair still stays
    // in step instead of drifting apart.
    const float y = (float) (x < 0.0f ? -m : m);
    const double magnitude = std::abs ((double) y);
    step (s, magnitude, magnitude >= s.lastLevel ? g1 : g2);
    return y;
}
} // namespace marlo

namespace marlo
{
void DynamicsDetector::compressPairReference (const float* const* in, float* const* out, int n) noexcept
{
    if (states.size() < 2)
        return;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            out[c][i] = compress (c, in[c][i]);
}

void DynamicsDetector::expandPairReference (const float* const* in, float* const* out, int n) noexcept
{
    if (states.size() < 2)
        return;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            out[c][i] = expand (c, in[c][i]);
}

void DynamicsDetector::compressPair (const float* const* in, float* const* out, int n) noexcept
{
    if (states.size() < 2)
        return;

#if BRELIX_SIMD_SSE2
    Pair p = pair();
    simd::sse2::runChannelPair (in[0], in[1], out[0], out[1], n, [&p] (__m128 x) { return p.compress (x); });
    keep (p);
#else
    compressPairReference (in, out, n);
#endif
}

void DynamicsDetector::expandPair (const float* const* in, float* const* out, int n) noexcept
{
    if (states.size() < 2)
        return;

#if BRELIX_SIMD_SSE2
    Pair p = pair();
    simd::sse2::runChannelPair (in[0], in[1], out[0], out[1], n, [&p] (__m128 x) { return p.expand (x); });
    keep (p);
#else
    expandPairReference (in, out, n);
#endif
}
} // namespace marlo
