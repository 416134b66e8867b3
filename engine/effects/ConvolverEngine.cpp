/*
 * Loads an impulse response (embedded, from memory or as a buffer), scales it, resamples it to the
 * host rate and hands each channel to its own Convolver, which process() then runs on the audio
 * thread behind a ramped output gain. Loading and preparing share the flags busy and loaded. A
 * load waits up to about 1.65 s for an earlier one, clears loaded while it works, and sets it
 * again only when both convolvers initialise. process() does nothing until loaded is set, and it
 * splits each call into pieces no longer than wetBuffer. A successful load increments loadCount
 * and sends a change message.
 */
#include "effects/ConvolverEngine.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace marlo
{
namespace
{
// Block sizes above this are taken as this for sizing; longer calls are split anyway.
constexpr double largestBlockForSizing = 1 << 20;

// Doubles from 1 until it reaches n or 2^20. For example, 300 gives 512, and any n above 2^20
// gives 2^20.
int smallestPowerOfTwoNotBelow (double n) noexcept
{
    int p = 1;
    while ((double) p < n && (double) p < largestBlockForSizing)
        p <<= 1;
    return p;
}

// NaN, infinite and negative sizes count as not given, while 0 counts as given.
bool blockSizeGiven (double blockSize) noexcept { return std::isfinite (blockSize) && blockSize >= 0.0; }
} // namespace

ConvolverEngine::ConvolverEngine()
{
    // The gain rests at unity until a load re-times it to the host rate.
    outputGain.reset (44100.0);
    outputGain.settleAt (1.0f);

    // This is the starting wet capacity, and prepareImpulseResponse grows it when the host's block
    // is larger.
    wetBuffer.setSize (2, 4096);
    wetBuffer.clear();

    formatManager.registerFormat (new juce::WavAudioFormat(), false);
    formatManager.registerFormat (new juce::AiffAudioFormat(), false);
    formatManager.registerFormat (new juce::OggVorbisAudioFormat(), false);

    // The convolvers (each with its background thread) are made by the first load.
}

ConvolverEngine::~ConvolverEngine()
{
    loaded = false;
    leftConvolver.reset();
    rightConvolver.reset();
}

int ConvolverEngine::headBlockSizeFor (double blockSize) noexcept
{
    // The host block is rounded up to a power of two and held to 128..512. For example, 64 gives
    // 128 and 300 gives 512.
    if (! blockSizeGiven (blockSize))
        return 128;

    return juce::jlimit (128, 512, smallestPowerOfTwoNotBelow (blockSize));
}

int ConvolverEngine::tailBlockSizeFor (double blockSize) noexcept
{
    if (! blockSizeGiven (blockSize))
        return 8192;

    // The tail block is twice the rounded host block, but never below 8192. For example, 6000
    // rounds up to 8192 and gives 16384.
    return std::max (8192, 2 * smallestPowerOfTwoNotBelow (blockSize));
}

bool ConvolverEngine::areConvolversReady() const noexcept
{
    return leftConvolver != nullptr && rightConvolver != nullptr
           && leftConvolver->isReady() && rightConvolver->isReady();
}

bool ConvolverEngine::waitUntilIdle()
{
    // Polls busy at most 15 times, 110 ms apart. A false result means another load is still
    // running, and the caller drops its own load.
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

    loaded = false;
    busy = true;

    // The stream reads the data where it lies; the reader owns the stream.
    reader.reset (formatManager.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, numBytes, false)));

    // The file's length is checked here against the limit, and prepareImpulseResponse checks again
    // after working out the length at the host rate.
    if (reader != nullptr && reader->numChannels > 0 && reader->lengthInSamples > 0
        && reader->lengthInSamples <= (juce::int64) maximumResampledLength)
    {
        const auto length = (int) reader->lengthInSamples;
        const auto channels = (int) reader->numChannels;
        const auto fileRate = reader->sampleRate;

        decodedFile.setSize (channels, length);
        decodedFile.clear();
        reader->read (&decodedFile, 0, length, 0, true, true);

        // busy must be cleared first, because prepareImpulseResponse waits on it and would
        // otherwise give up after its full timeout.
        busy = false;
        prepareImpulseResponse (decodedFile, fileRate, rate, blockSize, gain);
    }

    busy = false;
}

