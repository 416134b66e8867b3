#include "dsp/SingleConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstring>

namespace marlo
{
bool SingleConvolver::init (int newBlockSize, const float* impulseResponse, int length)
{
    ready = false;
    blockSize = std::max (1, newBlockSize);
    segmentSize = 2 * blockSize;
    length = impulseResponse != nullptr ? std::max (0, length) : 0;
    segmentCount = (int) (((long long) length + blockSize - 1) / blockSize);
    complexSize = RealFft::complexSize ((unsigned) segmentSize);

    fft.init ((unsigned) segmentSize);
    fftBuffer.resize ((std::size_t) segmentSize);

    inputSpectra.clear();
    responseSpectra.clear();

    for (int i = 0; i < segmentCount; ++i)
        inputSpectra.push_back (std::make_unique<ComplexSpectrum> (complexSize));

    for (int j = 0; j < segmentCount; ++j)
    {
        const int start = j * blockSize;
        const int count = std::min (blockSize, length - start);

        fftBuffer.clear();
        std::memcpy (fftBuffer.data(), impulseResponse + start, sizeof (float) * (std::size_t) count);

        auto spectrum = std::make_unique<ComplexSpectrum> (complexSize);
        fft.forward (fftBuffer.data(), spectrum->re.data(), spectrum->im.data());
        responseSpectra.push_back (std::move (spectrum));
    }

    olderProducts.assign ((std::size_t) std::max (0, segmentCount - 1), SpectrumProduct {});
    multiplyAccumulate = spectral::chooseMultiplyAccumulate();

    preMultiplied.setSize (complexSize);
    accumulation.setSize (complexSize);
    overlap.resize ((std::size_t) blockSize);
    inputBuffer.resize ((std::size_t) blockSize);
    current = 0;
    inputFill = 0;
    ready = true;
    return true;
}

void SingleConvolver::process (const float* input, float* output, int length)
{
    juce::ScopedNoDenormals noDenormals;

    if (segmentCount == 0 || ! ready || length < 1)
        return;

    const auto bins = (std::size_t) complexSize;
    const auto half = (std::size_t) blockSize;
    int done = 0;

    while (done < length)
    {
        const int chunk = std::min (length - done, blockSize - inputFill);
        const int position = inputFill;
        const bool startsBlock = inputFill == 0;

        // Read the whole chunk before writing any output: input and output may be the same.
        std::memcpy (inputBuffer.data() + position, input + done, sizeof (float) * (std::size_t) chunk);

        std::memcpy (fftBuffer.data(), inputBuffer.data(), sizeof (float) * half);
        std::fill (fftBuffer.data() + half, fftBuffer.data() + 2 * half, 0.0f);

        auto& newest = *inputSpectra[(std::size_t) current];
        fft.forward (fftBuffer.data(), newest.re.data(), newest.im.data());

        if (startsBlock)
        {
            // The older blocks' part of this block's output, summed in partition order.
            for (int i = 1; i < segmentCount; ++i)
            {
                const auto& in = *inputSpectra[(std::size_t) ((current + i) % segmentCount)];
                const auto& ir = *responseSpectra[(std::size_t) i];
                olderProducts[(std::size_t) (i - 1)] = { ir.re.data(), ir.im.data(), in.re.data(), in.im.data() };
            }

            preMultiplied.re.clear();
            preMultiplied.im.clear();
            multiplyAccumulate (preMultiplied.re.data(), preMultiplied.im.data(),
                                olderProducts.data(), olderProducts.size(), bins);
        }

        std::memcpy (accumulation.re.data(), preMultiplied.re.data(), sizeof (float) * bins);
        std::memcpy (accumulation.im.data(), preMultiplied.im.data(), sizeof (float) * bins);

        const auto& first = *responseSpectra[0];
        const SpectrumProduct newestProduct { newest.re.data(), newest.im.data(), first.re.data(), first.im.data() };
        multiplyAccumulate (accumulation.re.data(), accumulation.im.data(), &newestProduct, 1, bins);

        fft.inverse (fftBuffer.data(), accumulation.re.data(), accumulation.im.data());

        const float* result = fftBuffer.data() + position;
        const float* tail = overlap.data() + position;
        float* out = output + done;

        for (int i = 0; i < chunk; ++i)
            out[i] = result[i] + tail[i];

        inputFill += chunk;
        done += chunk;

        if (inputFill == blockSize)
        {
            inputBuffer.clear();
            inputFill = 0;
            std::memcpy (overlap.data(), fftBuffer.data() + half, sizeof (float) * half);
            current = current > 0 ? current - 1 : segmentCount - 1;
        }
    }
}
} // namespace marlo
