#include "voice/LadderFilterBank.h"
#include "voice/LadderStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/Simd.h"

namespace marlo
{
namespace
{
constexpr int maxVectors = 4; // vectors of four filters run interleaved

alignas (16) const float silentRow[LadderFilterBank::blockSize * 8] {};

#if BRELIX_SIMD_SSE2

struct VectorLimiter
{
    __m128 a, b, c, d, upperCurve, lowerCurve, upperCeiling, lowerFloor;

    explicit VectorLimiter (const LadderLimiter& l) noexcept
        : a (_mm_set1_ps (l.a)), b (_mm_set1_ps (l.b)), c (_mm_set1_ps (l.c)), d (_mm_set1_ps (l.d)),
          upperCurve (_mm_set1_ps (l.upperCurve)), lowerCurve (_mm_set1_ps (l.lowerCurve)),
          upperCeiling (_mm_set1_ps (l.upperCeiling)), lowerFloor (_mm_set1_ps (l.lowerFloor))
    {
    }

    static __m128 select (__m128 mask, __m128 yes, __m128 no) noexcept
    {
        return _mm_or_ps (_mm_and_ps (mask, yes), _mm_andnot_ps (mask, no));
    }

    __m128 operator() (__m128 x) const noexcept
    {
        const __m128 above = _mm_cmpgt_ps (x, a);
        const __m128 below = _mm_cmplt_ps (x, c);

        // Most samples lie between the knees: then the value passes, and the branch is cheap.
        if (_mm_movemask_ps (_mm_or_ps (above, below)) == 0)
            return x;

        const __m128 du = _mm_sub_ps (x, a);
        const __m128 upper = select (_mm_cmplt_ps (x, b), _mm_sub_ps (x, _mm_mul_ps (_mm_mul_ps (du, du), upperCurve)), upperCeiling);
        const __m128 dl = _mm_sub_ps (x, c);
        const __m128 lower = select (_mm_cmpge_ps (x, d), _mm_sub_ps (x, _mm_mul_ps (_mm_mul_ps (dl, dl), lowerCurve)), lowerFloor);
        return select (above, upper, select (below, lower, x));
    }
};

struct Lanes
{
    __m128 y1, y2, y3, y4, k, g, kTarget, gTarget;
    const float* in[4];
    float* out[4];
};

inline void transpose (__m128& a, __m128& b, __m128& c, __m128& d) noexcept
{
    _MM_TRANSPOSE4_PS (a, b, c, d);
}

/** One sample of one vector of four filters, in the order of LadderFilter::process. */
inline __m128 step (Lanes& l, __m128 x, __m128 alpha, const VectorLimiter& limitFeedback,
                    const VectorLimiter& limitStage) noexcept
{
    const __m128 half = _mm_set1_ps (0.5f);
    const __m128 fifth = _mm_set1_ps (0.2f);

    l.k = _mm_add_ps (l.k, _mm_mul_ps (_mm_sub_ps (l.kTarget, l.k), alpha));
    l.g = _mm_add_ps (l.g, _mm_mul_ps (_mm_sub_ps (l.gTarget, l.g), alpha));
    const __m128 halfG = _mm_mul_ps (half, l.g);

    const __m128 u = _mm_sub_ps (x, _mm_mul_ps (l.k, l.y4));
    const __m128 v = limitFeedback (u);

    __m128 z = _mm_add_ps (l.y1, _mm_mul_ps (l.g, _mm_sub_ps (_mm_add_ps (_mm_mul_ps (fifth, v), u), l.y1)));
    z = limitStage (z);
    l.y1 = _mm_sub_ps (z, _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (halfG, z), z), z));

    l.y2 = _mm_add_ps (l.y2, _mm_mul_ps (l.g, _mm_sub_ps (l.y1, l.y2)));
    l.y2 = _mm_sub_ps (l.y2, _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (halfG, l.y2), l.y2), l.y2));
    l.y3 = _mm_add_ps (l.y3, _mm_mul_ps (l.g, _mm_sub_ps (l.y2, l.y3)));
    l.y3 = _mm_sub_ps (l.y3, _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (halfG, l.y3), l.y3), l.y3));
    l.y4 = _mm_add_ps (l.y4, _mm_mul_ps (l.g, _mm_sub_ps (l.y3, l.y4)));
    l.y4 = _mm_sub_ps (l.y4, _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (halfG, l.y4), l.y4), l.y4));
    return l.y4;
}

/** Runs numVectors (1 to 4) vectors of four filters over n samples, interleaved. */
template <int numVectors>
void run (Lanes* lanes, int n, float alpha) noexcept
{
    const VectorLimiter limitFeedback (LadderStage::feedbackLimiter), limitStage (LadderStage::stageLimiter);
    const __m128 a = _mm_set1_ps (alpha);

    for (int t = 0; t < n; t += 4)
    {
        __m128 x[numVectors][4];
        for (int v = 0; v < numVectors; ++v)
        {
            for (int lane = 0; lane < 4; ++lane)
                x[v][lane] = _mm_load_ps (lanes[v].in[lane] + t);
            transpose (x[v][0], x[v][1], x[v][2], x[v][3]);
        }

        for (int s = 0; s < 4; ++s)
            for (int v = 0; v < numVectors; ++v)
                x[v][s] = step (lanes[v], x[v][s], a, limitFeedback, limitStage);

        for (int v = 0; v < numVectors; ++v)
        {
            transpose (x[v][0], x[v][1], x[v][2], x[v][3]);
            for (int lane = 0; lane < 4; ++lane)
                _mm_store_ps (lanes[v].out[lane] + t, x[v][lane]);
        }
    }
}