void ConvolverEngine::prepareImpulseResponse (const juce::AudioBuffer<float>& response, double responseRate,
                                              double rate, double blockSize, float gain)
{
    if (! waitUntilIdle())
        return;

    loaded = false;
    busy = true;

    // For example, a 48000-sample response at 48 kHz loaded for 96 kHz needs 96000 samples, and
    // that count must not exceed maximumResampledLength.
    const bool usable = std::isfinite (rate) && rate > 0.0 && std::isfinite (responseRate) && responseRate > 0.0
                        && response.getNumChannels() > 0 && response.getNumSamples() > 0
                        && std::ceil ((double) response.getNumSamples() * rate / responseRate) <= (double) maximumResampledLength;

    if (! usable)
    {
        busy = false;
        return;
    }

    hostSampleRate = rate;
    // The value is -1 when no size is given, and -1 never grows wetBuffer.
    const int hostBlockSize = blockSizeGiven (blockSize) ? (int) std::min (blockSize, largestBlockForSizing) : -1;

    outputGain.reset (rate);

    headBlockSize = headBlockSizeFor (blockSize);
    tailBlockSize = std::max (minimumTailBlockSize, tailBlockSizeFor (blockSize));

    // The buffer grows to one sample more than the host's block and is cleared.
    if (wetBuffer.getNumSamples() < hostBlockSize)
    {
        wetBuffer.setSize (2, hostBlockSize + 1);
        wetBuffer.clear();
    }

    const int responseLength = response.getNumSamples();
    const int workingChannels = std::min (2, response.getNumChannels());
    workingResponse.setSize (workingChannels, responseLength);
    workingResponse.clear();
    for (int ch = 0; ch < workingChannels; ++ch)
        workingResponse.copyFrom (ch, 0, response, ch, 0, responseLength);

    // A positive gain is applied as given. Zero, negative or NaN gains instead ask for
    // normalisation by inverse RMS.
    if (gain > 0.0f)
    {
        workingResponse.applyGain (gain);
        normalisationGain = gain;
    }
    else
    {
        auto inverseRms = [this, responseLength] (int ch)
        {
            const float* x = workingResponse.getReadPointer (ch);
            double sum = 0.0;
            for (int i = 0; i < responseLength; ++i)
                sum += (double) (x[i] * x[i]);
            return 1.0 / std::sqrt (sum);
        };

        // Taking the smaller inverse RMS lets the louder channel set one gain for both, so the
        // stereo balance is kept.
        double g = inverseRms (0);
        if (workingChannels > 1)
            g = std::min (g, inverseRms (1));

        // A silent response gives an infinite gain, held at the top of the range.
        g = std::isnan (g) ? 0.005 : juce::jlimit (0.005, 2.0, g);
        normalisationGain = g;
        workingResponse.applyGain ((float) g);
    }

    // Both channels are resampled and partitioned side by side: the right one on a helper thread.
    leftConvolver = makeConvolver();
    // Both convolvers are replaced on every load while loaded is false, so process() returns
    // before it reaches them.
    rightConvolver = makeConvolver();
    bool leftOk = false, rightOk = false;

    const bool stereoResponse = workingChannels > 1;
    // For a stereo response this call only sizes resampledResponse, and the two jobs below fill
    // its channels. For a mono response it fills channel 0 here, and both jobs partition that same
    // channel.
    resampleImpulseResponse (workingResponse, responseRate, resampledResponse, rate, stereoResponse ? -1 : 0);

    // The buffers' pointers are taken here, so the two jobs touch nothing shared but the data.
    const int sourceLength = workingResponse.getNumSamples();
    const int length = resampledResponse.getNumSamples();
    const float* sources[2] = { workingResponse.getReadPointer (0), workingResponse.getReadPointer (stereoResponse ? 1 : 0) };
    float* destinations[2] = { resampledResponse.getWritePointer (0), resampledResponse.getWritePointer (stereoResponse ? 1 : 0) };

    // Each job resamples its own channel with its own interpolator and then partitions the result
    // into its convolver. ok records whether init succeeded.
    auto channelJob = [&, sourceLength, length, stereoResponse] (int ch, Convolver& convolver, bool& ok)
    {
        if (stereoResponse)
            resampleChannel (sources[ch], sourceLength, responseRate, destinations[ch], length, rate, interpolators[ch]);

        ok = convolver.init (headBlockSize, tailBlockSize, destinations[ch], length);
    };

    runSideBySide ([&] { channelJob (0, *leftConvolver, leftOk); },
                   [&] { channelJob (1, *rightConvolver, rightOk); });

    // If either init fails, loaded stays false and process() leaves the host's audio untouched.
    if (leftOk && rightOk)
    {
        ++loadCount;
        loaded = true;
        sendChangeMessage();
    }

    busy = false;
}

