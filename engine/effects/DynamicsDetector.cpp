#include "effects/DynamicsDetector.h"

#include "dsp/SampleRateLimits.h"
#include "dsp/Simd.h"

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

#if BRELIX_SIMD_SSE2
namespace
{
/** Two channels' states in the lanes of three registers. */
struct PairState
{
    __m128d s1, s2, lastLevel;
};

inline __m128d magnitudeOf (__m128d x) noexcept
{
    return _mm_andnot_pd (_mm_set1_pd (-0.0), x);
}

inline __m128d select (__m128d mask, __m128d ifTrue, __m128d ifFalse) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, ifTrue), _mm_andnot_pd (mask, ifFalse));
}

/** The follower and smoother step of both lanes, with a coefficient per lane. */
inline __m128d stepPair (PairState& s, __m128d magnitude, __m128d g, __m128d g3) noexcept
{
    const __m128d v = _mm_mul_pd (_mm_sub_pd (magnitude, s.s1), g);
    const __m128d level = _mm_add_pd (v, s.s1);
    s.s1 = _mm_add_pd (level, v);
    s.lastLevel = level;

    const __m128d v3 = _mm_mul_pd (_mm_sub_pd (level, s.s2), g3);
    const __m128d envelope = _mm_add_pd (v3, s.s2);
    s.s2 = _mm_add_pd (envelope, v3);
    return envelope;
}

inline __m128d loadPair (const float* const* in, int i) noexcept
{
    return _mm_cvtps_pd (_mm_setr_ps (in[0][i], in[1][i], 0.0f, 0.0f));
}

inline void storePair (float* const* out, int i, __m128d y) noexcept
{
    alignas (16) float values[4];
    _mm_store_ps (values, _mm_cvtpd_ps (y));
    out[0][i] = values[0];
    out[1][i] = values[1];
}
} // namespace
#endif

void DynamicsDetector::compressPair (const float* const* in, float* const* out, int n) noexcept
{
    if (states.size() < 2)
        return;

#if BRELIX_SIMD_SSE2
    PairState s { _mm_setr_pd (states[0].s1, states[1].s1), _mm_setr_pd (states[0].s2, states[1].s2),
                  _mm_setr_pd (states[0].lastLevel, states[1].lastLevel) };

    const __m128d zero = _mm_setzero_pd();
    const __m128d infinity = _mm_set1_pd (std::numeric_limits<double>::infinity());
    const __m128d sign = _mm_set1_pd (-0.0);
    const __m128d g1V = _mm_set1_pd (g1), g2V = _mm_set1_pd (g2), g3V = _mm_set1_pd (g3);
    const __m128d twoV = _mm_set1_pd (2.0);

    struct Solver
    {
        __m128d oneMinusG, c, fourC, twoC;
        bool positiveC;
    };
    auto solverFor = [] (double g, double smoothing)
    {
        const double c = g * smoothing;
        return Solver { _mm_set1_pd (1.0 - g), _mm_set1_pd (c), _mm_set1_pd (4.0 * c), _mm_set1_pd (2.0 * c), c > 0.0 };
    };
    const Solver attack = solverFor (g1, g3), release = solverFor (g2, g3);

    // solveMagnitude() with both of its forms worked out and the one it would take selected.
    auto solve = [&] (const Solver& solver, __m128d a)
    {
        const __m128d e = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (_mm_mul_pd (solver.oneMinusG, s.s1), s.s2), g3V), s.s2);
        const __m128d discriminant = _mm_add_pd (_mm_mul_pd (e, e), _mm_mul_pd (solver.fourC, a));
        const __m128d root = _mm_sqrt_pd (discriminant);
        const __m128d positiveE = _mm_div_pd (_mm_mul_pd (twoV, a), _mm_add_pd (e, root));
        const __m128d otherwise = solver.positiveC ? _mm_div_pd (_mm_sub_pd (root, e), solver.twoC) : zero;
        __m128d m = select (_mm_cmpgt_pd (e, zero), positiveE, otherwise);
        m = _mm_and_pd (_mm_cmpge_pd (discriminant, zero), m);
        return _mm_and_pd (_mm_and_pd (_mm_cmpge_pd (m, zero), _mm_cmplt_pd (m, infinity)), m);
    };

    for (int i = 0; i < n; ++i)
    {
        const __m128d x = loadPair (in, i);
        const __m128d a = magnitudeOf (x);

        __m128d m = solve (attack, a);
        const __m128d released = solve (release, a);
        const __m128d useRelease = _mm_and_pd (_mm_cmpgt_pd (s.lastLevel, m), _mm_cmpge_pd (s.lastLevel, released));
        m = select (useRelease, released, m);

        // The value handed on, as a float, and the step that expanding it will take.
        const __m128d signedM = select (_mm_cmplt_pd (x, zero), _mm_xor_pd (m, sign), m);
        const __m128 y = _mm_cvtpd_ps (signedM);
        const __m128d magnitude = magnitudeOf (_mm_cvtps_pd (y));
        stepPair (s, magnitude, select (_mm_cmpge_pd (magnitude, s.lastLevel), g1V, g2V), g3V);

        alignas (16) float values[4];
        _mm_store_ps (values, y);
        out[0][i] = values[0];
        out[1][i] = values[1];
    }

    alignas (16) double lanes[2];
    _mm_store_pd (lanes, s.s1);
    states[0].s1 = lanes[0];
    states[1].s1 = lanes[1];
    _mm_store_pd (lanes, s.s2);
    states[0].s2 = lanes[0];
    states[1].s2 = lanes[1];
    _mm_store_pd (lanes, s.lastLevel);
    states[0].lastLevel = lanes[0];
    states[1].lastLevel = lanes[1];
#else
    compressPairReference (in, out, n);
#endif
}

void DynamicsDetector::expandPair (const float* const* in, float* const* out, int n) noexcept
{
    if (states.size() < 2)
        return;

#if BRELIX_SIMD_SSE2
    PairState s { _mm_setr_pd (states[0].s1, states[1].s1), _mm_setr_pd (states[0].s2, states[1].s2),
                  _mm_setr_pd (states[0].lastLevel, states[1].lastLevel) };
    const __m128d g1V = _mm_set1_pd (g1), g2V = _mm_set1_pd (g2), g3V = _mm_set1_pd (g3);

    for (int i = 0; i < n; ++i)
    {
        const __m128d x = loadPair (in, i);
        const __m128d a = magnitudeOf (x);
        const __m128d envelope = stepPair (s, a, select (_mm_cmpge_pd (a, s.lastLevel), g1V, g2V), g3V);
        storePair (out, i, _mm_mul_pd (x, envelope));
    }

    alignas (16) double lanes[2];
    _mm_store_pd (lanes, s.s1);
    states[0].s1 = lanes[0];
    states[1].s1 = lanes[1];
    _mm_store_pd (lanes, s.s2);
    states[0].s2 = lanes[0];
    states[1].s2 = lanes[1];
    _mm_store_pd (lanes, s.lastLevel);
    states[0].lastLevel = lanes[0];
    states[1].lastLevel = lanes[1];
#else
    expandPairReference (in, out, n);
#endif
}
} // namespace marlo
