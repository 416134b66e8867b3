/*
 * Builds stereo convolution from an impulse response and applies it to the audio buffer. The
 * response can be the embedded one, encoded data in memory, or a decoded buffer. Loading decodes
 * into decodedFile and hands it to prepareImpulseResponse, which normalises, resamples to the host
 * rate, sizes the blocks and builds one Convolver per output channel. While a load runs, busy is
 * set and loaded is cleared, so process returns early. process then replaces each stereo block by
 * the wet signal times a ramped output gain.
 */
#include "engine/ConvolverEngine.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>

namespace marlo
{
namespace
{
// Block sizes above this are taken as this for sizing; longer calls are split anyway.
constexpr double largestBlockForSizing = 1 << 20;

int smallestPowerOfTwoNotBelow (double n) noexcept
{
    // Doubles from 1 up to the first power of two not below n, stopping at 2^20; for example, 300
    // gives 512.
    int p = 1;
    while ((double) p < n && (double) p < largestBlockForSizing)
        p <<= 1;
    return p;
}

// A negative, NaN or infinite block size counts as unknown, and the size functions below fall back
// to their defaults.
bool blockSizeGiven (double blockSize) noexcept { return std::isfinite (blockSize) && blockSize >= 0.0; }
} // namespace

ConvolverEngine::ConvolverEngine()
{
    outputGain.reset (44100.0);
    outputGain.settleAt (1.0f);

    wetBuffer.setSize (2, 4096);
    wetBuffer.clear();

    formatManager.registerFormat (new juce::WavAudioFormat(), false);
    formatManager.registerFormat (new juce::AiffAudioFormat(), false);
    formatManager.registerFormat (new juce::OggVorbisAudioFormat(), false);

    leftConvolver = std::make_unique<Convolver>();
    rightConvolver = std::make_unique<Convolver>();
}

ConvolverEngine::~ConvolverEngine()
{
    loaded = false;
    leftConvolver.reset();
    rightConvolver.reset();
}

int ConvolverEngine::headBlockSizeFor (double blockSize) noexcept
{
    if (! blockSizeGiven (blockSize))
        return 128;

    // Examples: 64 gives 128, 300 gives 512 and 2048 gives 512.
    return juce::jlimit (128, 512, smallestPowerOfTwoNotBelow (blockSize));
}

int ConvolverEngine::tailBlockSizeFor (double blockSize) noexcept
{
    if (! blockSizeGiven (blockSize))
        return 8192;

    // Twice the block's power of two, with 8192 as the minimum: 4096 gives 8192, and 6000 gives 2
    // * 8192 = 16384.
    return std::max (8192, 2 * smallestPowerOfTwoNotBelow (blockSize));
}

bool ConvolverEngine::areConvolversReady() const noexcept
{
    return convolversReady && leftConvolver != nullptr && rightConvolver != nullptr
           && leftConvolver->isReady() && rightConvolver->isReady();
}

bool ConvolverEngine::waitUntilIdle()
{
    // Waits up to 15 sleeps of 110 ms, about 1.65 s. If the engine is still busy, the caller drops
    // its load.
    for (int i = 0; i < 15 && busy.load(); ++i)
        juce::Thread::sleep (110);

    return ! busy.load();
}

void ConvolverEngine::loadEmbeddedImpulseResponse (double rate, double blockSize, float gain)
{
    loadImpulseResponseFromMemory (BinaryData::Coilwave_stereo_wav, (std::size_t) BinaryData::Coilwave_stereo_wavSize,
                                   rate, blockSize, gain);
}

void ConvolverEngine::loadImpulseResponseFromMemory (const void* data, std::size_t numBytes,
                                                     double rate, double blockSize, float gain)
{
    if (! waitUntilIdle())
        return;

    // Clearing loaded first makes process return early while the convolvers are being replaced.
    loaded = false;
    busy = true;

    // The stream reads the data where it lies; the reader owns the stream.
    reader.reset (formatManager.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, numBytes, false)));

    // Rejects data that no registered format can read, empty files, and files longer than
    // maximumResampledLength samples.
    if (reader != nullptr && reader->numChannels > 0 && reader->lengthInSamples > 0
        && reader->lengthInSamples <= (juce::int64) maximumResampledLength)
    {
        const auto length = (int) reader->lengthInSamples;
        const auto channels = (int) reader->numChannels;
        const auto fileRate = reader->sampleRate;

        decodedFile.setSize (channels, length);
        decodedFile.clear();
        reader->read (&decodedFile, 0, length, 0, true, true);

        // busy has to be clear here, because prepareImpulseResponse starts with waitUntilIdle,
        // which would otherwise wait out its whole time and give up.
        busy = false;
        prepareImpulseResponse (decodedFile, fileRate, rate, blockSize, gain);
    }

    // Also clears busy on the path where decoding failed.
    busy = false;
}

