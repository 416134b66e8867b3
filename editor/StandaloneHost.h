#pragma once

#include <JuceHeader.h>

namespace marlo
{
/**
    What the editor reaches of the standalone program: the program's main window implements it.
    The plug-ins have no such window, so they never find one.

    The editor finds the host on the desktop, as the first top-level window that implements this
    interface (StandaloneHost::find); it keeps no pointer to it, since the window may rebuild the
    editor (a reset to the default state deletes it and makes a new one). All of it runs on the
    message thread; each call returns at once (dialogs and choosers are asynchronous).

    The options menu's standalone entries use it: the audio/MIDI settings item calls
    showAudioSettingsDialog. The MIDI channel submenu needs no host: the channel is the
    processor's midiChannel, stored with BrelixProcessor::saveGlobalSettings. The three state
    requests have no other way in while the program's window uses the system's title bar, so the
    menu may offer them too.
*/
class StandaloneHost
{
public:
    virtual ~StandaloneHost() = default;

    /** The texts of the state requests, wherever a menu offers them, and the titles of their
        file choosers. */
    static constexpr const char* saveStateText = "Save current state...";
    static constexpr const char* loadStateText = "Load a saved state...";
    static constexpr const char* resetStateText = "Reset to default state";
    static constexpr const char* saveStateChooserTitle = "Save current state";
    static constexpr const char* loadStateChooserTitle = "Load a saved state";

    /** Opens the audio/MIDI settings dialog (device type, output device, channels, sample rate,
        buffer size, MIDI inputs). */
    virtual void showAudioSettingsDialog() = 0;

    /** Asks for a file and writes the instrument's state into it. */
    virtual void askUserToSaveState() = 0;

    /** Asks for a file and loads the instrument's state from it. */
    virtual void askUserToLoadState() = 0;

    /** Replaces the instrument with a new one in its default state; the editor is deleted and
        a new one is shown, so a caller must not touch the old editor afterwards. The reset runs
        after the caller has returned to the message loop. */
    virtual void resetToDefaultState() = 0;

    /** The first top-level window on the desktop that is a standalone host, or nullptr (always
        nullptr in a plug-in). */
    static StandaloneHost* find()
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* host = dynamic_cast<StandaloneHost*> (desktop.getComponent (i)))
                return host;

        return nullptr;
    }
};
} // namespace marlo
