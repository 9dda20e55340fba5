/*
 * Changes a switch and a progress bar while accessibility events are recorded, and expects each
 * change to be announced by the widget concerned, whether it came from code or from an
 * accessibility client.
 */
#include "ui/library/new_project_card.h"
#include "ui/library/processing_bar.h"

#include "support/ui/accessibility_checks.h"
#include "support/ui/real_input.h"

#include <QAccessible>
#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::library;

// A screen reader hears a switch flip and a progress that moves, whichever
// way the change came.
TEST(LibraryAnnouncements, SwitchesAndProgressAreHeardWhenTheyChange)
{
    using Heard = test::ui::HeardEvents::Event;
    MiniSwitch toggle(false);
    ProcessingBar bar(0.25);
    toggle.show();
    bar.show();
    test::ui::settle();
    // Created once both widgets are shown and settled, so it does not exist yet while they appear.
    test::ui::HeardEvents heard;
    QAccessibleInterface* toggleRead = QAccessible::queryAccessibleInterface(&toggle);
    QAccessibleInterface* barRead = QAccessible::queryAccessibleInterface(&bar);
    // Tests that the checked state is marked as changed, not its new value, so it serves both
    // directions.
    const auto flipped = [](const Heard& e) { return bool(e.changed.checked); };
    // Order matters: the client's toggle turns off what the first step turned on, hence the final
    // isOn of false.
    const test::ui::HeardStep steps[] = {
        {"a switch turned on", [&] { toggle.setOn(true); }, {{QAccessible::StateChanged, toggleRead, flipped}}},
        {"a switch pressed off by a client",
         [&] { toggleRead->actionInterface()->doAction(QAccessibleActionInterface::toggleAction()); },
         {{QAccessible::StateChanged, toggleRead, flipped}}},
        {"progress that moves",
         [&] { bar.setFraction(0.5); },
         {{QAccessible::DescriptionChanged, barRead,
           [&](const Heard&) { return barRead->text(QAccessible::Description) == ProcessingBar::percent(0.5); }}}},
    };
    test::ui::expectHeard(heard, steps);
    EXPECT_FALSE(toggle.isOn());
}