void ConvolverEngine::resampleImpulseResponse (const juce::AudioBuffer<float>& source, double sourceRate,
                                               juce::AudioBuffer<float>& destination, double destinationRate,
                                               int channelToFill)
{
    const int channels = std::min (2, source.getNumChannels());
    // Rates within a millionth of a hertz count as equal and keep the length.
    const bool same = std::abs (sourceRate - destinationRate) < 0.000001;
    // For example, 44100 samples at 44.1 kHz resampled for 48 kHz gives ceil (44100 / 0.91875) =
    // 48000.
    const int newLength = same ? source.getNumSamples()
                               : (int) std::ceil ((double) source.getNumSamples() / (sourceRate / destinationRate));

    destination.setSize (channels, newLength, false, false, true);

    if (channelToFill >= 0)
        resampleChannel (source.getReadPointer (channelToFill), source.getNumSamples(), sourceRate,
                         destination.getWritePointer (channelToFill), newLength, destinationRate,
                         interpolators[channelToFill & 1]);
}

void ConvolverEngine::resampleChannel (const float* source, int sourceLength, double sourceRate,
                                       float* destination, int destinationLength, double destinationRate,
                                       juce::LagrangeInterpolator& interpolator)
{
    if (std::abs (sourceRate - destinationRate) < 0.000001)
    {
        // With equal rates the samples are copied directly, and any longer destination keeps
        // whatever it held past the copy.
        std::copy (source, source + std::min (sourceLength, destinationLength), destination);
        return;
    }

    // For example, 96 kHz to 48 kHz gives 2: each output sample steps two source samples, and the
    // multiply below doubles the level.
    const double ratio = sourceRate / destinationRate;
    // Clears the interpolator's history so that a previous load leaves no trace at the start.
    interpolator.reset();

    // Past the end of the source the interpolator reads zeros, never beyond the buffer.
    interpolator.process (ratio, source, destination, destinationLength, sourceLength, 0);

    // More samples per second of response would make the reverb louder at higher rates.
    juce::FloatVectorOperations::multiply (destination, (float) ratio, destinationLength);
}

void ConvolverEngine::runSideBySide (const std::function<void()>& first, const std::function<void()>& second)
{
    std::thread helper;
    bool started = false;

    try
    {
        // If a thread can't be started, the second job runs here after the first, so both jobs
        // still run.
        helper = std::thread (second);
        started = true;
    }
    catch (...)
    {
    }

    // The first job runs on the calling thread while the helper works, and join() waits for the
    // helper before the results are read.
    first();

    if (started)
        helper.join();
    else
        second();
}

void ConvolverEngine::process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    // With no loaded response, or fewer than two channels, the buffer passes through untouched.
    if (! loaded.load() || buffer.getNumChannels() < 2)
        return;

    numSamples = std::min (numSamples, buffer.getNumSamples());
    const int capacity = wetBuffer.getNumSamples();
    const bool convolve = areConvolversReady();

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    float* wetLeft = wetBuffer.getWritePointer (0);
    float* wetRight = wetBuffer.getWritePointer (1);

    if (convolve)
    {
        // A quarter of the block's time, half of it for each channel, so that neither can take
        // what the other needs and the host's callback keeps most of its time for the rest.
        juce::int64 share = -1;
        // When not realtime, both convolvers get -1 as their tail-wait budget.
        if (realtime)
            share = (juce::int64) ((double) numSamples / hostSampleRate * tailWaitShareOfBlock * 0.5
                                   * (double) juce::Time::getHighResolutionTicksPerSecond());
        leftConvolver->setTailWaitBudget (share);
        rightConvolver->setTailWaitBudget (share);
    }

    // Each piece is at most wetBuffer's length. For example, capacity 4096 and 10000 samples run
    // as 4096, 4096 and 1808.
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
            // Without ready convolvers the dry input is copied as the wet signal, so only the gain
            // applies.
            std::copy (left + start, left + start + n, wetLeft);
            std::copy (right + start, right + start + n, wetRight);
        }

        // While the gain ramps, each sample takes its own step.
        if (outputGain.isRunning())
        {
            for (int i = 0; i < n; ++i)
            {
                const float g = outputGain.next();
                left[start + i] = g * wetLeft[i];
                right[start + i] = g * wetRight[i];
            }
        }
        else
        {
            // At rest the ramp gives its target for every sample.
            const float g = outputGain.next();
            juce::FloatVectorOperations::multiply (left + start, wetLeft, g, n);
            juce::FloatVectorOperations::multiply (right + start, wetRight, g, n);
        }
    }
}
int ConvolverEngine::getMissedTails() const noexcept
{
    int missed = 0;
    // Missed tails are summed over whichever convolvers exist, and the count is 0 before the first
    // load.
    for (const auto* convolver : { leftConvolver.get(), rightConvolver.get() })
        if (convolver != nullptr)
            missed += convolver->getMissedTails();
    return missed;
}
} // namespace marlo
