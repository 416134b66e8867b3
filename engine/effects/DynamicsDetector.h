#pragma once

#include "dsp/Simd.h"
#include "dsp/VectorOps.h"

#include <cstddef>
#include <limits>
#include <vector>

namespace marlo
{
/**
    The level detector of a compander, with an expanding and an exactly inverse compressing use.

    A level follower (attack time t1 while the level rises, release time t2 while it falls)
    followed by a smoother (t3) gives an envelope e of the signal's magnitude; expand() returns
    x x e. compress() solves y x e(|y|) = x for y with the same state, so that a compressing
    detector feeding an expanding one with the same times returns the original signal. The
    one-pole smoothers are trapezoidal: v = (in - s) G, out = v + s, s = out + v, with
    G = tan (pi / (rate t)) / (1 + tan (pi / (rate t))). Everything runs in double precision.
*/
class DynamicsDetector
{
public:
    DynamicsDetector();

    /** Sizes the states for a channel count, computes the coefficients and clears the states. */
    void prepare (double sampleRate, int numChannels);
    void reset() noexcept;

    void setAttackTime (double seconds) noexcept;     ///< t1
    void setReleaseTime (double seconds) noexcept;    ///< t2
    void setSmoothingTime (double seconds) noexcept;  ///< t3

    float expand (int channel, float x) noexcept;
    float compress (int channel, float x) noexcept;

    /** Channels 0 and 1 over n samples side by side, with the floats of compress() and expand()
        sample by sample (in[c] and out[c] may be the same buffer). Needs two or more channels
        (does nothing otherwise). */
    void compressPair (const float* const* in, float* const* out, int n) noexcept;
    void expandPair (const float* const* in, float* const* out, int n) noexcept;

    /** The same through compress() and expand(), channel by channel: the plain references. */
    void compressPairReference (const float* const* in, float* const* out, int n) noexcept;
    void expandPairReference (const float* const* in, float* const* out, int n) noexcept;

#if BRELIX_SIMD_SSE2
    /** Channels 0 and 1 in lanes 0 and 1 of registers (states and coefficients), for a loop over
        frames that also does other work: compress() and expand() give, frame by frame, the floats
        of compress (0, x0) and compress (1, x1), or of expand(). Take one with pair() (two or more
        channels) and hand it back with keep(). */
    struct Pair
    {
        struct Solver
        {
            __m128d oneMinusG, fourC, twoC;
            bool positiveC;
        };

        using D = simd::sse2::Doubles;

        __m128d s1, s2, lastLevel, g1, g2, g3;
        Solver attack, release;

        BRELIX_FORCE_INLINE __m128 compress (__m128 x) noexcept
        {
            const __m128d xd = _mm_cvtps_pd (x);
            const __m128d a = D::abs (xd);
            const __m128d twoA = _mm_mul_pd (_mm_set1_pd (2.0), a);

            // compress(): both solutions worked out, the one it would take selected.
            __m128d m = solve (attack, a, twoA);
            const __m128d released = solve (release, a, twoA);
            const __m128d useRelease = _mm_and_pd (_mm_cmpgt_pd (lastLevel, m), _mm_cmpge_pd (lastLevel, released));
            m = D::select (useRelease, released, m);

            // The value handed on, as a float, and the step that expanding it will take. The
            // float of -m is minus the float of m, so the magnitude comes from m itself, without
            // waiting for the sign.
            const __m128 y = _mm_cvtpd_ps (D::select (_mm_cmplt_pd (xd, _mm_setzero_pd()), _mm_xor_pd (m, _mm_set1_pd (-0.0)), m));
            const __m128d magnitude = D::abs (_mm_cvtps_pd (_mm_cvtpd_ps (m)));
            step (magnitude, D::select (_mm_cmpge_pd (magnitude, lastLevel), g1, g2));
            return y;
        }

        BRELIX_FORCE_INLINE __m128 expand (__m128 x) noexcept
        {
            const __m128d xd = _mm_cvtps_pd (x);
            const __m128d a = D::abs (xd);
            return _mm_cvtpd_ps (_mm_mul_pd (xd, step (a, D::select (_mm_cmpge_pd (a, lastLevel), g1, g2))));
        }

