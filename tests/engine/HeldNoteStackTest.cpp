/*
 * Drives HeldNoteStack through push and remove sequences, then checks lowest(), highest(), last()
 * and size(). The table-driven test covers empty stacks, re-pressed keys, releases in the middle
 * or at the end, releases of keys not held, and note values at or above 128. The second test holds
 * all 128 notes, where the tracked count stops at maxCounted while lowest and highest still see
 * every key.
 */
#include "engine/voice/HeldNoteStack.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace marlo;

namespace
{
struct Step
{
    char action; ///< '+' push, '-' remove
    int note;
};

// Each case gives a name, the steps to replay, and the expected lowest, highest, last and size;
// the note queries expect −1 when nothing is held.
struct StackCase
{
    const char* name;
    std::initializer_list<Step> steps;
    int lowest, highest, last, size;
};

// For example, pushing 60, 64, 60 leaves two keys with 60 last, and pushing 0x80 + 5 (133) must
// read back as note 5.
const StackCase stackCases[] = {
    { "empty", {}, -1, -1, -1, 0 },
    { "one key", { { '+', 60 } }, 60, 60, 60, 1 },
    { "chord in any order", { { '+', 64 }, { '+', 60 }, { '+', 67 } }, 60, 67, 67, 3 },
    { "pressing a held key again moves it last", { { '+', 60 }, { '+', 64 }, { '+', 60 } }, 60, 64, 60, 2 },
    { "release closes the gap", { { '+', 60 }, { '+', 64 }, { '+', 67 }, { '-', 64 } }, 60, 67, 67, 2 },
    { "release of the last key", { { '+', 60 }, { '+', 64 }, { '-', 64 } }, 60, 60, 60, 1 },
    { "release of a key not held", { { '+', 60 }, { '-', 61 } }, 60, 60, 60, 1 },
    { "everything released", { { '+', 60 }, { '+', 72 }, { '-', 72 }, { '-', 60 } }, -1, -1, -1, 0 },
    { "both set words", { { '+', 3 }, { '+', 127 }, { '+', 64 }, { '+', 63 } }, 3, 127, 63, 4 },
    { "data bytes are masked", { { '+', 0x80 + 5 } }, 5, 5, 5, 1 },
};
} // namespace

TEST (HeldNoteStack, AnswersLowestHighestAndLast)
{
    for (const auto& c : stackCases)
    {
        HeldNoteStack stack;
        for (const auto& step : c.steps)
        {
            if (step.action == '+')
                stack.push (step.note);
            else
                stack.remove (step.note);
        }

        EXPECT_EQ (stack.lowest(), c.lowest) << c.name;
        EXPECT_EQ (stack.highest(), c.highest) << c.name;
        EXPECT_EQ (stack.last(), c.last) << c.name;
        EXPECT_EQ (stack.size(), c.size) << c.name;
    }
}

TEST (HeldNoteStack, AllKeysDownStayWithinTheListAndReleaseCleanly)
{
    HeldNoteStack stack;
    for (int note = 0; note < 128; ++note)
        stack.push (note);

    // The 128th key is in the set but not counted by the list.
    EXPECT_EQ (stack.size(), HeldNoteStack::maxCounted);
    EXPECT_EQ (stack.lowest(), 0);
    EXPECT_EQ (stack.highest(), 127);
    // last() reports 126 rather than 127, because the final push found the list already at
    // maxCounted.
    EXPECT_EQ (stack.last(), 126);

    // The test expects remove(127) to return maxCounted, and removing 127 lets highest() fall to
    // 126.
    EXPECT_EQ (stack.remove (127), HeldNoteStack::maxCounted);
    EXPECT_EQ (stack.highest(), 126);

    // Pressing keys again and again at the full list never grows it.
    for (int round = 0; round < 3; ++round)
        for (int note = 127; note >= 0; --note)
            stack.push (note);
    EXPECT_EQ (stack.size(), HeldNoteStack::maxCounted);

    for (int note = 0; note < 128; ++note)
        stack.remove (note);

    // Once every key is released, all three note queries return −1, just as for a stack that was
    // never used.
    EXPECT_EQ (stack.size(), 0);
    EXPECT_EQ (stack.lowest(), -1);
    EXPECT_EQ (stack.highest(), -1);
    EXPECT_EQ (stack.last(), -1);
}
