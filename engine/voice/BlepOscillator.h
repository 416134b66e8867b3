#pragma once

#include "dsp/ControlBlock.h"

#include <cstdint>

namespace marlo
{
/**
    The oscillators' band-limited impulse: 256 rows of 16 taps, row r placing the impulse r / 256
    of a sample earlier than row 0 (tap 8 is "now"). Tap k of row r, with t = k - 8 + r / 256:
    0.86 sinc (0.86 t) w (t), w a four-term cosine window 17 samples wide, rounded to 7 decimals.

    Beside the impulse rows the table keeps, for the ends of the saw's ramp, each row's running
    sum less the unit step at tap 8 (the correction that turns a hard corner into a band-limited
    one), and that correction's sum: how much of a sample's slope a ramp that ends r / 256 of a
    sample in the past still contributes (0.5 - r / 256, the ring's slopes sitting half a sample
    after their taps). All are built once at static initialisation.
*/
struct EdgeTable
{
    static constexpr int numRows = 256;
    static constexpr int numTaps = 16;

    EdgeTable();

    static const EdgeTable& get() noexcept;

    alignas (16) float impulse[numRows][numTaps];
    alignas (16) float cornerResidual[numRows][numTaps];
    float rampShare[numRows];
};

/**
    The voice's band-limited oscillator: a saw with a shape control (it falls over the first
    `width` of each period and holds for the rest), a square, a pulse of variable width, and a
    square sub-oscillator one, two or three octaves down, all built from band-limited edges
    written into a 256-sample ring and integrated by a slightly leaky integrator.

    What the voice calls, once per 16-sample voice block, in this order:
    1. setPitch (semitones): the oscillator pitch, 69 being 440 Hz (the voice clamps it to
       12..127). Skipped when it equals the last pitch; the position within the cycle is kept.
    2. setWidth (w): the saw's shape for the saw, 0.5 for the square, 0.5 down to 0.05 for the
       pulse; clamped to 0.01..1. A pulse width change takes effect at the next edge.
    3. renderSaw (out) or renderSquare (out): 16 samples. Every rising edge also counts towards
       the sub-oscillator.
    4. setSubDivider (d): 4, 2 or 1 for one, two or three octaves down, 0 for off; the divider is
       used by the edges of the next block.
    5. renderSub (out): the 16 sub-oscillator samples that belong to the block just rendered.
    setRate (oversampled voice rate) when the engine's rate changes: the integrators are cleared
    and the next setPitch is always applied. The phase, the rings and the sub-oscillator state run
    on across notes.

    A new oscillator, and one whose rate has just been set, has never run: its first render
    starts it as if it had been running for ever at the present pitch and shape, its integrators
    at their settled level just before a rising edge and that edge at the first sample. So the
    first note on a voice sounds at once and without a low thump, like every later one. The
    sub-oscillator starts the same way at the first edge that it counts after that.

    Periods are 16.16 fixed-point samples held in 32 bits; odd rates cannot hang or overflow it:
    the period stays within 1/8 sample..INT32_MAX and both of its parts at least 1/16 sample
    long. Audio-thread safe: no allocation, no locks, no division per sample.
*/
class BlepOscillator
{
public:
    static constexpr int blockSize = controlBlockSize;

    BlepOscillator() noexcept;

    void setRate (float oversampledRate) noexcept;
    void setPitch (float semitones) noexcept;
    void setWidth (float width) noexcept;
    void setSubDivider (int divider) noexcept;

    void renderSaw (float* out) noexcept;
    void renderSquare (float* out) noexcept;
    void renderSub (float* out) noexcept;

    /**
        A render in steps, for an owner that runs many oscillators together: beginSaw or
        beginSquare places the block's edges and slopes in the rings; finish settles what the
        running ramp has fallen in a block without edges (finishFall) and runs the integrators
        over the block into out and, unless subOut is null, the sub-oscillator into subOut
        (integrate; renderSub then keeps the last block it had). renderSaw is beginSaw, then
        finishFall and integrate into the oscillator's own sub block; renderSquare the same with
        beginSquare. finishAll takes the second step for many oscillators at once, side by side
        in vector lanes, with the floats of each one's own finishFall and integrate.
    */
    void beginSaw() noexcept;
    void beginSquare() noexcept;
    void finishFall() noexcept;
    void integrate (float* out, float* subOut) noexcept;

    static void finishAll (BlepOscillator* const* oscillators, float* const* outs, float* const* subOuts, int count) noexcept;

    /** finishAll one oscillator after another: the plain reference. */
    static void finishAllReference (BlepOscillator* const* oscillators, float* const* outs, float* const* subOuts,
                                    int count) noexcept;

    /** renderSaw and renderSquare sample by sample, with the edges, slopes and integrators of each
        sample in one loop: the plain reference of the steps above. */
    void renderSawReference (float* out) noexcept;
    void renderSquareReference (float* out) noexcept;

    /** False until the first render after construction or setRate. */
    bool isRunning() const noexcept { return running; }

    /** The period and the ramp end (the saw's fall, the pulse's high part), 16.16 samples. */
    int32_t getPeriod() const noexcept { return period; }
    int32_t getRampEnd() const noexcept { return rampEnd; }

private:
    void updateShape() noexcept;
    void sawEvents (uint8_t at, int n) noexcept;
    void wrapSquare (uint8_t at, int n) noexcept;
    void countSubEdge (const float* row, uint8_t at, int n) noexcept;
    void startSettled (bool saw) noexcept;
    void integrateSample (float* out, int n) noexcept;
    bool integratesInLanes() const noexcept { return subRestartAt < 0; }

    struct Lanes;

    const marlo::EdgeTable& edges; // qualified: the framework has a class of this name too

    alignas (16) float ring[256] {};
    alignas (16) float subRing[256] {};
    float subBlock[blockSize] {};
    uint8_t position = 0; // moves a whole block (16 cells) per block

    float slope = 0.0f;
    float slopeValue = 0.0f;
    float remainingFall = 0.0f; ///< what the running ramp still has to fall by the ramp end
    float width = 0.5f;

    float subIntegrator = 0.0f;
    int subCounter = 0;
    int subDivider = 4;
    bool subHigh = false;

    double rate = 44100.0;
    double rateTimesPeriodScale = 0.0;
    float leak = 0.998f;
    float integrator = 0.0f;

    int32_t period = 8192;
    int32_t rampEnd = 4096;
    int32_t segmentLength = 4096;
    uint32_t phase = 0;
    double previousPeriod = 8192.0;
    float lastPitch = 1000.0f;
    bool rampEnded = false;
    bool running = false;
    bool subStarted = true;

    // Left by begin for the steps after it.
    bool fallPending = false; ///< a block without edges: the ramp's fall is taken off in finishFall
    bool floorAfterBlock = false; ///< a saw: the integrator's floor applies after the block
    int subRestartAt = -1; ///< the sample at which the sub-oscillator starts settled, or -1
    float subRestartLevel = 0.0f;

    int32_t shapePeriod = -1; ///< the period and width that rampEnd and slopeValue were worked out for
    float shapeWidth = -1.0f;
};
} // namespace marlo
