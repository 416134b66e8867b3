/*
 * Turns incoming keys into a stepped note pattern. handleMidi keeps the key sets and the
 * play-order list, and tells the engine whether to drop each message. advance() ticks the clock
 * and, on a due step, writes the previous step's note-offs and then the new note-ons into a
 * 256-slot ring that popEvent drains. The clock is either a 32-bit phase that steps on overflow or
 * a position in 96ths of a quarter note that follows its own tempo or the host's. patternIndex,
 * octaveIndex and currentDirection carry the walk from step to step; takeRestart resets them.
 */
#include "voice/Arpeggiator.h"

#include "voice/EngineParameterTable.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace marlo
{
namespace
{
constexpr std::uint8_t noteOffStatus = 0x80;
constexpr std::uint8_t noteOnStatus = 0x90;
constexpr std::uint8_t controllerStatus = 0xB0;
constexpr std::uint8_t sustainController = 64;
constexpr std::uint8_t allSoundOffController = 120;
constexpr std::uint8_t resetControllersController = 121;
constexpr std::uint8_t allNotesOffController = 123;

constexpr int upAndDown = 2;
constexpr int randomDirection = 3;
constexpr int chordOrder = 2;
constexpr int playOrder = 1;
constexpr int freeClock = 0;
constexpr int ownTempo = 1;
constexpr int hostTempo = 2;

// Bar-reset boundaries: 4, 8 or 16 quarter notes.
double barPulses (int reset) noexcept
{
    // Reset 1, 2 and 3 give 384, 768 and 1536 pulses; callers pass only a nonzero reset.
    return (double) ((4 * Arpeggiator::pulsesPerQuarter) << (reset - 1));
}
} // namespace

int Arpeggiator::NoteSet::count() const noexcept
{
    int total = 0;
    for (auto w : words)
        for (; w != 0; w &= w - 1)
            ++total;
    return total;
}

int Arpeggiator::NoteSet::nthLowest (int index) const noexcept
{
    for (int n = 0; n < 128; ++n)
        if (contains (n) && index-- == 0)
            return n;
    return -1;
}

Arpeggiator::Arpeggiator() noexcept
{
    std::fill (std::begin (velocities), std::end (velocities), (std::uint8_t) 64);

    // Applying the defaults through setParameter changes clock state, so tempo, free increment,
    // resync and free phase are set again afterwards.
    for (int i = 0; i < numParams; ++i)
        setParameter (i, EngineParameterTable::rows[EngineParameterTable::firstArpeggiatorIndex + i].defaultValue);

    updateTempo (120.0);
    updateFreeIncrement();
    resync = false;
    freePhase = 0;
}

//==================================================================================================
bool Arpeggiator::handleMidi (const std::uint8_t* data, int numBytes) noexcept
{
    if (data == nullptr || numBytes <= 0)
        return false;

    // A short message reads its missing data bytes as zero, and the channel nibble is ignored.
    std::uint8_t m[3] {};
    for (int i = 0; i < std::min (numBytes, 3); ++i)
        m[i] = data[i];

    const int type = m[0] & 0xF0;
    const int d1 = m[1] & 0x7F;
    const int d2 = m[2] & 0x7F;
    // Keys are tracked whether or not the arpeggiator is on; only the return value depends on
    // Active.
    const bool on = paramInt[active] != 0;

    if (type == noteOnStatus && d2 > 0)
    {
        noteOn (d1, d2);
        return on;
    }

    if (type == noteOffStatus || type == noteOnStatus)
    {
        noteOff (d1);
        return on;
    }

    if (type != controllerStatus)
        return false;

    switch (d1)
    {
        case sustainController:
            pedalDown = d2 != 0;
            if (! pedalDown)
                releasePedalHeldKeys();
            // Pedal-down is hidden from the engine only while Active is on; pedal-up always
            // reaches it.
            return pedalDown && on;

        case allSoundOffController:
        case allNotesOffController:
            // The keys go, sounding notes get their note-offs and a reset-controllers follows; the
            // message itself still reaches the engine.
            clearKeys();
            sendNoteOffs();
            write (controllerStatus, resetControllersController, 0);
            return false;

        case resetControllersController:
            pedalDown = false;
            releasePedalHeldKeys();
            return false;

        default:
            return false;
    }
}

void Arpeggiator::noteOn (int note, int velocity) noexcept
{
    // The first key after silence starts the pattern from its beginning, at the next tick. A
    // key that comes while the last step's note still sounds (lifting the hands between two
    // chords) runs on with the pattern and the clock.
    if (listLength == 0 && sounding.isEmpty())
    {
        // The maximum free phase overflows on the next tick for any increment, so the free clock
        // steps at once.
        restartPending = true;
        freePhase = 0xFFFFFFFFu;

        // While the host plays under host sync, the position belongs to the host and is not reset.
        if (! (hostPlaying && paramInt[sync] == hostTempo))
            position = nextStepTime = 0.0;
    }

    // Under hold, a key pressed after the whole chord was let go starts a new chord.
    if (paramInt[hold] != 0 && latched.count() >= listLength)
        clearKeys();

    // Removing the key first moves a key pressed again to the end of the play-order list instead
    // of listing it twice.
    removeKey (note);
    held.add (note);

    list[listLength] = (std::uint8_t) note;
    if (listLength < maxListLength)
        ++listLength;

    velocities[note] = (std::uint8_t) velocity;
    lastVelocity = velocity;
}

void Arpeggiator::noteOff (int note) noexcept
{
    // Only a key that is down can go up.
    if (! held.contains (note) || latched.contains (note))
        return;

    // With the pedal down, the key stays in held and in the list and keeps playing until the pedal
    // lifts.
    if (pedalDown)
        pedalHeld.add (note);
    else
        releaseKey (note);
}

void Arpeggiator::releaseKey (int note) noexcept
{
    pedalHeld.remove (note);

    if (paramInt[hold] != 0)
    {
        latched.add (note);
        return;
    }

    removeKey (note);
    if (listLength == 0)
        clearKeys();
}

void Arpeggiator::removeKey (int note) noexcept
{
    held.remove (note);
    pedalHeld.remove (note);
    latched.remove (note);

    int out = 0;
    // Compacts the list in place, keeping the order of the other keys and dropping every copy of
    // the note.
    for (int i = 0; i < listLength; ++i)
        if (list[i] != note)
            list[out++] = list[i];
    listLength = out;
}

void Arpeggiator::clearKeys() noexcept
{
    listLength = 0;
    held.clear();
    pedalHeld.clear();
    latched.clear();
}

void Arpeggiator::releasePedalHeldKeys() noexcept
{
    // The copy is walked because releaseKey changes pedalHeld; under Hold the released keys become
    // latched.
    const auto keys = pedalHeld;
    pedalHeld.clear();

    for (int n = 0; n < 128; ++n)
        if (keys.contains (n))
            releaseKey (n);
}

void Arpeggiator::releaseLatchedKeys() noexcept
{
    if (latched.isEmpty())
        return;

    const auto keys = latched;
    for (int n = 0; n < 128; ++n)
        if (keys.contains (n))
            removeKey (n);

    if (listLength == 0)
        clearKeys();
}

void Arpeggiator::sendNoteOffs() noexcept
{
    // A note leaves the sounding set only once its note-off is in the ring; one the ring
    // refuses is tried again at the next step.
    for (int n = 0; n < 128; ++n)
        if (sounding.contains (n) && write (noteOffStatus, (std::uint8_t) n, 0))
            sounding.remove (n);
}

void Arpeggiator::releaseWhenIdle() noexcept
{
    if (listLength == 0)
        sendNoteOffs();
}

bool Arpeggiator::write (std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept
{
    // The 8-bit indices wrap at 256 by themselves; one slot stays empty so that full and empty
    // differ, which leaves 255 events.
    if ((std::uint8_t) (writeIndex + 1) == readIndex)
        return false;

    ring[writeIndex] = { { status, data1, data2 } };
    ++writeIndex;
    return true;
}

bool Arpeggiator::popEvent (Event& e) noexcept
{
    if (readIndex == writeIndex)
        return false;

    e = ring[readIndex];
    ++readIndex;
    return true;
}

//==================================================================================================
void Arpeggiator::advance() noexcept
{
    bool bar = false;
    if (! tickClock (bar))
        return;

    // The last step's note-offs go first, so each note ends as the next step begins; they are sent
    // even when the arpeggiator is off or the list is empty.
    sendNoteOffs();

    if (listLength == 0 || paramInt[active] == 0)
        return;

    if (paramInt[order] == chordOrder)
        playChord (bar);
    else
        playNextNote (bar);
}

bool Arpeggiator::tickClock (bool& bar) noexcept
{
    bar = false;

    if (paramInt[sync] == freeClock)
    {
        // The unsigned phase overflows once per step, and a wrap shows as the new phase being
        // below the old one.
        const auto before = freePhase;
        freePhase += freeIncrement;
        return freePhase < before;
    }

    const double length = stepLength();

    // After a step-length or sample-rate change, the next step moves onto the step grid: with
    // length 96, 200 becomes 192, or 288 if the position is already past 192.
    if (resync)
    {
        nextStepTime -= std::fmod (nextStepTime, length);
        if (position > nextStepTime)
            nextStepTime += length;
        resync = false;
    }

    double d = position;
    position += pulsesPerTick;

    if (loopOn && paramInt[sync] == hostTempo && position >= loopEnd)
    {
        // Past the host loop end, the position, the previous position and the next step all move
        // back one loop length, so the pattern keeps its place in the loop.
        const double loopLength = loopEnd - loopStart;
        nextStepTime -= loopLength;
        position -= loopLength;
        d -= loopLength;
    }

    // A jump of the position, back or forward by more than a step, puts the next step on the
    // grid point at or before the position, so that it sounds once and now.
    if ((nextStepTime > d + length && nextStepTime != 0.0) || nextStepTime < d - length)
        nextStepTime = std::floor (d / length) * length;

    // A next step at 0, as set on restart, is exempt from the jump rule, so a position still in
    // pre-roll waits for 0. A step is due once the position before this tick has reached it.
    if (nextStepTime > d)
        return false;

    const double stepTime = nextStepTime;
    bar = stepTime == 0.0 || isBarStart (stepTime);

    nextStepTime = stepTime + length;

    // A step never jumps over a bar boundary.
    if (const int reset = paramInt[barReset]; reset != 0)
    {
        const double span = barPulses (reset);
        // With a step of 1152 pulses and reset 1 (384 pulses), a step at 0 puts the next one at
        // 384, not 1152.
        nextStepTime = std::min (nextStepTime, (std::floor (stepTime / span) + 1.0) * span);
    }

    // When one tick covers more than a step, the next step snaps to the grid at or before the
    // position, so at most one step sounds per tick.
    if (position >= nextStepTime)
        nextStepTime = std::floor (position / length) * length;

    return true;
}

bool Arpeggiator::isBarStart (double stepTime) const noexcept
{
    const int reset = paramInt[barReset];
    if (reset == 0)
        return false;

    // In 256ths of a quarter note, truncated.
    const double t = std::trunc (stepTime * 256.0 / pulsesPerQuarter);
    if (! (std::abs (t) < 4.0e18))
        return false;

    // Reset 1, 2 and 3 give masks 1023, 2047 and 4095, which match multiples of 1024, 2048 and
    // 4096 256ths: 4, 8 or 16 quarter notes.
    const auto mask = (std::int64_t) (512 << reset) - 1;
    return ((std::int64_t) t & mask) == 0;
}

bool Arpeggiator::takeRestart (bool bar) noexcept
{
    if (! (bar || restartPending))
        return false;

    restartPending = false;
    patternIndex = 0;
    octaveIndex = 0;
    currentDirection = startDirection (paramInt[direction]);
    return true;
}

void Arpeggiator::playNextNote (bool bar) noexcept
{
    const int length = listLength;
    const int top = paramInt[octaves];
    const int dir = paramInt[direction];
    int note;

    if (dir == randomDirection)
    {
        // The random choice ignores pitch order and indexes the play-order list; the state is
        // advanced by an odd multiply after each draw.
        patternIndex = (int) ((randomState >> 24) % (std::uint32_t) length);
        octaveIndex = (int) (((randomState * 33u) >> 24) % (std::uint32_t) (top + 1));
        randomState *= 1023u;
        note = list[patternIndex];
    }
    else
    {
        if (! takeRestart (bar))
        {
            int i = patternIndex + currentDirection;

            // Below the start, up and down turns upward at octave 0 and otherwise goes one octave
            // down from the last key. A plain downward walk wraps to the last key one octave
            // lower, going from octave 0 to the top.
            if (i < 0)
            {
                if (dir == upAndDown)
                {
                    if (octaveIndex == 0)
                    {
                        currentDirection = 1;
                        i = patternIndex + 1;
                    }
                    else
                    {
                        --octaveIndex;
                        i = length - 1;
                    }
                }
                else
                {
                    i = length - 1;
                    octaveIndex = octaveIndex == 0 ? top : octaveIndex - 1;
                }
            }
            else if (i >= length)
            {
                if (dir == upAndDown)
                {
                    if (octaveIndex < top)
                    {
                        ++octaveIndex;
                        i = 0;
                    }
                    else
                    {
                        currentDirection = -1;
                        i = patternIndex - 1;
                        if (i < 0)
                        {
                            i = 0;
                            octaveIndex = std::max (0, octaveIndex - 1);
                        }
                    }
                }
                else
                {
                    i = 0;
                    octaveIndex = octaveIndex >= top ? 0 : octaveIndex + 1;
                }
            }

            // Keys let go since the last step can leave the index past the shortened list:
            // patternIndex 5 with two keys turning down gives 4. Such an index falls back to 0.
            patternIndex = (i >= 0 && i < length) ? i : 0;
        }

        // Pitch order takes the patternIndex-th lowest held key; play order, or held having fewer
        // keys, uses the list.
        note = paramInt[order] == playOrder ? -1 : held.nthLowest (patternIndex);
        if (note < 0)
            note = list[patternIndex];
    }

    playKey (note);
}

void Arpeggiator::playChord (bool bar) noexcept
{
    const int top = paramInt[octaves];
    const int dir = paramInt[direction];

    if (dir == randomDirection)
    {
        octaveIndex = (int) ((randomState >> 24) % (std::uint32_t) (top + 1));
        randomState *= 31u;
    }
    else if (! takeRestart (bar))
    {
        octaveIndex += currentDirection;

        // Up and down bounces off the ends without repeating them: with top 2 the octaves run 0,
        // 1, 2, 1, 0, 1, and with top 0 they stay at 0.
        if (octaveIndex < 0)
        {
            if (dir == upAndDown)
            {
                currentDirection = -currentDirection;
                octaveIndex = std::min (1, top);
            }
            else
            {
                octaveIndex = top;
            }
        }
        else if (octaveIndex > top)
        {
            if (dir == upAndDown)
            {
                currentDirection = -currentDirection;
                octaveIndex = std::max (0, top - 1);
            }
            else
            {
                octaveIndex = 0;
            }
        }
    }

    for (int k = 0; k < listLength; ++k)
        playKey (list[k]);
}

void Arpeggiator::playKey (int key) noexcept
{
    // The key in the present octave, with its own or the last velocity; a note the ring
    // refuses is not sounding, so it needs no note-off.
    const int velocity = paramInt[velocityMode] != 0 ? velocities[key] : lastVelocity;
    const int n = foldNote (key + 12 * octaveIndex);

    if (write (noteOnStatus, (std::uint8_t) n, (std::uint8_t) velocity))
        sounding.add (n);
}

int Arpeggiator::foldNote (int n) noexcept
{
    // Notes above 127 fold into 116..127 with the same pitch class: 130 becomes 118, and the
    // highest possible, 127 plus three octaves, becomes 127.
    return n >= 128 ? 116 + (n - 128) % 12 : n;
}

//==================================================================================================
void Arpeggiator::setParameter (int index, float value) noexcept
{
    if (index < 0 || index >= numParams || ! std::isfinite (value))
        return;

    const auto& row = EngineParameterTable::rows[EngineParameterTable::firstArpeggiatorIndex + index];
    const float v = std::clamp (value, row.minimum, row.maximum);
    const int previousInt = paramInt[index];
    paramValue[index] = v;
    paramInt[index] = (int) v;

    switch (index)
    {
        case active:
            // Every write of 1, repeated or not, sends the all-notes-off. The maximum free phase
            // steps the free clock on the next tick, and the own-tempo clock restarts at 0.
            if (paramInt[active] == 1)
            {
                // The engine lets go of the notes it was playing itself.
                write (controllerStatus, allNotesOffController, 0);
                freePhase = 0xFFFFFFFFu;
                if (paramInt[sync] == ownTempo)
                    position = nextStepTime = 0.0;
            }
            break;

        case sync:
        case bpm:
            // Only the own clock takes its tempo from the bpm parameter; the other clocks take it
            // from setTempo.
            if (paramInt[sync] == ownTempo)
                updateTempo (paramValue[bpm]);
            break;

        case hold:
            if (paramInt[hold] == 0)
                releaseLatchedKeys();
            break;

        case direction:
            currentDirection = startDirection (paramInt[direction]);
            break;

        case step:
            // The bridge writes the step again on every change of any parameter: only a new
            // step length puts the next step on its grid, which would undo the bar alignment.
            if (paramInt[step] != previousInt)
                resync = true;
            break;

        case speed:
            updateFreeIncrement();
            break;

        default:
            break;
    }
}

void Arpeggiator::setTempo (double ppq, double bpmValue, bool playing) noexcept
{
    if (paramInt[sync] != ownTempo)
        updateTempo (bpmValue);

    hostPlaying = playing;

    if (playing && paramInt[sync] == hostTempo)
    {
        // Quarter notes become pulses: 2.5 becomes 240.
        const double p = ppq * pulsesPerQuarter;
        if (std::isfinite (p))
            position = p;
    }
}

void Arpeggiator::setLoopRange (double start, double end, bool looping) noexcept
{
    const double s = start * pulsesPerQuarter;
    const double e = end * pulsesPerQuarter;

    // The loop is dropped when either end is not finite, start is not below end, or their span
    // overflows.
    if (looping && std::isfinite (s) && std::isfinite (e) && s < e && std::isfinite (e - s))
    {
        loopStart = s;
        loopEnd = e;
        loopOn = true;
    }
    else
    {
        loopStart = loopEnd = 0.0;
        loopOn = false;
    }
}

void Arpeggiator::setSampleRate (float hostRate) noexcept
{
    if (! (hostRate >= 1.0f) || ! std::isfinite (hostRate))
        return;

    sampleRate = hostRate;
    // Asks tickClock to put the next step back on the step grid.
    resync = true;
    updateFreeIncrement();
    updateTempo (tempo); // the tick length depends on the rate too
}

void Arpeggiator::updateTempo (double newBpm) noexcept
{
    if (! (newBpm > 0.0) || ! std::isfinite (newBpm))
        newBpm = 120.0;

    // Gives the tick length in pulses at one tick per 16 samples: 120 bpm at 44100 Hz gives about
    // 0.0697, so a 96-pulse step takes about 1378 ticks, half a second.
    tempo = std::min (newBpm, 1.0e6);
    pulsesPerTick = tempo * 16.0 / 60.0 / sampleRate * pulsesPerQuarter;
}

void Arpeggiator::updateFreeIncrement() noexcept
{
    // Steps per second; at very low rates the clock steps at most once per tick.
    const double inc = (double) paramValue[speed] * 4294967296.0 / (sampleRate / 16.0);
    // At speed 1 and 44100 Hz there are 2756.25 ticks per second and the increment is about 1.56
    // million, one overflow per second.
    freeIncrement = (std::uint32_t) std::clamp (inc, 1.0, 4294967295.0);
}
} // namespace marlo
