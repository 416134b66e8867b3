// The in-house real FFT against FFTW's single-precision real transform, one thread each. Ours
// includes its float <-> double conversions and writes split real/imaginary halves; FFTW writes
// its own interleaved half-spectrum. Ours runs its AVX kernels where the processor has them; the
// Sse2 variants force the SSE2 kernels, and Scalar is the plain reference transform.

#include "engine/dsp/RealFft.h"
#include "engine/dsp/Simd.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#if BRELIX_HAVE_FFTW
 #include <fftw3.h>
#endif

namespace
{
// A fixed seed gives every transform and every run the same input at each size, with values drawn
// uniformly from -1 to 1.
std::vector<float> randomInput (int n)
{
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

/** The FFT under test: ours (AVX where the processor has it, or SSE2 when told) or the scalar reference. */
template <typename Fft>
std::unique_ptr<Fft> makeFft (int n, bool allowAvx = true)
{
    // AVX is switched off only while this object is constructed and initialised, then allowed
    // again, so no later benchmark in the run inherits the SSE2 setting.
    marlo::simd::allowAvx (allowAvx);
    auto fft = std::make_unique<Fft>();
    fft->init ((unsigned) n);
    marlo::simd::allowAvx (true);
    return fft;
}

template <typename Fft, bool avx>
void forwardOf (benchmark::State& state)
{
    const int n = (int) state.range (0);
    auto x = randomInput (n);
    // A real transform of n samples has n/2 + 1 bins, so n = 256 needs 129 real and 129 imaginary
    // values.
    std::vector<float> re ((size_t) n / 2 + 1), im ((size_t) n / 2 + 1);
    auto fft = makeFft<Fft> (n, avx);

    for (auto _ : state)
    {
        fft->forward (x.data(), re.data(), im.data());
        // Nothing reads the outputs, so these two calls keep the compiler from discarding the
        // transform as dead work.
        benchmark::DoNotOptimize (re.data());
        benchmark::ClobberMemory();
    }
    // One item per iteration makes the reported items per second a count of whole transforms per
    // second.
    state.SetItemsProcessed (state.iterations());
}

template <typename Fft, bool avx>
void inverseOf (benchmark::State& state)
{
    const int n = (int) state.range (0);
    auto x = randomInput (n);
    std::vector<float> re ((size_t) n / 2 + 1), im ((size_t) n / 2 + 1);
    auto fft = makeFft<Fft> (n, avx);
    // The inverse needs a spectrum to start from. One untimed forward pass fills re and im, and
    // each timed inverse then writes its result over x.
    fft->forward (x.data(), re.data(), im.data());

    for (auto _ : state)
    {
        fft->inverse (x.data(), re.data(), im.data());
        benchmark::DoNotOptimize (x.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations());
}

void ourForwardSse2 (benchmark::State& state) { forwardOf<marlo::details::VectorFFT, false> (state); }
void ourInverseSse2 (benchmark::State& state) { inverseOf<marlo::details::VectorFFT, false> (state); }
// The scalar reference keeps AVX allowed, since only the SSE2 variants switch it off.
void scalarForward (benchmark::State& state) { forwardOf<marlo::details::OouraFFT, true> (state); }
void scalarInverse (benchmark::State& state) { inverseOf<marlo::details::OouraFFT, true> (state); }

void ourForward (benchmark::State& state)
{
    const int n = (int) state.range (0);
    auto x = randomInput (n);
    std::vector<float> re ((size_t) n / 2 + 1), im ((size_t) n / 2 + 1);
    // RealFft is built directly here, not through makeFft, so it runs with whatever kernels the
    // processor allows.
    marlo::RealFft fft;
    fft.init ((unsigned) n);

    for (auto _ : state)
    {
        fft.forward (x.data(), re.data(), im.data());
        benchmark::DoNotOptimize (re.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations());
}

void ourInverse (benchmark::State& state)
{
    const int n = (int) state.range (0);
    auto x = randomInput (n);
    std::vector<float> re ((size_t) n / 2 + 1), im ((size_t) n / 2 + 1);
    marlo::RealFft fft;
    fft.init ((unsigned) n);
    fft.forward (x.data(), re.data(), im.data());

    for (auto _ : state)
    {
        fft.inverse (x.data(), re.data(), im.data());
        benchmark::DoNotOptimize (x.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations());
}

#if BRELIX_HAVE_FFTW
void fftwForward (benchmark::State& state)
{
    const int n = (int) state.range (0);
    float* in = fftwf_alloc_real ((size_t) n);
    fftwf_complex* out = fftwf_alloc_complex ((size_t) n / 2 + 1);
    // The input is copied in only after planning, because FFTW_MEASURE planning overwrites both
    // arrays while it tries candidate algorithms.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d (n, in, out, FFTW_MEASURE);
    const auto x = randomInput (n);
    std::copy (x.begin(), x.end(), in);

    for (auto _ : state)
    {
        fftwf_execute (plan);
        // FFTW keeps its output in its own interleaved half-spectrum layout. It is not converted
        // to split halves, so the comparison leaves out that step.
        benchmark::DoNotOptimize (out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations());

    fftwf_destroy_plan (plan);
    fftwf_free (in);
    fftwf_free (out);
}

void fftwInverse (benchmark::State& state)
{
    const int n = (int) state.range (0);
    float* out = fftwf_alloc_real ((size_t) n);
    fftwf_complex* in = fftwf_alloc_complex ((size_t) n / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_c2r_1d (n, in, out, FFTW_MEASURE);
    // Two random floats per complex bin: n = 256 has 129 bins, which takes 258 values, hence n +
    // 2.
    const auto x = randomInput (n + 2);
    for (int k = 0; k <= n / 2; ++k)
    {
        in[k][0] = x[(size_t) (2 * k)];
        in[k][1] = x[(size_t) (2 * k + 1)];
    }

    for (auto _ : state)
    {
        // The input is not refilled between iterations, so later runs may transform a changed
        // spectrum.
        fftwf_execute (plan); // c2r plans may overwrite their input; the timing is unaffected
        benchmark::DoNotOptimize (out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations());

    fftwf_destroy_plan (plan);
    fftwf_free (in);
    fftwf_free (out);
}
#endif
} // namespace

// A multiplier of 2 between 256 and 32768 runs eight sizes, each a power of two: 256, 512, up to
// 32768.
BENCHMARK (ourForward)->RangeMultiplier (2)->Range (256, 32768);
BENCHMARK (ourInverse)->RangeMultiplier (2)->Range (256, 32768);
BENCHMARK (ourForwardSse2)->RangeMultiplier (2)->Range (256, 32768);
BENCHMARK (ourInverseSse2)->RangeMultiplier (2)->Range (256, 32768);
BENCHMARK (scalarForward)->RangeMultiplier (2)->Range (256, 32768);
BENCHMARK (scalarInverse)->RangeMultiplier (2)->Range (256, 32768);
#if BRELIX_HAVE_FFTW
// The FFTW cases are registered only when the build has FFTW, matching the guarded functions
// above.
BENCHMARK (fftwForward)->RangeMultiplier (2)->Range (256, 32768);
BENCHMARK (fftwInverse)->RangeMultiplier (2)->Range (256, 32768);
#endif
