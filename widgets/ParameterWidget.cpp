/*
 * Builds and handles the right-click menu that parameter widgets share for locking, MIDI learn and
 * value editing, plus the lock icon shown on a locked widget. Menu item IDs are the command
 * table's item numbers shifted by resultOffset, so resultForCommand and commandForResult map each
 * way. buildMenu lays the items out by MenuLayout, showMenu opens the menu asynchronously, and
 * handleMenuResult updates the lock and learn state and sends a WidgetAction message.
 */
#include "ParameterWidget.h"

namespace marlo
{
namespace
{
// Item numbers of the knob's and the button's menus, in command order; the box adds 4.
constexpr ParameterWidget::Command commandsByItem[] = {
    ParameterWidget::Command::none,         ParameterWidget::Command::lock,
    ParameterWidget::Command::unlock,       ParameterWidget::Command::lockAll,
    ParameterWidget::Command::unlockAll,    ParameterWidget::Command::learn,
    ParameterWidget::Command::stopLearning, ParameterWidget::Command::removeLearned,
    ParameterWidget::Command::editValue,
};
} // namespace

LockIndicator::LockIndicator()
{
    setImage (juce::ImageCache::getFromMemory (BinaryData::lock_png, BinaryData::lock_pngSize),
              juce::RectanglePlacement::centred);
    setInterceptsMouseClicks (false, false);
    setSize (size, size);
    setVisible (false);
}

void LockIndicator::placeBeside (juce::Component& widget)
{
    // With a parent, the indicator is added to that parent as a sibling of the widget, 2 px in
    // from the widget's top-left corner; without one, it goes inside the widget.
    if (auto* parent = widget.getParentComponent())
    {
        parent->addChildComponent (this);
        setBounds (widget.getX() + 2, widget.getY() + 2, size, size);
    }
    else
    {
        placeInside (widget);
    }
}

void LockIndicator::placeInside (juce::Component& widget)
{
    widget.addChildComponent (this);
    setBounds (2, 2, size, size);
}

//==================================================================================================
ParameterWidget::ParameterWidget (juce::Component& ownerComponent, MenuLayout menuLayout, int firstResultOffset)
    : owner (ownerComponent), layout (menuLayout), resultOffset (firstResultOffset)
{
    followLookAndFeel();
}

ParameterWidget::~ParameterWidget()
{
    // Detaches the menu from the owner's look-and-feel before the menu is destroyed.
    contextMenu.setLookAndFeel (nullptr);
}

ParameterWidget::Command ParameterWidget::commandForResult (int result) const noexcept
{
    // Example: with resultOffset 4 (the box), result 9 gives item 5, learn; result 4 gives item 0,
    // none, as does anything past the table's last item.
    const int item = result - resultOffset;
    if (item < 1 || item >= (int) std::size (commandsByItem))
        return Command::none;

    const auto command = commandsByItem[item];
    // Edit Value exists only in the knob's menu, so its item number means nothing in other
    // layouts.
    if (command == Command::editValue && layout != MenuLayout::knob)
        return Command::none;
    return command;
}

int ParameterWidget::resultForCommand (Command command) const noexcept
{
    // Returns the item number only if it maps back to the same command, so a command the layout
    // lacks, such as editValue outside a knob, gets 0.
    for (int item = 1; item < (int) std::size (commandsByItem); ++item)
        if (commandsByItem[item] == command && commandForResult (item + resultOffset) == command)
            return item + resultOffset;
    return 0;
}

void ParameterWidget::handleMenuResult (int result)
{
    switch (commandForResult (result))
    {
        // Lock and Unlock change this widget's flag first and then send the same update message;
        // the All commands only send their own message.
        case Command::lock:
            setLocked (true);
            sendActionMessage (WidgetAction::lockParameterUpdate);
            break;
        case Command::unlock:
            setLocked (false);
            sendActionMessage (WidgetAction::lockParameterUpdate);
            break;
        case Command::lockAll:
            sendActionMessage (WidgetAction::lockParameterAll);
            break;
        case Command::unlockAll:
            sendActionMessage (WidgetAction::unlockParameterAll);
            break;
        case Command::learn:
            learnState = learning;
            sendActionMessage (WidgetAction::midiLearning);
            break;
        case Command::stopLearning:
            learnState = notLearned;
            sendActionMessage (WidgetAction::midiLearnCancel);
            break;
        case Command::removeLearned:
            learnState = notLearned;
            removeRequested = true;
            sendActionMessage (WidgetAction::removeMidiLearned);
            break;
        case Command::editValue:
            editValue();
            break;
        case Command::none:
            break;
    }
}

//==================================================================================================
std::unique_ptr<juce::Drawable> ParameterWidget::createLockIcon (bool closed) const
{
    auto icon = closed ? juce::Drawable::createFromImageData (BinaryData::locksolid_svg, BinaryData::locksolid_svgSize)
                       : juce::Drawable::createFromImageData (BinaryData::unlocksolid_svg, BinaryData::unlocksolid_svgSize);
    if (icon != nullptr)
        icon->replaceColour (juce::Colours::black, owner.findColour (juce::Label::textColourId));
    return icon;
}

void ParameterWidget::addLockItems (juce::PopupMenu& items) const
{
    // The item follows the current state: a locked widget offers Unlock with the closed icon.
    if (locked)
        items.addItem (resultForCommand (Command::unlock), "Unlock", true, false, createLockIcon (true));
    else
        items.addItem (resultForCommand (Command::lock), "Lock", true, false, createLockIcon (false));
    items.addSeparator();
    items.addItem (resultForCommand (Command::lockAll), "Lock All");
    items.addItem (resultForCommand (Command::unlockAll), "Unlock All");
}

juce::PopupMenu ParameterWidget::createLockItems() const
{
    juce::PopupMenu items;
    addLockItems (items);
    return items;
}

juce::PopupMenu ParameterWidget::createLearnItems() const
{
    juce::PopupMenu items;
    // While learning, the greyed Learning... item keeps the learn ID but cannot be chosen; Stop
    // Learning cancels.
    if (learnState == learning)
    {
        items.addItem (resultForCommand (Command::learn), "Learning...", false);
        items.addItem (resultForCommand (Command::stopLearning), "Stop Learning");
    }
    else if (learnState == learned)
    {
        items.addItem (resultForCommand (Command::removeLearned), "Remove CC(" + juce::String (learnedController) + ")");
    }
    else
    {
        items.addItem (resultForCommand (Command::learn), "Learn...");
    }
    return items;
}

void ParameterWidget::buildMenu (bool withEditValue)
{
    // Rebuilt on each call, so the items reflect the current lock and learn state.
    contextMenu.clear();
    followLookAndFeel();

    // Knob order is Edit Value, MIDI Learn, then Parameter Lock, each separated from the next.
    // Other layouts put Parameter Lock first, or inline the lock items when learning is off.
    if (layout == MenuLayout::knob)
    {
        if (withEditValue)
        {
            contextMenu.addItem (resultForCommand (Command::editValue), "Edit Value");
            if (midiLearnable || lockable)
                contextMenu.addSeparator();
        }
        if (midiLearnable)
        {
            contextMenu.addSubMenu ("MIDI Learn", createLearnItems());
            contextMenu.addSeparator();
        }
        if (lockable)
            contextMenu.addSubMenu ("Parameter Lock", createLockItems());
        return;
    }

    if (midiLearnable)
    {
        if (lockable)
        {
            contextMenu.addSubMenu ("Parameter Lock", createLockItems());
            contextMenu.addSeparator();
        }
        contextMenu.addSubMenu ("MIDI Learn", createLearnItems());
        contextMenu.addSeparator();
    }
    else if (lockable)
    {
        addLockItems (contextMenu);
    }
}

bool ParameterWidget::isMenuPress (const juce::MouseEvent& e, bool ctrlOpensMenu) const noexcept
{
    // swapMouseButtons inverts which button counts as the right one, so a left press counts when
    // it is set.
    const bool right = e.mods.isRightButtonDown() != swapMouseButtons;
    return right || (ctrlOpensMenu && e.mods.isCtrlDown());
}

juce::MouseEvent ParameterWidget::asLeftPress (const juce::MouseEvent& e)
{
    // Keeps the other modifiers but reports only the left button, so handlers meant for left
    // clicks accept the press.
    const auto mods = e.mods.withoutMouseButtons().withFlags (juce::ModifierKeys::leftButtonModifier);
    return { e.source, e.position, mods, e.pressure, e.orientation, e.rotation, e.tiltX, e.tiltY,
             e.eventComponent, e.originalComponent, e.eventTime, e.mouseDownPosition, e.mouseDownTime,
             e.getNumberOfClicks(), e.mouseWasDraggedSinceMouseDown() };
}

void ParameterWidget::showMenu (const juce::MouseEvent& e, int standardItemHeight)
{
    // A menu built with no items is not shown at all.
    if (contextMenu.getNumItems() == 0)
        return;

    auto* target = &owner;
    // With menuInParent, the menu targets the owner's grandparent, falling back to the owner if
    // either ancestor is missing.
    if (menuInParent)
        if (auto* parent = owner.getParentComponent())
            if (auto* grandparent = parent->getParentComponent())
                target = grandparent;

    // A zero-size area at the mouse's screen position opens the menu at the pointer.
    auto options = juce::PopupMenu::Options()
                       .withTargetComponent (target)
                       .withTargetScreenArea (juce::Rectangle<int>().withPosition (e.getScreenPosition()));
    if (standardItemHeight > 0)
        options = options.withStandardItemHeight (standardItemHeight);

    followLookAndFeel();
    // The result is handled only if the owner component still exists and an item was picked;
    // dismissing the menu gives 0.
    contextMenu.showMenuAsync (options, [widget = juce::Component::SafePointer<juce::Component> (&owner), this] (int result) {
        if (widget != nullptr && result != 0)
            handleMenuResult (result);
    });
}

void ParameterWidget::followLookAndFeel()
{
    contextMenu.setLookAndFeel (&owner.getLookAndFeel());
}

void ParameterWidget::updateLockIndicator()
{
    // Shown only while the owner is visible, lockable and locked; call again after any of those
    // changes.
    lockIndicator.setVisible (owner.isVisible() && lockable && locked);
}
} // namespace marlo
