#include "dsp/RealFft.h"

#include <cmath>

namespace marlo
{
namespace details
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

bool isPowerOfTwo (unsigned n) noexcept { return n != 0 && (n & (n - 1)) == 0; }

/** The radix-4 butterfly of four complex points (y0 = a0 + a1 + a2 + a3, y1 = a0 - i a1 - a2 + i a3,
    y2 = a0 - a1 + a2 - a3, y3 = a0 + i a1 - a2 - i a3), before any twiddle. */
struct Butterfly
{
    Butterfly (const double* a0, const double* a1, const double* a2, const double* a3) noexcept
    {
        const double t0r = a0[0] + a2[0], t0i = a0[1] + a2[1];
        const double t1r = a0[0] - a2[0], t1i = a0[1] - a2[1];
        const double t2r = a1[0] + a3[0], t2i = a1[1] + a3[1];
        const double t3r = a1[1] - a3[1], t3i = a3[0] - a1[0]; // (a1 - a3) * -i

        y0r = t0r + t2r; y0i = t0i + t2i;
        y2r = t0r - t2r; y2i = t0i - t2i;
        y1r = t1r + t3r; y1i = t1i + t3i;
        y3r = t1r - t3r; y3i = t1i - t3i;
    }

    double y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
};
} // namespace

void OouraFFT::init (unsigned newSize)
{
    if (newSize == size)
        return;

    // Sizes that are not powers of two (or below 2) are refused: the transform stays empty and
    // forward() and inverse() write nothing.
    if (newSize < 2 || ! isPowerOfTwo (newSize))
    {
        size = 0;
        bitReversal.clear();
        table.clear();
        work.clear();
        splitOffset = 0;
        return;
    }

    size = newSize;
    const std::size_t m = size / 2; // points of the complex transform

    // Twiddles of the radix-4 passes: for the pass of span L, the triplets W^k, W^2k, W^3k
    // (W = e^(-2 pi i / L)) for k = 1 .. L/4 - 1; k = 0 needs none.
    table.clear();
    for (std::size_t span = m; span >= 4; span /= 4)
    {
        const std::size_t quarter = span / 4;

        for (std::size_t k = 1; k < quarter; ++k)
        {
            for (std::size_t r = 1; r <= 3; ++r)
            {
                const double angle = twoPi * (double) (r * k) / (double) span;
                table.push_back (std::cos (angle));
                table.push_back (-std::sin (angle));
            }
        }
    }

    // Twiddles of the split into the real spectrum: e^(-2 pi i k / size) for k = 0 .. size/4.
    splitOffset = table.size();
    for (std::size_t k = 0; k <= m / 2; ++k)
    {
        const double angle = twoPi * (double) k / (double) size;
        table.push_back (std::cos (angle));
        table.push_back (-std::sin (angle));
    }

    // The passes leave the complex spectrum in bit-reversed order; keep the pairs to swap.
    bitReversal.clear();
    int bits = 0;
    while (((std::size_t) 1 << bits) < m)
        ++bits;

    for (std::size_t i = 0; i < m; ++i)
    {
        std::size_t r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1u) << (bits - 1 - b);

        if (i < r)
        {
            bitReversal.push_back ((int) i);
            bitReversal.push_back ((int) r);
        }
    }

    work.assign (size, 0.0);
}

void OouraFFT::complexForward (double* d) const noexcept
{
    const std::size_t m = size / 2;
    const double* tw = table.data();
    std::size_t span = m;

    for (; span >= 4; span /= 4)
    {
        const std::size_t quarter = span / 4;

        for (std::size_t group = 0; group < m; group += span)
        {
            double* p0 = d + 2 * group;
            double* p1 = p0 + 2 * quarter;
            double* p2 = p1 + 2 * quarter;
            double* p3 = p2 + 2 * quarter;

            // k = 0: no twiddles. The even output y2 goes to the second quarter, y1 to the third.
            {
                const Butterfly y (p0, p1, p2, p3);
                p0[0] = y.y0r; p0[1] = y.y0i;
                p1[0] = y.y2r; p1[1] = y.y2i;
                p2[0] = y.y1r; p2[1] = y.y1i;
                p3[0] = y.y3r; p3[1] = y.y3i;
            }

            const double* w = tw;

            for (std::size_t k = 1; k < quarter; ++k, w += 6)
            {
                double* a0 = p0 + 2 * k;
                double* a1 = p1 + 2 * k;
                double* a2 = p2 + 2 * k;
                double* a3 = p3 + 2 * k;
                const Butterfly y (a0, a1, a2, a3);

                a0[0] = y.y0r;
                a0[1] = y.y0i;
                a1[0] = y.y2r * w[2] - y.y2i * w[3];
                a1[1] = y.y2r * w[3] + y.y2i * w[2];
                a2[0] = y.y1r * w[0] - y.y1i * w[1];
                a2[1] = y.y1r * w[1] + y.y1i * w[0];
                a3[0] = y.y3r * w[4] - y.y3i * w[5];
                a3[1] = y.y3r * w[5] + y.y3i * w[4];
            }
        }

        if (quarter > 1)
            tw += 6 * (quarter - 1);
    }

    if (span == 2)
    {
        for (std::size_t i = 0; i < 2 * m; i += 4)
        {
            const double ar = d[i], ai = d[i + 1];
            const double br = d[i + 2], bi = d[i + 3];
            d[i] = ar + br;
            d[i + 1] = ai + bi;
            d[i + 2] = ar - br;
            d[i + 3] = ai - bi;
        }
    }

    const int* pairs = bitReversal.data();
    const std::size_t numPairs = bitReversal.size() / 2;

    for (std::size_t p = 0; p < numPairs; ++p)
    {
        double* a = d + 2 * pairs[2 * p];
        double* b = d + 2 * pairs[2 * p + 1];
        const double r = a[0], i = a[1];
        a[0] = b[0];
        a[1] = b[1];
        b[0] = r;
        b[1] = i;
    }
}

