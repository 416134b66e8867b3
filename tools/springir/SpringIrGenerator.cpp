#include "SpringIrGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace springir
{
namespace
{
constexpr double pi = 3.14159265358979323846;

/** A small deterministic random generator (64-bit linear congruential, top bits used). */
struct Random
{
    explicit Random (std::uint64_t seed) : state (seed) {}

    /** Uniform in [-1, 1). */
    double next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (double) (state >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

    std::uint64_t state;
};

/** A second-order section in direct form I, designed as a Butterworth low- or high-pass. */
struct Biquad
{
    static Biquad lowPass (double cutoff, double q) { return design (cutoff, q, false); }
    static Biquad highPass (double cutoff, double q) { return design (cutoff, q, true); }

    double process (double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

private:
    static Biquad design (double cutoff, double q, bool high)
    {
        const double w = 2.0 * pi * cutoff / sampleRate;
        const double cosw = std::cos (w);
        const double alpha = std::sin (w) / (2.0 * q);
        const double a0 = 1.0 + alpha;

        Biquad f;
        f.b0 = (high ? (1.0 + cosw) : (1.0 - cosw)) * 0.5 / a0;
        f.b1 = (high ? -(1.0 + cosw) : (1.0 - cosw)) / a0;
        f.b2 = f.b0;
        f.a1 = -2.0 * cosw / a0;
        f.a2 = (1.0 - alpha) / a0;
        return f;
    }
};

/** An even-order Butterworth filter as a chain of second-order sections. */
struct Butterworth
{
    Butterworth (int order, double cutoff, bool high)
    {
        for (int k = 0; k < order / 2; ++k)
        {
            const double q = 1.0 / (2.0 * std::sin (pi * (2.0 * k + 1.0) / (2.0 * order)));
            sections.push_back (high ? Biquad::highPass (cutoff, q) : Biquad::lowPass (cutoff, q));
        }
    }

    double process (double x)
    {
        for (auto& s : sections)
            x = s.process (x);
        return x;
    }

    std::vector<Biquad> sections;
};

/**
    A cascade of identical stretched allpass filters H(z) = (a + z^-K) / (1 + a z^-K). With a > 0
    the group delay of each stage rises from K (1 - a) / (1 + a) at 0 Hz to K (1 + a) / (1 - a)
    at rate / 2K, so below that frequency high partials arrive later: the spring's dispersion.
*/
struct AllpassCascade
{
    AllpassCascade (int stages, int stretch, double coefficient)
        : numStages (stages), k (stretch), a (coefficient),
          xs ((std::size_t) (stages * stretch), 0.0), ys ((std::size_t) (stages * stretch), 0.0)
    {
    }

    double process (double x)
    {
        for (int s = 0; s < numStages; ++s)
        {
            const std::size_t at = (std::size_t) (s * k + index);
            const double y = a * x + xs[at] - a * ys[at];
            xs[at] = x;
            ys[at] = y;
            x = y;
        }

        index = index + 1 == k ? 0 : index + 1;
        return x;
    }

    int numStages, k;
    double a;
    int index = 0;
    std::vector<double> xs, ys;
};

/** A delay line read at a fractional delay (linear interpolation). */
struct Delay
{
    explicit Delay (int maximum) : ring ((std::size_t) maximum + 2, 0.0) {}

    void write (double x)
    {
        position = position + 1 == ring.size() ? 0 : position + 1;
        ring[position] = x;
    }

    double read (double delay) const
    {
        const double whole = std::floor (delay);
        const double frac = delay - whole;
        const auto size = ring.size();
        const std::size_t d = (std::size_t) whole;
        const std::size_t i0 = (position + size - d) % size;
        const std::size_t i1 = (position + size - d - 1) % size;
        return ring[i0] * (1.0 - frac) + ring[i1] * frac;
    }

    std::vector<double> ring;
    std::size_t position = 0;
};

struct SpringParameters
{
    double loopDelay;      // seconds of plain delay per round trip
    double feedback;       // loop gain
    int stages;            // stretched allpasses in the loop
    double allpass;        // their coefficient
    double transition;     // Hz: the spring's transition frequency (dispersion peak)
    double wobble;         // samples of random loop-delay modulation
    double highLevel;      // level of the faint high-frequency chirps
    std::uint64_t seed;
};

/** One spring: the dispersive low-frequency loop plus its faint high-frequency loop. */
std::vector<double> renderSpring (const SpringParameters& p)
{
    std::vector<double> out ((std::size_t) numFrames, 0.0);

    const int stretch = std::max (1, (int) std::lround (sampleRate / (2.0 * p.transition)));
    AllpassCascade dispersion (p.stages, stretch, p.allpass);

    const double lowDelay = p.loopDelay * sampleRate;
    Delay lowLoop ((int) lowDelay + 64);
    Butterworth lowDamping (4, p.transition * 0.92, false);
    Biquad lowBlock = Biquad::highPass (45.0, 0.7071);

    AllpassCascade highDispersion (24, 1, -0.55);
    const double highDelay = lowDelay * 0.43;
    Delay highLoop ((int) highDelay + 64);
    Butterworth highBand (4, p.transition * 1.05, true);
    Butterworth highDamping (4, 9000.0, false);

    Random random (p.seed);
    double wobble = 0.0, wobbleVelocity = 0.0;
    const double wobbleSmoothing = 1.0 - std::exp (-2.0 * pi * 2.5 / sampleRate);

    // The transducer's first kick: a short, soft pulse rather than one sample.
    auto excitation = [] (int n) { return n < 4 ? std::sin (pi * (n + 1) / 5.0) * 0.45 : 0.0; };

    double lowFeedback = 0.0, highFeedback = 0.0;

    for (int n = 0; n < numFrames; ++n)
    {
        const double x = excitation (n);

        // Slow random drift of the loop length: twice low-passed noise.
        wobbleVelocity += wobbleSmoothing * (random.next() - wobbleVelocity);
        wobble += wobbleSmoothing * (wobbleVelocity * 40.0 - wobble);
        const double drift = std::max (-1.0, std::min (1.0, wobble)) * p.wobble;

        const double lowIn = x + p.feedback * lowFeedback;
        lowLoop.write (dispersion.process (lowIn));
        double low = lowLoop.read (lowDelay + drift);
        low = lowBlock.process (lowDamping.process (low));
        lowFeedback = low;

        const double highIn = x + 0.62 * highFeedback;
        highLoop.write (highDispersion.process (highIn));
        double high = highLoop.read (highDelay - 0.5 * drift);
        high = highDamping.process (highBand.process (high));
        highFeedback = high;

        out[(std::size_t) n] = low + p.highLevel * high;
    }

    return out;
}
} // namespace

StereoResponse renderSpringResponse()
{
    // Two springs per channel, of slightly different lengths and stiffness, as in a tank whose
    // springs are driven together and picked up separately.
    const SpringParameters springs[4] {
        { 0.0383, 0.885, 72, 0.58, 4300.0, 5.0, 0.22, 0x5eed0001 },
        { 0.0461, 0.875, 80, 0.60, 3900.0, 6.0, 0.18, 0x5eed0002 },
        { 0.0417, 0.882, 76, 0.57, 4150.0, 5.5, 0.20, 0x5eed0003 },
        { 0.0502, 0.872, 84, 0.61, 3750.0, 6.5, 0.16, 0x5eed0004 },
    };

    const auto a = renderSpring (springs[0]);
    const auto b = renderSpring (springs[1]);
    const auto c = renderSpring (springs[2]);
    const auto d = renderSpring (springs[3]);

    StereoResponse r;
    r.left.resize ((std::size_t) numFrames);
    r.right.resize ((std::size_t) numFrames);

    // Band-limit both channels well below 20 kHz and take out the rumble; fade the last half
    // second to silence so the file ends without a step.
    Butterworth leftLow (8, 11000.0, false), rightLow (8, 11000.0, false);
    Butterworth leftHigh (2, 70.0, true), rightHigh (2, 70.0, true);
    const int fadeStart = numFrames - fadeFrames;

    for (int n = 0; n < numFrames; ++n)
    {
        const auto i = (std::size_t) n;
        double l = leftHigh.process (leftLow.process (a[i] + 0.8 * b[i]));
        double rr = rightHigh.process (rightLow.process (c[i] + 0.8 * d[i]));

        if (n >= fadeStart)
        {
            const double t = (double) (n - fadeStart) / (double) (numFrames - fadeStart);
            const double fade = 0.5 * (1.0 + std::cos (pi * t));
            l *= fade;
            rr *= fade;
        }

        r.left[i] = l;
        r.right[i] = rr;
    }

    double peak = 0.0;
    for (int n = 0; n < numFrames; ++n)
        peak = std::max ({ peak, std::abs (r.left[(std::size_t) n]), std::abs (r.right[(std::size_t) n]) });

    const double scale = peak > 0.0 ? 0.89 / peak : 1.0;
    for (auto* channel : { &r.left, &r.right })
        for (auto& v : *channel)
            v *= scale;

    return r;
}

std::vector<std::uint8_t> encodeWav24 (const StereoResponse& response)
{
    const auto frames = (std::uint32_t) std::min (response.left.size(), response.right.size());
    const std::uint32_t blockAlign = numChannels * 3;
    const std::uint32_t dataBytes = frames * blockAlign;

    std::vector<std::uint8_t> bytes;
    bytes.reserve (44 + dataBytes);

    auto text = [&] (const char* s) { for (int i = 0; i < 4; ++i) bytes.push_back ((std::uint8_t) s[i]); };
    auto u32 = [&] (std::uint32_t v) { for (int i = 0; i < 4; ++i) bytes.push_back ((std::uint8_t) (v >> (8 * i))); };
    auto u16 = [&] (std::uint32_t v) { for (int i = 0; i < 2; ++i) bytes.push_back ((std::uint8_t) (v >> (8 * i))); };

    text ("RIFF");
    u32 (36 + dataBytes);
    text ("WAVE");
    text ("fmt ");
    u32 (16);
    u16 (1); // PCM
    u16 (numChannels);
    u32 (sampleRate);
    u32 (sampleRate * blockAlign);
    u16 (blockAlign);
    u16 (24);
    text ("data");
    u32 (dataBytes);

    for (std::uint32_t n = 0; n < frames; ++n)
    {
        for (const auto* channel : { &response.left, &response.right })
        {
            const double scaled = std::round ((*channel)[n] * 8388607.0);
            const auto v = (std::int32_t) std::max (-8388608.0, std::min (8388607.0, scaled));
            const auto u = (std::uint32_t) v;
            bytes.push_back ((std::uint8_t) u);
            bytes.push_back ((std::uint8_t) (u >> 8));
            bytes.push_back ((std::uint8_t) (u >> 16));
        }
    }

    return bytes;
}

std::vector<std::uint8_t> renderSpringWavFile()
{
    return encodeWav24 (renderSpringResponse());
}
} // namespace springir
