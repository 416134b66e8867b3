#pragma once

#include <cstdint>
#include <vector>

namespace springir
{
/** Sample rate, length and channel count of the rendered response. */
constexpr int sampleRate = 48000;
constexpr int numFrames = 6 * sampleRate;
constexpr int numChannels = 2;
/** The response fades to silence over its last half second, so the file ends without a step. */
constexpr int fadeFrames = sampleRate / 2;

/** Two channels of numFrames samples each, peak-scaled to just below full scale. */
struct StereoResponse
{
    std::vector<double> left, right;
};

/**
    Renders the spring tank's impulse response.

    Each channel sums two springs. A spring is a feedback loop around a cascade of stretched
    first-order allpass filters, which delays high frequencies more than low ones below the
    spring's transition frequency: every round trip returns the pulse as a rising chirp, more
    smeared than the last, which gives the dripping, dispersive echoes. A slowly and randomly
    modulated loop delay and a loop low-pass keep the echoes from sounding mechanical and make the
    tail darken as it decays. A weaker, shorter loop of plain allpasses adds the faint chirps
    above the transition frequency. Everything is deterministic: the same program gives the same
    samples.
*/
StereoResponse renderSpringResponse();

/** The response as a 24-bit stereo PCM WAV file (44-byte header, "fmt " and "data" only). */
std::vector<std::uint8_t> encodeWav24 (const StereoResponse& response);

/** Both steps: the exact bytes of resources/ir/Coilwave_stereo.wav. */
std::vector<std::uint8_t> renderSpringWavFile();
} // namespace springir
