/*
 * Makes a random wave. A 48-bit linear congruential generator fills the table with two levels, one
 * for each half. The phase reads the table and redraws it at each wrap, and a one-pole smoother
 * set from the sample rate rounds off the steps.
 */
#include "effects/TableLfo.h"

#include "dsp/SampleRateLimits.h"

#include <algorithm>
#include <cmath>

namespace marlo
{
namespace
{
constexpr juce::uint64 randomMask = (juce::uint64 (1) << 48) - 1;
}

TableLfo::TableLfo() noexcept
{
    updateCoefficients();

    // The clock alone would give two sources made in the same millisecond the same sequence, so a
    // randomly seeded generator of our own is mixed in.
    juce::Random seeder;
    setSeed ((juce::uint64) juce::Time::currentTimeMillis() ^ (juce::uint64) seeder.nextInt64());
}

void TableLfo::setSeed (juce::uint64 seed) noexcept
{
    randomState = seed & randomMask;
    refillTable();
}

void TableLfo::prepare (double newSampleRate, float newFrequency) noexcept
{
    if (SampleRateLimits::isPositive (newSampleRate))
    {
        sampleRate = newSampleRate;
        depthRamp.reset (newSampleRate);
    }

    setFrequency (newFrequency);
}

void TableLfo::setFrequency (float hz) noexcept
{
    frequency = hz >= 0.01f ? hz : 0.01f;
    if (! std::isfinite (frequency))
        frequency = 0.01f;

    updateCoefficients();
}

void TableLfo::updateCoefficients() noexcept
{
    pole = std::exp (-juce::MathConstants<double>::twoPi * 100.0 / sampleRate);
    oneMinusPole = 1.0 - pole;
    // This is the number of table steps per sample: 1 Hz at 44100 Hz gives about 0.0232, so the
    // phase wraps once every 44100 samples.
    increment = (float) (frequency / sampleRate * tableSize);
}

float TableLfo::nextRandomValue() noexcept
{
    randomState = (randomState * 25214903917ull + 11ull) & randomMask;
    // Takes the top 32 of the 48 bits, scaled to [0, 1); the clamp keeps 2x - 1 below 1 once it is
    // rounded to float.
    const double x = (double) (randomState >> 16) / 4294967296.0;
    return (float) (std::min (x, 0.9999999) * 2.0 - 1.0);
}

void TableLfo::refillTable() noexcept
{
    const float first = nextRandomValue();
    const float second = nextRandomValue();
    std::fill (table, table + tableSize / 2, first);
    // The second fill runs to tableSize inclusive, so the guard value holds the second level too.
    std::fill (table + tableSize / 2, table + tableSize + 1, second);
}
} // namespace marlo