    private:
        /** solveMagnitude() with the form each lane takes worked out and selected. The square
            roots and divisions are the long part of the chain and share one unit, so a form
            that no lane takes is left out. */
        BRELIX_FORCE_INLINE __m128d solve (const Solver& solver, __m128d a, __m128d twoA) const noexcept
        {
            const __m128d zero = _mm_setzero_pd();
            const __m128d e = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (_mm_mul_pd (solver.oneMinusG, s1), s2), g3), s2);
            const __m128d discriminant = _mm_add_pd (_mm_mul_pd (e, e), _mm_mul_pd (solver.fourC, a));
            const __m128d root = _mm_sqrt_pd (discriminant);
            const __m128d positiveE = _mm_cmpgt_pd (e, zero);
            const int positiveLanes = _mm_movemask_pd (positiveE);

            __m128d m;
            if (positiveLanes == 3)
            {
                m = _mm_div_pd (twoA, _mm_add_pd (e, root));
            }
            else
            {
                const __m128d fromPositive = positiveLanes != 0 ? _mm_div_pd (twoA, _mm_add_pd (e, root)) : zero;
                const __m128d otherwise = solver.positiveC ? _mm_div_pd (_mm_sub_pd (root, e), solver.twoC) : zero;
                m = D::select (positiveE, fromPositive, otherwise);
            }

            m = _mm_and_pd (_mm_cmpge_pd (discriminant, zero), m);
            const __m128d finite = _mm_cmplt_pd (m, _mm_set1_pd (std::numeric_limits<double>::infinity()));
            return _mm_and_pd (_mm_and_pd (_mm_cmpge_pd (m, zero), finite), m);
        }

        /** The follower and smoother step of both lanes, with a coefficient per lane. */
        BRELIX_FORCE_INLINE __m128d step (__m128d magnitude, __m128d g) noexcept
        {
            const __m128d v = _mm_mul_pd (_mm_sub_pd (magnitude, s1), g);
            const __m128d level = _mm_add_pd (v, s1);
            s1 = _mm_add_pd (level, v);
            lastLevel = level;

            const __m128d v3 = _mm_mul_pd (_mm_sub_pd (level, s2), g3);
            const __m128d envelope = _mm_add_pd (v3, s2);
            s2 = _mm_add_pd (envelope, v3);
            return envelope;
        }
    };

    Pair pair() const noexcept
    {
        auto solverFor = [this] (double g)
        {
            const double c = g * g3;
            return Pair::Solver { _mm_set1_pd (1.0 - g), _mm_set1_pd (4.0 * c), _mm_set1_pd (2.0 * c), c > 0.0 };
        };
        return { _mm_setr_pd (states[0].s1, states[1].s1), _mm_setr_pd (states[0].s2, states[1].s2),
                 _mm_setr_pd (states[0].lastLevel, states[1].lastLevel), _mm_set1_pd (g1), _mm_set1_pd (g2),
                 _mm_set1_pd (g3), solverFor (g1), solverFor (g2) };
    }

    void keep (const Pair& p) noexcept
    {
        alignas (16) double a[2], b[2], c[2];
        _mm_store_pd (a, p.s1);
        _mm_store_pd (b, p.s2);
        _mm_store_pd (c, p.lastLevel);
        states[0] = { a[0], b[0], c[0] };
        states[1] = { a[1], b[1], c[1] };
    }
#endif

    /** The smoother coefficient of a time constant at a rate: 1 (instant) for a time that is 0,
        negative or shorter than two samples, 0 (frozen) for an infinite one. */
    static double coefficientFor (double seconds, double sampleRate) noexcept;

    double getAttackCoefficient() const noexcept     { return g1; }
    double getReleaseCoefficient() const noexcept    { return g2; }
    double getSmoothingCoefficient() const noexcept  { return g3; }
    int getNumChannels() const noexcept              { return (int) states.size(); }

private:
    struct State
    {
        double s1 = 0.0, s2 = 0.0, lastLevel = 0.0;
    };

    void updateCoefficients() noexcept;
    /** Steps the follower (with coefficient g) and the smoother on a magnitude; returns the envelope. */
    double step (State& s, double magnitude, double g) const noexcept;

    /** The magnitude m >= 0 with m (E + C m) = a, or 0 where there is none. */
    static double solveMagnitude (double e, double c, double a) noexcept;

    double sampleRate = 44100.0;
    double t1 = 0.04, t2 = 0.08, t3 = 0.004;
    double g1 = 0.0, g2 = 0.0, g3 = 0.0;
    std::vector<State> states;
};
} // namespace marlo
