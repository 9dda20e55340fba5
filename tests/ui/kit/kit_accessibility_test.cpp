/*
 * Checks what assistive technology is told about the kit's widgets: role, name, state, actions and
 * events. Each test builds a widget, asks Qt for its accessible interface through readOf, and
 * compares the answers, or performs an action through the interface and looks for the effect on
 * the widget. Most of the widgets are never shown, since the interface answers without a window;
 * the notice is shown because its events depend on appearing.
 */
#include "ui/kit/accessibility.h"
#include "ui/kit/field_box.h"
#include "ui/kit/inline_notice.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/symbol_button.h"

#include "support/ui/accessibility_checks.h"
#include "support/ui/real_input.h"

#include <QAccessible>
#include <QLineEdit>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

namespace kavri {
namespace {

// The interface belongs to Qt's cache and lives no longer than its widget: don't delete it, and
// don't use it after the widget is gone.
QAccessibleInterface* readOf(QWidget* w) { return QAccessible::queryAccessibleInterface(w); }

TEST(KitAccessibility, ButtonsAreReadByTheirTextElseTheirTooltip)
{
    struct Case {
        const char* what;
        std::function<QAbstractButton*()> make;
        QAccessible::Role role;
        QString name;
    };
    // The ampersand in "E&xport" marks a shortcut letter and must not be read, so the name is
    // "Export". The third case sets both a tooltip with markup and an accessible name, and the
    // name wins.
    const Case cases[] = {
        {"text button", [] { return new KavriButton(QStringLiteral("E&xport")); }, QAccessible::Button,
         QStringLiteral("Export")},
        {"symbol alone",
         [] {
             auto* b = new SymbolButton(QStringLiteral("xmark"), 12, QSize(20, 20));
             b->setToolTip(QStringLiteral("Close the find bar"));
             return b;
         },
         QAccessible::Button, QStringLiteral("Close the find bar")},
        {"symbol with a name of its own",
         [] {
             auto* b = new SymbolButton(QStringLiteral("xmark"), 12, QSize(20, 20));
             b->setToolTip(QStringLiteral("<b>Close</b> (Esc)"));
             b->setAccessibleName(QStringLiteral("Close"));
             return b;
         },
         QAccessible::Button, QStringLiteral("Close")},
        {"toggle",
         [] {
             auto* b = new KavriButton(QStringLiteral("Show cuts"));
             b->setCheckable(true);
             return b;
         },
         QAccessible::CheckBox, QStringLiteral("Show cuts")},
    };
    for (const auto& c : cases) {
        // The buttons are made without a parent, so the pointer owns them, also when the ASSERT
        // below leaves the test early.
        std::unique_ptr<QAbstractButton> button(c.make());
        auto* iface = readOf(button.get());
        ASSERT_TRUE(iface) << c.what;
        EXPECT_EQ(iface->role(), c.role) << c.what;
        EXPECT_EQ(iface->text(QAccessible::Name), c.name) << c.what;
    }
}

TEST(KitAccessibility, PressingAButtonClicksItAndAToggleReportsItsState)
{
    KavriButton button(QStringLiteral("Export"));
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    auto* iface = readOf(&button);
    ASSERT_TRUE(iface->actionInterface());
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicked.count(), 1);
    // Disabling withdraws press from the offered actions. Asking for it anyway must do nothing
    // either, so the count stays at 1 from the press made while the button was enabled.
    button.setEnabled(false);
    EXPECT_FALSE(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicked.count(), 1);

    KavriButton toggle(QStringLiteral("Show cuts"));
    toggle.setCheckable(true);
    auto* t = readOf(&toggle);
    EXPECT_TRUE(t->state().checkable);
    EXPECT_FALSE(t->state().checked);
    // The toggle goes through the accessible action, then is checked twice: on the button itself
    // and in the state a reader would be given.
    t->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_TRUE(t->state().checked);
}

TEST(KitAccessibility, ADescribedWidgetHasItsRoleStateAndPress)
{
    QWidget plain;
    bool on = false;
    plain.setToolTip(QStringLiteral("Cut silences"));
    // The description gives role, state and press but no name, so the name is expected from the
    // tooltip. The state callback is asked again on every reading: after the action flips `on`,
    // the same interface reports checked without a second describe().
    Accessibility::describe(&plain,
                            {QAccessible::CheckBox, [&](const QWidget*) { return on; }, [&](QWidget*) { on = !on; }});
    auto* iface = readOf(&plain);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::CheckBox);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Cut silences"));
    EXPECT_FALSE(iface->state().checked);
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(on);
    EXPECT_TRUE(iface->state().checked);

    // Described after Qt made its interface (an event while the widget was
    // being built): the description still counts.
    QWidget early;
    early.setAccessibleName(QStringLiteral("New Project"));
    // This first query makes Qt create its default interface, which has the role Client for a
    // plain QWidget. Without it the test would not cover describing a widget that already has one.
    ASSERT_EQ(readOf(&early)->role(), QAccessible::Client);
    Accessibility::describe(&early, {QAccessible::Button, {}, [](QWidget*) {}});
    // The interface is asked for anew after describe() instead of being kept from before, so the
    // test doesn't depend on the old object surviving.
    EXPECT_EQ(readOf(&early)->role(), QAccessible::Button);
    EXPECT_EQ(readOf(&early)->text(QAccessible::Name), QStringLiteral("New Project"));

    // Undescribed, a plain widget stays Qt's.
    QWidget other;
    EXPECT_EQ(readOf(&other)->role(), QAccessible::Client);
}

TEST(KitAccessibility, ALabelledFieldIsNamedByItsLabel)
{
    auto* edit = new QLineEdit;
    LabelledField field(QStringLiteral("Project name"), edit);
    // The questions go to the line edit, not to the field around it, because the edit is what
    // takes the focus and is read out.
    EXPECT_EQ(readOf(edit)->role(), QAccessible::EditableText);
    EXPECT_EQ(readOf(edit)->text(QAccessible::Name), QStringLiteral("Project name"));
}

TEST(KitAccessibility, ANoticeIsANotificationReadByItsTitleAndMessageAndSaidWhenItAppears)
{
    InlineNotice notice(InlineNotice::Tone::error, QStringLiteral("Upload failed"),
                        QStringLiteral("The connection dropped."));
    auto* iface = readOf(&notice);
    ASSERT_TRUE(iface);
    // A screen reader says a notification that comes into view.
    EXPECT_EQ(iface->role(), QAccessible::Notification);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Upload failed"));
    EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("The connection dropped."));
    // Nothing to press on a notice.
    EXPECT_TRUE(iface->actionInterface() == nullptr || iface->actionInterface()->actionNames().isEmpty());

    // Listening has to begin before show(), as the events come from the notice appearing. settle()
    // then runs before the heard events are looked at.
    test::ui::HeardEvents heard;
    notice.show();
    test::ui::settle();
    EXPECT_FALSE(heard.of(QAccessible::ObjectShow, readOf(&notice)).isEmpty());
    // Qt sends ObjectShow for a widget being shown, but a plain widget raises no Alert, so this
    // checks what the notice adds.
    EXPECT_FALSE(heard.of(QAccessible::Alert, readOf(&notice)).isEmpty());
}

} // namespace
} // namespace kavri
