// The lock and MIDI-learn menus of the knob, the button and the combo box, what their results do
// to the widget and which action message the window then receives, the lock indicator, and the
// real popup menu opened by a right press.

#include "WidgetTestSupport.h"
#include "widgets/MarloBox.h"
#include "widgets/MarloButton.h"
#include "widgets/MarloKnob.h"

using namespace widget_tests;
using marlo::MarloBox;
using marlo::MarloButton;
using marlo::MarloKnob;
using marlo::ParameterWidget;

namespace
{
// Selects which of the three widgets a table row drives.
enum class Kind
{
    knob,
    button,
    box
};

// Used only to label failure messages.
const char* kindName (Kind kind)
{
    return kind == Kind::knob ? "knob" : (kind == Kind::button ? "button" : "box");
}

/** One widget of each kind, all children of one window (so they have the look-and-feel). */
struct Widgets
{
    // All three widgets are children of one window and get non-empty bounds. A fresh Widgets
    // object is built for each case, so state set by one case never carries into the next.
    Widgets()
    {
        window.addAndMakeVisible (knob);
        window.addAndMakeVisible (button);
        window.addAndMakeVisible (box);
        knob.setBounds (10, 10, 60, 60);
        button.setBounds (100, 10, 40, 40);
        box.setBounds (200, 10, 100, 22);
    }

    // Returns the widget through its ParameterWidget base so a case can set the shared fields. Any
    // value other than knob or button gives the box.
    ParameterWidget& get (Kind kind)
    {
        if (kind == Kind::knob)
            return knob;
        if (kind == Kind::button)
            return button;
        return box;
    }