#endif
} // namespace

LadderFilterBank::LadderFilterBank() noexcept
{
    setRate (44100.0f);
}

void LadderFilterBank::setRate (float voiceRate) noexcept
{
    const double rate = (voiceRate > 0.0f && std::isfinite (voiceRate)) ? (double) voiceRate : 44100.0;

    factor = LadderStage::oversamplingFor (rate);
    smoothing = LadderStage::smoothingFor (rate * factor);

    for (int v = 0; v < maxVoices; ++v)
    {
        resamplers[v].setFactor (factor);
        clear (v);
    }
}

void LadderFilterBank::settle (int voice, float feedbackTarget_, float stageTarget_) noexcept
{
    if (voice < 0 || voice >= maxVoices)
        return;

    feedback[voice] = feedbackTarget_;
    stage[voice] = stageTarget_;
}

void LadderFilterBank::clear (int v) noexcept
{
    y1[v] = y2[v] = y3[v] = y4[v] = 0.0f;
    resamplers[v].reset();
}

float LadderFilterBank::getStage (int voice, int which) const noexcept
{
    if (voice < 0 || voice >= maxVoices)
        return 0.0f;

    switch (which)
    {
        case 1: return y1[voice];
        case 2: return y2[voice];
        case 3: return y3[voice];
        default: return y4[voice];
    }
}

void LadderFilterBank::process (int count, const int* voices, float* const* blocks, const float* feedbackTargets,
                                const float* stageTargets) noexcept
{
    count = std::clamp (count, 0, maxVoices);
    const int n = blockSize * factor;

    for (int i = 0; i < count; ++i)
    {
        if (factor == 1)
            std::memcpy (work[i], blocks[i], sizeof (float) * blockSize);
        else
            resamplers[voices[i]].upsample (blocks[i], work[i], n);
    }

#if BRELIX_SIMD_SSE2
    for (int first = 0; first < count; first += 4 * maxVectors)
    {
        Lanes lanes[maxVectors];
        const int numVectors = std::min (maxVectors, (count - first + 3) / 4);

        for (int vec = 0; vec < numVectors; ++vec)
        {
            alignas (16) float s[8][4] {};
            for (int lane = 0; lane < 4; ++lane)
            {
                const int i = first + vec * 4 + lane;
                if (i < count)
                {
                    const int v = voices[i];
                    s[0][lane] = y1[v];
                    s[1][lane] = y2[v];
                    s[2][lane] = y3[v];
                    s[3][lane] = y4[v];
                    s[4][lane] = feedback[v];
                    s[5][lane] = stage[v];
                    s[6][lane] = feedbackTargets[i];
                    s[7][lane] = stageTargets[i];
                    lanes[vec].in[lane] = work[i];
                    lanes[vec].out[lane] = work[i];
                }
                else
                {
                    lanes[vec].in[lane] = silentRow;
                    lanes[vec].out[lane] = discarded;
                }
            }

            auto& l = lanes[vec];
            l.y1 = _mm_load_ps (s[0]);
            l.y2 = _mm_load_ps (s[1]);
            l.y3 = _mm_load_ps (s[2]);
            l.y4 = _mm_load_ps (s[3]);
            l.k = _mm_load_ps (s[4]);
            l.g = _mm_load_ps (s[5]);
            l.kTarget = _mm_load_ps (s[6]);
            l.gTarget = _mm_load_ps (s[7]);
        }

        switch (numVectors)
        {
            case 4: run<4> (lanes, n, smoothing); break;
            case 3: run<3> (lanes, n, smoothing); break;
            case 2: run<2> (lanes, n, smoothing); break;
            default: run<1> (lanes, n, smoothing); break;
        }

        for (int vec = 0; vec < numVectors; ++vec)
        {
            alignas (16) float s[6][4];
            const auto& l = lanes[vec];
            _mm_store_ps (s[0], l.y1);
            _mm_store_ps (s[1], l.y2);
            _mm_store_ps (s[2], l.y3);
            _mm_store_ps (s[3], l.y4);
            _mm_store_ps (s[4], l.k);
            _mm_store_ps (s[5], l.g);

            for (int lane = 0; lane < 4; ++lane)
            {
                const int i = first + vec * 4 + lane;
                if (i >= count)
                    break;

                const int v = voices[i];
                y1[v] = s[0][lane];
                y2[v] = s[1][lane];
                y3[v] = s[2][lane];
                y4[v] = s[3][lane];
                feedback[v] = s[4][lane];
                stage[v] = s[5][lane];
            }
        }
    }
#else
    for (int i = 0; i < count; ++i)
    {
        const int v = voices[i];
        LadderStage::State state { y1[v], y2[v], y3[v], y4[v], feedback[v], stage[v] };
        float* x = work[i];

        for (int t = 0; t < n; ++t)
            x[t] = LadderStage::tick (state, x[t], feedbackTargets[i], stageTargets[i], smoothing);

        y1[v] = state.a1;
        y2[v] = state.a2;
        y3[v] = state.a3;
        y4[v] = state.a4;
        feedback[v] = state.k;
        stage[v] = state.g;
    }
#endif

    for (int i = 0; i < count; ++i)
    {
        const int v = voices[i];
        if (factor == 1)
            std::memcpy (blocks[i], work[i], sizeof (float) * blockSize);
        else
            resamplers[v].downsample (work[i], blocks[i], n);

        // Should a non-finite sample get in, the voice's filter starts again from silence.
        if (! std::isfinite (y1[v] + y2[v] + y3[v] + y4[v]))
        {
            clear (v);
            std::fill (blocks[i], blocks[i] + blockSize, 0.0f);
        }
    }
}
} // namespace marlo
