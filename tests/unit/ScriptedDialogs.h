#pragma once

// The editor's file chooser and boxes answered by a test: what was asked is logged, and the test
// gives the answers when it wants to, as a user would.

#include "editor/EditorDialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace testing_support
{
/** What the dialogs were asked, and the answers still to give; it outlives the dialogs, as a
    box on the screen outlives the editor that opened it. */
struct DialogScript
{
    juce::StringArray log;   // "choose <title> | <folder> | <patterns>", "ask <title> | <text>", "message <title> | <text>"
    std::function<void (const juce::File&)> chooser;
    std::function<void (bool)> question;

    void choose (const juce::File& file)
    {
        ASSERT_TRUE (chooser != nullptr) << "no chooser is open";
        std::exchange (chooser, nullptr) (file);
    }

    void answer (bool ok)
    {
        ASSERT_TRUE (question != nullptr) << "no question is open";
        std::exchange (question, nullptr) (ok);
    }

    juce::String last() const { return log[log.size() - 1]; }
};

/** Dialogs that record what they are asked and leave the answers to the script. */
class ScriptedDialogs : public marlo::EditorDialogs
{
public:
    explicit ScriptedDialogs (DialogScript& s) : script (s) {}

    void chooseFileToSave (const juce::String& title, const juce::File& startingPoint, const juce::String& patterns,
                           std::function<void (const juce::File&)> done) override
    {
        script.log.add ("choose " + title + " | " + startingPoint.getFullPathName() + " | " + patterns);
        script.chooser = std::move (done);
    }

    void askOkCancel (const juce::String& title, const juce::String& message, std::function<void (bool)> done) override
    {
        script.log.add ("ask " + title + " | " + message);
        script.question = std::move (done);
    }

    void showMessage (const juce::String& title, const juce::String& message) override
    {
        script.log.add ("message " + title + " | " + message);
    }

private:
    DialogScript& script;
};
} // namespace testing_support
