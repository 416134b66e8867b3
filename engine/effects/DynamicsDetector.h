#pragma once

#include <cstddef>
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
