#include "ui/library/project_card.h"

#include "support/project_folder.h"
#include "support/test_support.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::library;
using kavri::test::s;

// The note of a card's status line is read whole, however narrow the card
// cuts it: in the tooltip of the line, and by a screen reader.
TEST(ProjectCardNote, ANoteTheCardCutsIsReadWholeOnHoverAndHeardWhole)
{
    const QString refused = s("You've reached the limit of 3 jobs running at once \u2014 wait for one to finish.");
    const struct Row {
        const char* what;
        ProjectStatus status;
        std::optional<QString> note;
        std::optional<QString> tip; // shown on hovering the status line
        QString heard;              // the card's accessible description
    } rows[] = {
        {"a refusal's note, cut", ProjectStatus::draft, refused, refused, s("Draft. ") + refused},
        {"a note that fits", ProjectStatus::draft, s("Try again."), std::nullopt, s("Draft. Try again.")},
        {"a draft with no note", ProjectStatus::draft, std::nullopt, std::nullopt, s("Draft")},
        {"a paused project beside its Resume", ProjectStatus::paused, std::nullopt,
         s("Paused \u2014 resume when ready"), s("Paused")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ProjectCardInput input;
        input.project.id = QUuid::createUuid();
        input.project.name = s("Talk");
        input.project.createdAt = kavri::test::kWhen;
        input.project.status = r.status;
        input.project.failureNote = r.note;
        ProjectCard card(input);
        card.resize(card.sizeHint());
        card.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));

        const QRectF line = card.statusRect();
        const QPoint at(int(line.right()) - 4, int(line.center().y()));
        QHelpEvent help(QEvent::ToolTip, at, card.mapToGlobal(at));
        QCoreApplication::sendEvent(&card, &help);
        // A card with nothing to show lets the event go unanswered.
        EXPECT_EQ(help.isAccepted(), r.tip.has_value());
        if (r.tip) {
            ASSERT_TRUE(QToolTip::isVisible());
            QTextDocument shown;
            shown.setHtml(QToolTip::text());
            EXPECT_EQ(shown.toPlainText(), *r.tip);
        }
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
        EXPECT_EQ(card.accessibleDescription(), r.heard);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&card)->text(QAccessible::Description), r.heard);
    }
}
