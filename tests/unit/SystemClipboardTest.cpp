// Copy and paste through the real system clipboard, read and written by another program, as a
// musician moving a sound between two instances in different hosts would. Needs a display
// (the test script runs everything under a virtual one) and xclip.

#include "MessagePump.h"
#include "ScopedDataHome.h"
#include "processor/BrelixProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace bp = BrelixParameter;

namespace
{
bool haveDisplayAndXclip()
{
    return std::getenv ("DISPLAY") != nullptr && juce::File ("/usr/bin/xclip").existsAsFile();
}

using testing_support::pumpMessages;

/** Runs a command while the message loop keeps serving the clipboard; returns its output. */
juce::String runWhileServing (const juce::StringArray& command, int timeoutMs = 10000)
{
    pumpMessages (200);

    juce::ChildProcess child;
    if (! child.start (command))
        return {};

    pumpMessages (timeoutMs, [&child] { return child.isRunning(); });

    if (child.isRunning())
        child.kill();
    return child.readAllProcessOutput();
}

// One test, because the display's clipboard is shared by every process that runs beside it.
TEST (SystemClipboard, StateTravelsToAndFromAnotherProgram)
{
    if (! haveDisplayAndXclip())
        GTEST_SKIP() << "needs a display and xclip";

    testing_support::ScopedDataHome home ("clipboard");

    // The process's first answer to another program's request is lost while the display
    // connection settles, whoever owns the clipboard: take it once before the real copy.
    juce::SystemClipboard::copyTextToClipboard ("warming up");
    runWhileServing ({ "xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING" });

    // Copied here, read by another program.
    {
        BrelixProcessor p;
        p.getParameterAt (bp::Glide)->setValueNotifyingHost (0.375f);
        p.copyStateToClipboard();

        const auto text = runWhileServing ({ "xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING" });
        auto element = juce::parseXML (text);
        ASSERT_NE (element, nullptr) << text;
        EXPECT_EQ (element->getTagName(), "Brelix_SETTINGS");
        EXPECT_DOUBLE_EQ (element->getDoubleAttribute ("Glide"), 0.375);
    }

    // Written by another program, pasted here.
    {
        BrelixProcessor source;
        source.getParameterAt (bp::Glide)->setValueNotifyingHost (0.625f);
        const auto file = home.folder.getChildFile ("state.xml");
        ASSERT_TRUE (file.replaceWithText (source.createStateXml()->toString()));

        // xclip goes on serving the selection in the background until the paste has read it.
        runWhileServing ({ "sh", "-c", "xclip -i -selection clipboard -loops 1 '" + file.getFullPathName() + "' >/dev/null 2>&1 &" });
        pumpMessages (200);

        BrelixProcessor p;
        p.pasteStateFromClipboard();
        EXPECT_FLOAT_EQ (p.getParameterAt (bp::Glide)->getValue(), 0.625f);
    }
}
} // namespace
