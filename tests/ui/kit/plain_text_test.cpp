/*
 * Passes one string with tags in it through the kit's labels, its painted widgets and its
 * tooltips, and checks that the tags reach the reader as typed. Labels are asked for their text
 * format, painted widgets for the width they want, and tooltips for the text left after a help
 * event sent to the widget.
 */
#include "ui/kit/empty_state_view.h"
#include "ui/kit/field_box.h"
#include "ui/kit/inline_notice.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/status_badge.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocument>
#include <QToolTip>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kavri {
namespace {

// Strings reaching the kit are data (service messages, file names, notes):
// markup in them must show as typed.
const QString kMarkup = QStringLiteral("<b>x</b>");

TEST(KitPlainText, LabelsShowMarkupVerbatim)
{
    // The table holds factories, not widgets, so each widget is made under its own trace and freed
    // with its child labels before the next one.
    const std::pair<const char*, std::function<QWidget*()>> cases[] = {
        {"notice", [] { return new InlineNotice(InlineNotice::Tone::error, kMarkup, kMarkup); }},
        {"empty state", [] { return new EmptyStateView(QStringLiteral("film"), kMarkup, kMarkup); }},
        {"labelled field", [] { return new LabelledField(kMarkup, new QLineEdit, kMarkup); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        std::unique_ptr<QWidget> widget(make());
        const auto labels = widget->findChildren<QLabel*>();
        // Without the count, a widget that no longer used QLabel would pass, as the loop below
        // would have nothing to check.
        ASSERT_EQ(labels.size(), 2);
        for (const QLabel* label : labels) {
            // This is the check that tells: text() returns the string unchanged in either format,
            // while QLabel's default, AutoText, would take the tags for rich text.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_EQ(label->text(), kMarkup);
        }
    }
}

TEST(KitPlainText, PaintedTextIsMeasuredAsTyped)
{
    // Drawn as rich text "<b>x</b>" would be one bold x; as typed it is eight characters.
    KavriButton button(kMarkup, KavriButton::Kind::secondary, KavriButton::Size::small);
    // The bound lies between the two readings: more than one bold x needs, less than the eight
    // typed characters, so the button's exact padding need not be known.
    EXPECT_GT(button.sizeHint().width(),
              20 + QFontMetrics(Theme::Typography::label()).horizontalAdvance(QStringLiteral("xxxxxx")));
    const StatusBadge badge(kMarkup, Theme::ready);
    EXPECT_GT(badge.sizeHint().width(), QFontMetrics(Theme::Typography::label()).horizontalAdvance(kMarkup));
}

TEST(KitPlainText, ToolTipsShowMarkupVerbatim)
{
    const std::pair<const char*, std::function<QWidget*()>> cases[] = {
        {"button", [] { return new KavriButton(QStringLiteral("Go")); }},
        {"badge", [] { return new StatusBadge(QStringLiteral("Ready"), Theme::ready); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        std::unique_ptr<QWidget> widget(make());
        widget->setToolTip(kMarkup);
        // The widget counts as shown and has a window, yet nothing appears on the desktop.
        widget->setAttribute(Qt::WA_DontShowOnScreen);
        widget->show();
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(widget.get(), &help);
        ASSERT_TRUE(QToolTip::isVisible());
        // Whatever markup the tip carries, the text a person reads is the string.
        QTextDocument shown;
        // Reading the tip as HTML undoes escaping, so an escaped string comes back whole, while
        // one handed on raw would shrink to "x" and fail.
        shown.setHtml(QToolTip::text());
        EXPECT_EQ(shown.toPlainText(), kMarkup);
        QToolTip::hideText();
    }
}

} // namespace
} // namespace kavri
