// Copy and paste through the real system clipboard, read and written by another program, as a
// musician moving a sound between two instances in different hosts would. Needs a display
// (the test script runs everything under a virtual one) and xclip.

#include "ScopedDataHome.h"
#include "processor/BrelixProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace bp = BrelixParameter;

// The product builds without modal loops, so the test pumps the message queue itself with the
// framework's own dispatch step.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
bool haveDisplayAndXclip()
{
    return std::getenv ("DISPLAY") != nullptr && juce::File ("/usr/bin/xclip").existsAsFile();
}

/** Runs a command while the message loop keeps serving the clipboard; returns its output. */
juce::String runWhileServing (const juce::StringArray& command, int timeoutMs = 10000)
{
    juce::ChildProcess child;
    if (! child.start (command))
        return {};

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (child.isRunning() && juce::Time::getMillisecondCounter() < deadline)
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
    }

    if (child.isRunning())
        child.kill();
    return child.readAllProcessOutput();
}

TEST (SystemClipboard, CopiedStateIsReadByAnotherProgram)
{
    if (! haveDisplayAndXclip())
        GTEST_SKIP() << "needs a display and xclip";

    testing_support::ScopedDataHome home ("clipboard-copy");
    BrelixProcessor p;
    p.getParameterAt (bp::Glide)->setValueNotifyingHost (0.375f);
    p.copyStateToClipboard();

    const auto text = runWhileServing ({ "xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING" });
    auto element = juce::parseXML (text);
    ASSERT_NE (element, nullptr) << text;
    EXPECT_EQ (element->getTagName(), "Brelix_SETTINGS");
    EXPECT_DOUBLE_EQ (element->getDoubleAttribute ("Glide"), 0.375);
}

TEST (SystemClipboard, StateWrittenByAnotherProgramIsPasted)
{
    if (! haveDisplayAndXclip())
        GTEST_SKIP() << "needs a display and xclip";

    testing_support::ScopedDataHome home ("clipboard-paste");
    BrelixProcessor source;
    source.getParameterAt (bp::Glide)->setValueNotifyingHost (0.625f);
    const auto file = home.folder.getChildFile ("state.xml");
    ASSERT_TRUE (file.replaceWithText (source.createStateXml()->toString()));

    // xclip keeps serving the selection in the background after it returns.
    runWhileServing ({ "xclip", "-i", "-selection", "clipboard", file.getFullPathName() });

    BrelixProcessor p;
    p.pasteStateFromClipboard();
    EXPECT_FLOAT_EQ (p.getParameterAt (bp::Glide)->getValue(), 0.625f);
}
} // namespace