void ConvolverEngine::prepareImpulseResponse (const juce::AudioBuffer<float>& response, double responseRate,
                                              double rate, double blockSize, float gain)
{
    if (! waitUntilIdle())
        return;

    loaded = false;
    busy = true;

    // The length after resampling must fit. For example, 48000 samples at 44100 Hz played at 96000
    // Hz need ceil (104489.8) = 104490 samples.
    const bool usable = std::isfinite (rate) && rate > 0.0 && std::isfinite (responseRate) && responseRate > 0.0
                        && response.getNumChannels() > 0 && response.getNumSamples() > 0
                        && std::ceil ((double) response.getNumSamples() * rate / responseRate) <= (double) maximumResampledLength;

    if (! usable)
    {
        busy = false;
        return;
    }

    hostSampleRate = rate;
    // -1 marks an unknown host block size; a given size is capped at 2^20.
    hostBlockSize = blockSizeGiven (blockSize) ? (int) std::min (blockSize, largestBlockForSizing) : -1;

    outputGain.reset (rate);

    headBlockSize = headBlockSizeFor (blockSize);
    tailBlockSize = std::max (minimumTailBlockSize, tailBlockSizeFor (blockSize));

    // The wet buffer only grows, to one more than the host block, and never when the block size is
    // unknown. process splits longer calls into chunks of its capacity.
    if (wetBuffer.getNumSamples() < hostBlockSize)
    {
        wetBuffer.setSize (2, hostBlockSize + 1);
        wetBuffer.clear();
    }

    responseChannels = response.getNumChannels();
    responseSampleRate = responseRate;
    responseLength = response.getNumSamples();

    // Only the first two channels are used. A mono response feeds both convolvers.
    const int workingChannels = std::min (2, responseChannels);
    workingResponse.setSize (workingChannels, responseLength);
    workingResponse.clear();
    for (int ch = 0; ch < workingChannels; ++ch)
        workingResponse.copyFrom (ch, 0, response, ch, 0, responseLength);

    // A positive gain is applied as given. Otherwise each channel is scaled by the inverse square
    // root of its energy; for example, a single sample of 0.5 has energy 0.25 and gives a gain of
    // 2.
    if (gain > 0.0f)
    {
        workingResponse.applyGain (gain);
        normalisationGain = gain;
    }
    else
    {
        auto inverseRms = [this] (int ch)
        {
            const float* x = workingResponse.getReadPointer (ch);
            double sum = 0.0;
            for (int i = 0; i < responseLength; ++i)
                sum += (double) (x[i] * x[i]);
            return 1.0 / std::sqrt (sum);
        };

        double g = inverseRms (0);
        // The smaller gain wins, so the louder channel sets the level of both.
        if (workingChannels > 1)
            g = std::min (g, inverseRms (1));

        // A silent response gives an infinite gain, held at the top of the range.
        g = std::isnan (g) ? 0.005 : juce::jlimit (0.005, 2.0, g);
        normalisationGain = g;
        workingResponse.applyGain ((float) g);
    }

    resampleImpulseResponse (workingResponse, responseRate, resampledResponse, rate);

    // Replacing the convolvers destroys the old ones; their destructors stop and join their
    // background threads.
    leftConvolver = std::make_unique<Convolver>();
    rightConvolver = std::make_unique<Convolver>();

    const int length = resampledResponse.getNumSamples();
    const bool leftOk = leftConvolver->init (headBlockSize, tailBlockSize, resampledResponse.getReadPointer (0), length);
    const bool rightOk = rightConvolver->init (headBlockSize, tailBlockSize,
                                               resampledResponse.getReadPointer (workingChannels > 1 ? 1 : 0), length);

    // The engine counts as loaded only when both convolvers initialise. Listeners are notified
    // after loaded is set.
    if (leftOk && rightOk)
    {
        convolversReady = true;
        ++loadCount;
        busy = false;
        loaded = true;
        sendChangeMessage();
    }

    busy = false;
}

void ConvolverEngine::resampleImpulseResponse (const juce::AudioBuffer<float>& source, double sourceRate,
                                               juce::AudioBuffer<float>& destination, double destinationRate)
{
    // Rates that are equal within a millionth of a hertz are copied unchanged.
    if (std::abs (sourceRate - destinationRate) < 0.000001)
    {
        destination.makeCopyOf (source);
        return;
    }

    const double ratio = sourceRate / destinationRate;
    const int sourceLength = source.getNumSamples();
    // For 48000 Hz to 44100 Hz, ratio is about 1.0884, so 1000 samples become ceil (918.75) = 919.
    const int newLength = (int) std::ceil ((double) sourceLength / ratio);
    const int channels = std::min (2, source.getNumChannels());

    destination.setSize (channels, newLength);
    destination.clear();

    for (int ch = 0; ch < channels; ++ch)
    {
        // Resets the interpolator so that no state from the previous response reaches the new one.
        interpolators[ch].reset();
        // Past the end of the source the interpolator reads zeros, never beyond the buffer.
        interpolators[ch].process (ratio, source.getReadPointer (ch), destination.getWritePointer (ch),
                                   newLength, sourceLength, 0);
    }

    // More samples per second of response would make the reverb louder at higher rates.
    destination.applyGain ((float) ratio);
}

void ConvolverEngine::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    // Without a loaded response, or with fewer than two channels, the buffer is left unchanged.
    if (! loaded.load() || buffer.getNumChannels() < 2)
        return;

    numSamples = std::min (numSamples, buffer.getNumSamples());
    const int capacity = wetBuffer.getNumSamples();
    const bool convolve = areConvolversReady();

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    float* wetLeft = wetBuffer.getWritePointer (0);
    float* wetRight = wetBuffer.getWritePointer (1);

    // Works in chunks of the wet buffer's capacity; for example, with capacity 4097, 10000 samples
    // run as 4097, 4097 and 1806.
    for (int start = 0; start < numSamples; start += capacity)
    {
        const int n = std::min (capacity, numSamples - start);

        if (convolve)
        {
            leftConvolver->process (left + start, wetLeft, n);
            rightConvolver->process (right + start, wetRight, n);
        }
        else
        {
            std::copy (left + start, left + start + n, wetLeft);
            std::copy (right + start, right + start + n, wetRight);
        }

        // The output is the wet signal only, which replaces the input. The gain ramp steps once
        // per frame and is shared by both channels.
        for (int i = 0; i < n; ++i)
        {
            const float g = outputGain.next();
            left[start + i] = g * wetLeft[i];
            right[start + i] = g * wetRight[i];
        }
    }
}
} // namespace marlo