    // Declared before the widgets, so it is destroyed after them, the reverse of declaration
    // order.
    TestWindow window;
    MarloKnob knob { "knob" };
    MarloButton button;
    MarloBox box;
};

/** Renders an icon so two icons can be compared pixel by pixel. */
juce::Image renderIcon (const juce::Drawable& icon)
{
    // A cleared 24x24 image, so pixels that no icon covers compare equal.
    juce::Image image (juce::Image::ARGB, 24, 24, true);
    juce::Graphics g (image);
    // Every icon is scaled into the same 24x24 area, which lets icons from sources of different
    // sizes be compared pixel for pixel.
    icon.drawWithin (g, { 0.0f, 0.0f, 24.0f, 24.0f }, juce::RectanglePlacement::centred, 1.0f);
    return image;
}

// Walks only `a`'s dimensions. This works because renderIcon always makes 24x24 images.
bool sameImage (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** "closed" or "open" for the two lock icons in the menu-text colour, "?" for anything else. */
std::string iconName (const juce::Drawable& icon)
{
    const auto drawn = renderIcon (icon);
    // Each reference pairs embedded SVG data and its size with the name to report when it matches.
    for (auto [data, size, name] : { std::tuple { BinaryData::locksolid_svg, BinaryData::locksolid_svgSize, "closed" },
                                     std::tuple { BinaryData::unlocksolid_svg, BinaryData::unlocksolid_svgSize, "open" } })
    {
        auto reference = juce::Drawable::createFromImageData (data, (size_t) size);
        // The black in each reference is recoloured before comparing, so a menu icon in any other
        // colour matches neither reference and yields "?".
        reference->replaceColour (juce::Colours::black, juce::Colour (0xff202020));
        if (sameImage (drawn, renderIcon (*reference)))
            return name;
    }
    return "?";
}

/** The menu as text: "id text" items ("(off)" when disabled, "@icon" with an icon), "---" for
    separators, "name{...}" for submenus, joined with " | ". */
std::string describe (const juce::PopupMenu& menu)
{
    std::string out;
    // The iterator visits one level only. Submenus are described by the recursive call below,
    // which nests their text inside braces.
    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
    {
        const auto& item = items.getItem();
        if (! out.empty())
            out += " | ";
        if (item.isSeparator)
        {
            out += "---";
            continue;
        }
        if (item.subMenu != nullptr)
        {
            // A submenu shows its text and contents but not an id.
            out += item.text.toStdString() + "{" + describe (*item.subMenu) + "}";
            continue;
        }
        // For example, an enabled item with id 1, the text "Lock" and the open icon gives "1
        // Lock@open"; "(off)" comes before any icon suffix.
        out += std::to_string (item.itemID) + " " + item.text.toStdString();
        if (! item.isEnabled)
            out += "(off)";
        if (item.image != nullptr)
            out += "@" + iconName (*item.image);
    }
    return out;
}
} // namespace

//==================================================================================================
TEST (WidgetMenus, LayoutFollowsTheWidgetAndItsState)
{
    // Among the rows, learnState 0, 1 and 2 show as Learn..., as Learning... with Stop Learning,
    // and as Remove CC(n) with the learned controller n. The box's ids run from 5 where the knob's
    // and button's run from 1.
    const struct
    {
        Kind kind;
        bool typedEntry, lockable, learnable;
        int learnState, controller;
        bool locked;
        const char* expected;
    } cases[] = {
        { Kind::knob, true, true, true, 0, -1, false,
          "8 Edit Value | --- | MIDI Learn{5 Learn...} | --- | Parameter Lock{1 Lock@open | --- | 3 Lock All | 4 Unlock All}" },
        { Kind::knob, false, true, true, 1, -1, true,
          "MIDI Learn{5 Learning...(off) | 6 Stop Learning} | --- | Parameter Lock{2 Unlock@closed | --- | 3 Lock All | 4 Unlock All}" },
        { Kind::knob, true, false, false, 0, -1, false, "8 Edit Value" },
        { Kind::knob, false, false, true, 2, 74, false, "MIDI Learn{7 Remove CC(74)} | ---" },
        { Kind::knob, false, false, false, 0, -1, false, "" },
        { Kind::button, false, true, true, 0, -1, false,
          "Parameter Lock{1 Lock@open | --- | 3 Lock All | 4 Unlock All} | --- | MIDI Learn{5 Learn...} | ---" },
        { Kind::button, false, true, false, 0, -1, true, "2 Unlock@closed | --- | 3 Lock All | 4 Unlock All" },
        { Kind::button, false, false, true, 2, 7, false, "MIDI Learn{7 Remove CC(7)} | ---" },
        { Kind::button, false, false, false, 0, -1, false, "" },
        { Kind::box, false, true, true, 1, -1, true,
          "Parameter Lock{6 Unlock@closed | --- | 7 Lock All | 8 Unlock All} | --- | MIDI Learn{9 Learning...(off) | 10 Stop Learning} | ---" },
        { Kind::box, false, true, false, 0, -1, false, "5 Lock@open | --- | 7 Lock All | 8 Unlock All" },
        { Kind::box, false, true, true, 2, 3, false,
          "Parameter Lock{5 Lock@open | --- | 7 Lock All | 8 Unlock All} | --- | MIDI Learn{11 Remove CC(3)} | ---" },
    };

    for (const auto& c : cases)
    {
        Widgets widgets;
        auto& widget = widgets.get (c.kind);
        // `typedEntry` is set on the knob directly, whatever kind the row drives.
        widgets.knob.typedEntry = c.typedEntry;
        widget.lockable = c.lockable;
        widget.midiLearnable = c.learnable;
        widget.learnState = c.learnState;
        widget.learnedController = c.controller;
        widget.locked = c.locked;

        // The menu must be built before getContextMenu returns it, so this call comes first.
        widget.createPopupMenu();
        EXPECT_EQ (describe (widget.getContextMenu()), c.expected) << kindName (c.kind);
    }
}

TEST (WidgetMenus, ResultsChangeTheWidgetAndSendOneMessageLater)
{
    using Command = ParameterWidget::Command;
    // `result` is the item id fed to handleMenuResult, `message` the one action message expected,
    // and the last three fields the widget's state afterwards.
    const struct
    {
        Kind kind;
        int result;
        const char* message; // nullptr: none
        bool lockedAfter;
        int learnStateAfter;
        bool removeRequestedAfter;
    } cases[] = {
        { Kind::knob, 1, "LockParameterUpdate", true, 2, false },
        { Kind::knob, 2, "LockParameterUpdate", false, 2, false },
        { Kind::knob, 3, "LockParameterAll", false, 2, false },
        { Kind::knob, 4, "unLockParameterAll", false, 2, false },
        { Kind::knob, 5, "midiLearning", false, 1, false },
        { Kind::knob, 6, "midiLearnCancel", false, 0, false },
        { Kind::knob, 7, "removeMidiLearned", false, 0, true },
        { Kind::knob, 9, nullptr, false, 2, false },
        { Kind::button, 1, "LockParameterUpdate", true, 2, false },
        { Kind::button, 7, "removeMidiLearned", false, 0, true },
        { Kind::button, 8, nullptr, false, 2, false },
        { Kind::box, 5, "LockParameterUpdate", true, 2, false },
        { Kind::box, 6, "LockParameterUpdate", false, 2, false },
        { Kind::box, 9, "midiLearning", false, 1, false },
        { Kind::box, 11, "removeMidiLearned", false, 0, true },
        { Kind::box, 1, nullptr, false, 2, false },
        { Kind::box, 12, nullptr, false, 2, false },
    };

    for (const auto& c : cases)
    {
        Widgets widgets;
        auto& widget = widgets.get (c.kind);
        // Every case starts lockable, learnable, unlocked and learned with controller 20. The
        // after-values therefore show only what the result changed: learnState stays at 2 where
        // the result leaves learning alone.
        widget.lockable = true;
        widget.midiLearnable = true;
        widget.learnState = ParameterWidget::learned;
        widget.learnedController = 20;
        ActionRecorder recorder;
        // Records the widget's action messages so the case can compare them.
        widget.addActionListener (&recorder);

        // The message is not delivered inside this call. The check that follows confirms it is
        // posted, and drainMessages then runs the loop that delivers it.
        widget.handleMenuResult (c.result);
        EXPECT_TRUE (recorder.messages.isEmpty()) << "messages arrive through the message loop";
        drainMessages();

        const auto context = std::string (kindName (c.kind)) + " result " + std::to_string (c.result);
        if (c.message != nullptr)
            EXPECT_EQ (recorder.messages, juce::StringArray (c.message)) << context;
        else
            EXPECT_TRUE (recorder.messages.isEmpty()) << context;
        // Ids the widget does not use, such as 9 on the knob, 8 on the button, and 1 or 12 on the
        // box, must change nothing and send nothing.
        EXPECT_EQ (widget.locked, c.lockedAfter) << context;
        EXPECT_EQ (widget.learnState, c.learnStateAfter) << context;
        EXPECT_EQ (widget.removeRequested, c.removeRequestedAfter) << context;
        // The recorder is declared after the widgets and so is destroyed first. Removing it here
        // leaves the widget holding no pointer to it.
        widget.removeActionListener (&recorder);
    }

    // The box numbers its items from 5; only the knob has Edit Value.
    Widgets widgets;
    // resultForCommand maps a command to the widget's own item id and gives 0 for a command the
    // widget lacks, as the button's Edit Value shows.
    EXPECT_EQ (widgets.box.resultForCommand (Command::lock), 5);
    EXPECT_EQ (widgets.box.resultForCommand (Command::removeLearned), 11);
    EXPECT_EQ (widgets.button.resultForCommand (Command::editValue), 0);
    EXPECT_EQ (widgets.knob.resultForCommand (Command::editValue), 8);
}

TEST (WidgetMenus, LockIndicatorShowsOnlyOnAVisibleLockedWidget)
{
    TestWindow window;
    MarloKnob knob ("knob");
    MarloButton button;
    window.addAndMakeVisible (knob);
    window.addAndMakeVisible (button);
    ParameterHost host;
    auto& level = host.addFloat ("Level", 0.5f);
    auto& sync = host.addBool ("Sync");
    knob.attachToParameter (&level, solidImage (40, 40 * 3, juce::Colours::red), 3, 30, 40);
    knob.useHalfScale();
    button.attachToParameter (&sync, solidImage (40, 40, juce::Colours::red), solidImage (40, 40, juce::Colours::green),
                              120, 50);
    button.setScale (2);

    // The casts give the initializer list a single element type.
    for (ParameterWidget* widget : { (ParameterWidget*) &knob, (ParameterWidget*) &button })
    {
        // A reference dynamic_cast, which throws std::bad_cast if the widget is not a Component.
        auto& component = dynamic_cast<juce::Component&> (*widget);
        auto& indicator = widget->getLockIndicator();
        // While the widget has a parent, the indicator is a sibling placed in that parent at the
        // widget's position plus 2 pixels, 13 pixels square.
        EXPECT_EQ (indicator.getParentComponent(), &window);
        EXPECT_EQ (indicator.getBounds(), juce::Rectangle<int> (component.getX() + 2, component.getY() + 2, 13, 13));
        EXPECT_FALSE (indicator.isVisible());

        widget->setLocked (true);
        EXPECT_TRUE (indicator.isVisible());
        // While locked, the indicator follows the widget's own visibility: it hides with the
        // widget and returns with it.
        component.setVisible (false);
        EXPECT_FALSE (indicator.isVisible());
        component.setVisible (true);
        EXPECT_TRUE (indicator.isVisible());
        widget->setLocked (false);
        EXPECT_FALSE (indicator.isVisible());
    }

    // A widget without a parent carries its indicator itself.
    MarloButton loose;
    loose.attachToParameter (&sync, solidImage (40, 40, juce::Colours::red), solidImage (40, 40, juce::Colours::green), 0, 0);
    // The same 2-pixel offset, now in the widget's own coordinates.
    EXPECT_EQ (loose.getLockIndicator().getParentComponent(), &loose);
    EXPECT_EQ (loose.getLockIndicator().getPosition(), juce::Point<int> (2, 2));
}

//==================================================================================================
TEST (WidgetMenus, RightPressOpensTheRealMenuAndItsChoiceComesBack)
{
    // The real popup menu is opened here, so the test needs a display.
    WIDGET_TEST_NEEDS_DISPLAY();
    TestWindow window;
    ParameterHost host;
    auto& sync = host.addBool ("Sync");
    MarloButton button;
    window.addAndMakeVisible (button);
    button.attachToParameter (&sync, solidImage (40, 40, juce::Colours::red), solidImage (40, 40, juce::Colours::green),
                              50, 50);
    ActionRecorder recorder;
    button.addActionListener (&recorder);

    Mouse (button).press ({ 5.0f, 5.0f }, Mouse::right);
    // The press alone makes the menu modal, with no message pumping needed.
    auto* menu = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (menu, nullptr) << "the menu opens at once";
    EXPECT_EQ (menu->getParentComponent(), &window) << "inside the target's parent";
    EXPECT_FALSE (button.getToggleState()) << "a right press never presses the button";

    chooseFromOpenMenu (1); // the first item: Lock
    // The choice arrives through the message loop, so the test pumps until a message lands. ASSERT
    // stops the test if none ever does.
    ASSERT_TRUE (pumpUntil ([&] { return ! recorder.messages.isEmpty(); }));
    EXPECT_TRUE (button.locked);
    EXPECT_EQ (recorder.messages, juce::StringArray ("LockParameterUpdate"));
    button.removeActionListener (&recorder);
}

TEST (WidgetMenus, MenuInParentOpensOverTheGrandparentAndALateResultIsDropped)
{
    WIDGET_TEST_NEEDS_DISPLAY();
    TestWindow window;
    // The hierarchy is window, panel, tile, then the button, which makes the panel the button's
    // grandparent.
    juce::Component panel, tile;
    window.addAndMakeVisible (panel);
    panel.setBounds (window.getLocalBounds());
    panel.addAndMakeVisible (tile);
    tile.setBounds (20, 20, 300, 200);
    ParameterHost host;
    auto& sync = host.addBool ("Sync");

    // Held in a unique_ptr so it can be destroyed while its menu is still open.
    auto button = std::make_unique<MarloButton>();
    tile.addAndMakeVisible (*button);
    button->attachToParameter (&sync, solidImage (40, 40, juce::Colours::red), solidImage (40, 40, juce::Colours::green),
                               30, 40);
    // With this setting the menu is expected over the button's grandparent and is added to that
    // grandparent's parent, the window.
    button->setMenuInParent();

    Mouse (*button).press ({ 5.0f, 5.0f }, Mouse::right);
    auto* menu = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (menu->getParentComponent(), &window) << "the target is the panel; the menu lives in its parent";

    // The button goes while its menu is open; the choice made afterwards is dropped.
    button.reset();
    chooseFromOpenMenu (1);
    EXPECT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    // Runs any posted callbacks inside the test, so a result that reached the destroyed button
    // would surface here.
    drainMessages();
}