void OouraFFT::forward (const float* input, float* re, float* im)
{
    if (size == 0)
        return;

    const std::size_t m = size / 2;
    double* z = work.data();

    // Pairs of samples become the complex points (x[2j], x[2j + 1]).
    for (std::size_t j = 0; j < size; ++j)
        z[j] = (double) input[j];

    complexForward (z);

    re[0] = (float) (z[0] + z[1]);
    im[0] = 0.0f;
    re[m] = (float) (z[0] - z[1]);
    im[m] = 0.0f;

    const double* w = table.data() + splitOffset;

    // Even-sample spectrum E and odd-sample spectrum O from Z[k] and Z[m - k]; then
    // X[k] = E + w O and X[m - k] = conj (E - w O).
    for (std::size_t k = 1; k <= m / 2; ++k)
    {
        const std::size_t j = m - k;
        const double zkr = z[2 * k], zki = z[2 * k + 1];
        const double zjr = z[2 * j], zji = z[2 * j + 1];

        const double er = 0.5 * (zkr + zjr), ei = 0.5 * (zki - zji);
        const double orr = 0.5 * (zki + zji), oi = -0.5 * (zkr - zjr);

        const double wr = w[2 * k], wi = w[2 * k + 1];
        const double pr = wr * orr - wi * oi;
        const double pi = wr * oi + wi * orr;

        re[k] = (float) (er + pr);
        im[k] = (float) (ei + pi);

        if (j != k)
        {
            re[j] = (float) (er - pr);
            im[j] = (float) (pi - ei);
        }
    }
}

void OouraFFT::inverse (float* output, const float* re, const float* im)
{
    if (size == 0)
        return;

    const std::size_t m = size / 2;
    double* z = work.data();
    const double* w = table.data() + splitOffset;

    // Rebuild 2 Z from the half-spectrum and store its conjugate, so that the forward complex
    // transform computes the (conjugated) inverse.
    {
        const double x0 = (double) re[0], xm = (double) re[m];
        z[0] = x0 + xm;
        z[1] = -(x0 - xm);
    }

    for (std::size_t k = 1; k <= m / 2; ++k)
    {
        const std::size_t j = m - k;
        const double xkr = (double) re[k], xki = (double) im[k];
        const double xjr = (double) re[j], xji = (double) im[j];

        const double er = xkr + xjr, ei = xki - xji;      // 2E
        const double dr = xkr - xjr, di = xki + xji;      // X[k] - conj X[m - k]
        const double wr = w[2 * k], wi = -w[2 * k + 1];   // conj (w)
        const double orr = dr * wr - di * wi;             // 2O
        const double oi = dr * wi + di * wr;

        // 2 Z[k] = 2E + i 2O; 2 Z[m - k] = conj (2E - i 2O).
        z[2 * k] = er - oi;
        z[2 * k + 1] = -(ei + orr);

        if (j != k)
        {
            z[2 * j] = er + oi;
            z[2 * j + 1] = ei - orr;
        }
    }

    complexForward (z);

    const double scale = 1.0 / (double) size;

    for (std::size_t j = 0; j < m; ++j)
    {
        output[2 * j] = (float) (z[2 * j] * scale);
        output[2 * j + 1] = (float) (-z[2 * j + 1] * scale);
    }
}
} // namespace details

RealFft::RealFft() : impl (std::make_unique<details::OouraFFT>()) {}
RealFft::~RealFft() = default;
} // namespace marlo
