#pragma once

#include <JuceHeader.h>

#include "MarloStandalonePluginHolder.h"
#include "editor/StandaloneHost.h"

#include <memory>

namespace marlo
{
/**
    The standalone program's main window: it owns the plug-in holder (which plays the instrument)
    and shows the processor's editor in its content, keeping its own size in step with the
    editor's (the editor scales itself by a transform, which the content honours).

    It is the program's StandaloneHost: the editor finds it on the desktop and reaches the
    audio/MIDI settings and the state requests through it.

    The window keeps its position under "windowX" and "windowY" in the settings store; at the
    next start it opens there, moved into the display the position overlaps most, or centred when
    no position is stored. Everything here runs on the message thread.
*/
class MarloStandaloneFilterWindow : public juce::DocumentWindow,
                                    public StandaloneHost,
                                    private juce::Button::Listener
{
public:
    /** The window shows the processor's own editor under the system's title bar; the editor's
        options menu offers the audio/MIDI settings, state files and reset. Switched on, it shows
        the framework's generic parameter editor instead and draws its own title bar with an
        "Options" button for those items. */
    static constexpr bool showGenericEditor = false;

    /** settings is the program's settings store (not owned, may be nullptr). setUpDeviceManager
        is passed to the holder (tests give their own device types through it). */
    MarloStandaloneFilterWindow (const juce::String& title, juce::Colour backgroundColour, juce::PropertySet* settings,
                                 MarloStandalonePluginHolder::DeviceManagerSetup setUpDeviceManager = {});

    /** Stores the position, stops playing, deletes the editor and then the holder. */
    ~MarloStandaloneFilterWindow() override;

    virtual MarloStandalonePluginHolder* getPluginHolder() { return pluginHolder.get(); }

    /** The editor shown in the content, or nullptr. */
    juce::AudioProcessorEditor* getEditor() const;

    // StandaloneHost
    void showAudioSettingsDialog() override;
    void askUserToSaveState() override;
    void askUserToLoadState() override;
    void resetToDefaultState() override;

    /** Replaces the processor by a new one in its default state at once: stops playing, deletes
        the editor and the processor, forgets the stored state, and shows a new editor. */
    void resetToDefaultStateNow();

    /** The window's start position for a stored (x, y) (either -100: none stored) and its size:
        clamped into the user area of the display whose whole area the window overlaps most (on
        equal overlaps the later display; none overlapping: the last display), or centred in the
        main display's user area. */
    struct DisplayArea
    {
        juce::Rectangle<int> totalArea, userArea;
        bool isMain = false;
    };
    static juce::Point<int> startPosition (juce::Point<int> stored, juce::Point<int> size,
                                           const juce::Array<DisplayArea>& displays);

    void resized() override;
    void closeButtonPressed() override;

    /** The ids of the window's own options menu. */
    enum MenuItem
    {
        audioSettingsItem = 1,
        saveStateItem,
        loadStateItem,
        resetStateItem
    };
    /** Carries out one item of the options menu. */
    void handleMenuResult (int result);

    juce::TextButton optionsButton;

private:
    class MainContentComponent;

    /** Lets the editor's own constrainer decide the size: the window's frame and content border
        are taken off before it checks and put back after. */
    class DecoratorConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit DecoratorConstrainer (MarloStandaloneFilterWindow& window) : owner (window) {}

        void setMainContentComponent (MainContentComponent* content) noexcept { contentComponent = content; }

        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                          const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                          bool isStretchingBottom, bool isStretchingRight) override;

    private:
        MarloStandaloneFilterWindow& owner;
        MainContentComponent* contentComponent = nullptr;
    };

    void buttonClicked (juce::Button*) override;
    void showNewContent();
    juce::Point<int> startPositionFromSettings() const;

    DecoratorConstrainer decoratorConstrainer { *this };
    juce::PropertySet* const settings;
    std::unique_ptr<MarloStandalonePluginHolder> pluginHolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarloStandaloneFilterWindow)
};
} // namespace marlo
