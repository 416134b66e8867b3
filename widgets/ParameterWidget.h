#pragma once

#include <JuceHeader.h>

/**
    Lock and MIDI-learn state of the parameter widgets (knob, button, combo box), their right-click
    menus, the lock indicator and the action messages.

    A widget never acts on the processor: a menu choice changes the widget's own state, then the
    widget broadcasts one of the plain-text action messages below; the editor window, a listener of
    every widget, finds the widget concerned by that state and does the work. The window writes
    `learnedController`, `learnState` and `removeRequested` directly and calls createPopupMenu()
    afterwards. Everything here runs on the message thread; the framework delivers each action
    message asynchronously, so the state is always set before the window reads it.

    Menu item numbers (the knob's and the button's; the box adds 4 to every one):
        1 Lock, 2 Unlock, 3 Lock All, 4 Unlock All, 5 Learn... (or the disabled Learning...),
        6 Stop Learning, 7 Remove CC(n), 8 Edit Value (knob only).
*/
namespace marlo
{
namespace WidgetAction
{
inline constexpr const char* lockParameterUpdate = "LockParameterUpdate";
inline constexpr const char* lockParameterAll = "LockParameterAll";
inline constexpr const char* unlockParameterAll = "unLockParameterAll";
inline constexpr const char* midiLearning = "midiLearning";
inline constexpr const char* midiLearnCancel = "midiLearnCancel";
inline constexpr const char* removeMidiLearned = "removeMidiLearned";
} // namespace WidgetAction

/** The 13 x 13 closed-lock picture shown over the corner of a locked widget. */
class LockIndicator : public juce::ImageComponent
{
public:
    static constexpr int size = 13;

    LockIndicator();

    /** Adds the indicator to the widget's parent at the widget's position + (2, 2); a widget
        without a parent gets it as its own child at (2, 2). */
    void placeBeside (juce::Component& widget);

    /** Makes the indicator a child of the widget at (2, 2). */
    void placeInside (juce::Component& widget);
};

//==================================================================================================
class ParameterWidget : public juce::ActionBroadcaster
{
public:
    enum LearnState
    {
        notLearned = 0,
        learning = 1,
        learned = 2
    };

    /** The menu commands, independent of the widget's item numbering. */
    enum class Command
    {
        none,
        lock,
        unlock,
        lockAll,
        unlockAll,
        learn,
        stopLearning,
        removeLearned,
        editValue
    };

    ~ParameterWidget() override;

    //==============================================================================================
    // State that the editor window reads and writes.

    bool lockable = false;      ///< the widget offers locking (set when attached to a parameter)
    bool locked = false;        ///< the parameter is locked; drives the lock indicator
    bool midiLearnable = false; ///< the widget offers MIDI learn (enableMidiLearn)
    int learnState = notLearned;
    int learnedController = -1; ///< the assigned controller 0..127, -1 for none
    bool removeRequested = false;
    bool menuInParent = false;  ///< the menu opens over the widget's grandparent
    bool swapMouseButtons = false;

    void enableMidiLearn() noexcept { midiLearnable = true; }
    void setMenuInParent() noexcept { menuInParent = true; }
    void setSwapMouseButtons (bool shouldSwap) noexcept { swapMouseButtons = shouldSwap; }

    /** Stores the lock state and shows or hides the indicator (each widget says what a widget that
        is not lockable does). */
    virtual void setLocked (bool shouldBeLocked) = 0;

    /** Rebuilds the context menu from the current state. */
    virtual void createPopupMenu() = 0;

    /** Carries out a menu result: the widget's own state change, then its action message. Results
        that are not items of this widget's menu do nothing. */
    virtual void handleMenuResult (int result);

    /** The menu as last built by createPopupMenu. */
    const juce::PopupMenu& getContextMenu() const noexcept { return contextMenu; }

    /** What a result of this widget's menu means. */
    Command commandForResult (int result) const noexcept;

    /** The result number of a command in this widget's menu (0 for none). */
    int resultForCommand (Command) const noexcept;

    /** The indicator, placed by the widget (for the window's layout and for tests). */
    LockIndicator& getLockIndicator() noexcept { return lockIndicator; }

protected:
    enum class MenuLayout
    {
        knob,         ///< Edit Value, the MIDI Learn submenu, the Parameter Lock submenu
        switchOrBox   ///< the Parameter Lock submenu before MIDI Learn, or flat lock items
    };

    ParameterWidget (juce::Component& owner, MenuLayout, int firstResultOffset);

    /** Fills contextMenu for the current state; withEditValue adds the knob's Edit Value item. */
    void buildMenu (bool withEditValue);

    /** Whether a press counts as a right press after the swap setting (and, for the widgets
        that take it, with Ctrl held). Buttons and modifiers come from the event itself. */
    bool isMenuPress (const juce::MouseEvent&, bool ctrlOpensMenu) const noexcept;

    /** The event as a plain left press with the same keys (a swapped right press). */
    static juce::MouseEvent asLeftPress (const juce::MouseEvent&);

    /** Shows contextMenu asynchronously at the event's position; the result reaches
        handleMenuResult only if the widget still exists and the result is not 0. */
    void showMenu (const juce::MouseEvent&, int standardItemHeight);

    /** The menu takes the widget's current look-and-feel (after a change of it). */
    void followLookAndFeel();

    /** Shows the indicator exactly while the widget is visible, lockable and locked. */
    void updateLockIndicator();

    /** The knob's Edit Value item. */
    virtual void editValue() {}

    juce::Component& owner;
    juce::PopupMenu contextMenu;
    LockIndicator lockIndicator;

private:
    std::unique_ptr<juce::Drawable> createLockIcon (bool closed) const;
    void addLockItems (juce::PopupMenu&) const;
    juce::PopupMenu createLockItems() const;
    juce::PopupMenu createLearnItems() const;

    const MenuLayout layout;
    const int resultOffset;

    JUCE_DECLARE_NON_COPYABLE (ParameterWidget)
};
} // namespace marlo
