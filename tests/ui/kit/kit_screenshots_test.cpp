/*
 * Draws the kit's controls and compares each picture with a reference PNG. Buttons and fields are
 * taken one state at a time: cell() shows a control in its own window, puts it into the state and
 * grabs it, and sheet() arranges the grabs in a captioned grid. Notices and marks are laid out on
 * a page widget that is compared as a whole, while icons are painted straight into an image. Focus
 * is only real in an active window, so the tests need a platform that can activate one.
 */
#include "kit_test_support.h"
#include "support/ui/real_input.h"
#include "support/ui/screenshot.h"
#include "ui/kit/empty_state_view.h"
#include "ui/kit/field_box.h"
#include "ui/kit/icons.h"
#include "ui/kit/inline_notice.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/marks.h"
#include "ui/kit/status_badge.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

namespace kavri {
namespace {

using Kind = KavriButton::Kind;
using Size = KavriButton::Size;

// One state of one control, grabbed in a window of its own (so that each cell
// can hold the keyboard focus).
QImage cell(QWidget* control, const std::function<void(QWidget&)>& setUp = {}, int width = 0)
{
    // The layout gives `control` to this window, which dies on return and deletes it. Callers
    // therefore pass a fresh heap-allocated widget without a parent and must not touch it
    // afterwards.
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(control);
    // Zero keeps the window's natural width. Any other value sets the whole window, margins
    // included: 240 leaves 240 - 6 - 6 = 228 for the control.
    if (width) window.setFixedWidth(width);
    window.show();
    window.activateWindow();
    // Without activation, setting the focus would not make the control the application's focus
    // widget. It is an EXPECT because ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    // Opening a window focuses its first field; a cell is at rest unless its
    // set-up says otherwise.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    // The set-up runs after the focus was cleared, or a cell meant to be focused would lose it
    // again.
    if (setUp) setUp(*control);
    test::ui::settle();
    return window.grab().toImage();
}

// Cells belong to columns by their position. A row may have fewer cells than there are columns,
// but never more, since sheet() keeps just one width per column.
struct SheetRow {
    QString caption;
    QList<QImage> cells;
};

// The rows side by side under their captions, on the window colour.
QImage sheet(const QStringList& columns, const QList<SheetRow>& rows)
{
    const QFont font = Theme::Typography::micro();
    const QFontMetrics fm(font);
    const int captionWidth = 110, gap = 8, headerHeight = fm.height() + 6;
    // First pass: each column becomes as wide as its widest cell in any row, and each row as high
    // as its tallest cell. The image has to be measured in full before it can be created and
    // painted.
    QList<int> widths(columns.size(), 0);
    int height = headerHeight + 12;
    for (const auto& row : rows) {
        int rowHeight = 0;
        for (int c = 0; c < row.cells.size(); ++c) {
            widths[c] = qMax(widths[c], row.cells[c].width());
            rowHeight = qMax(rowHeight, row.cells[c].height());
        }
        height += rowHeight + gap;
    }
    // Columns of 100 and 60 give 122 + 108 + 68 = 298: the first is painted at x 122, the second
    // at 230. The painting below repeats these sums, so a change to a gap or margin must be made
    // in both places.
    int width = captionWidth + 12;
    for (int w : widths) width += w + gap;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Theme::window);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Theme::textTertiary);
    int x = captionWidth + 12;
    for (int c = 0; c < columns.size(); ++c) {
        // The heading's box starts at 6 and ends at headerHeight + 6, which leaves 6 pixels before
        // the first row at headerHeight + 12.
        p.drawText(QRect(x, 6, widths[c], headerHeight), Qt::AlignLeft | Qt::AlignVCenter, columns[c]);
        x += widths[c] + gap;
    }
    int y = headerHeight + 12;
    for (const auto& row : rows) {
        // The row height is worked out again exactly as in the first pass, so y can't run past the
        // measured image. The caption is centred against the tallest cell, while the cells
        // themselves hang from the top of the row.
        int rowHeight = 0;
        for (const QImage& i : row.cells) rowHeight = qMax(rowHeight, i.height());
        p.drawText(QRect(12, y, captionWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, row.caption);
        x = captionWidth + 12;
        for (int c = 0; c < row.cells.size(); ++c) {
            p.drawImage(x, y, row.cells[c]);
            x += widths[c] + gap;
        }
        y += rowHeight + gap;
    }
    return image;
}

TEST(KitScreenshots, ButtonStates)
{
    const std::pair<Kind, const char*> kinds[] = {{Kind::primary, "primary"},
                                                  {Kind::secondary, "secondary"},
                                                  {Kind::destructive, "destructive"},
                                                  {Kind::quiet, "quiet"}};
    // The order of these set-ups is the order of the column headings given to sheet() at the end
    // of the test; change both together. The empty first entry leaves the control at rest.
    const std::function<void(QWidget&)> states[] = {
        {},
        [](QWidget& b) { test::hover(b, true); },
        [](QWidget& b) {
            test::hover(b, true);
            // The press is never released, so the button is still held down when cell() grabs it.
            QTest::mousePress(&b, Qt::LeftButton);
        },
        [](QWidget& b) {
            // The pointer enters while the button is still enabled, so the cell shows a button
            // that was disabled under the pointer.
            test::hover(b, true);
            b.setEnabled(false);
        },
        [](QWidget& b) { b.setFocus(Qt::TabFocusReason); },
    };
    QList<SheetRow> rows;
    // Four kinds in two sizes give eight rows of five cells. Every cell gets a new button because
    // cell() destroys the one it is given.
    for (const auto& [kind, name] : kinds) {
        for (const Size size : {Size::regular, Size::small}) {
            SheetRow row{QString::fromLatin1(name) + (size == Size::small ? QStringLiteral(" small") : QString()), {}};
            for (const auto& state : states)
                row.cells.append(cell(new KavriButton(QStringLiteral("Export"), kind, size), state));
            rows.append(row);
        }
    }
    auto* withSymbol = new KavriButton(QStringLiteral("New profile"), Kind::quiet, Size::small);
    withSymbol->setSymbol(QStringLiteral("plus"));
    auto* symbolOnly = new KavriButton(QString(), Kind::quiet, Size::small);
    symbolOnly->setSymbol(QStringLiteral("xmark"));
    auto* deleteButton = new KavriButton(QStringLiteral("Delete 3"), Kind::destructive, Size::small);
    deleteButton->setSymbol(QStringLiteral("trash"));
    // This row and the next show buttons at rest only. Their cells stand under "hover" and
    // "pressed" by position, not because they are in those states.
    rows.append({QStringLiteral("with symbol"), {cell(withSymbol), cell(symbolOnly), cell(deleteButton)}});
    auto* wide = new KavriButton(QStringLiteral("Sign in"));
    wide->setFullWidth(true);
    // The grab is 240 wide, so it also widens the first column for every row of the sheet.
    rows.append({QStringLiteral("full width"), {cell(wide, {}, 240)}});
    const QImage image = sheet({QStringLiteral("rest"), QStringLiteral("hover"), QStringLiteral("pressed"),
                                QStringLiteral("disabled"), QStringLiteral("focused")},
                               rows);
    EXPECT_TRUE(test::matchesReference(image, QStringLiteral("ui/kit/references/buttons.png")));
}

TEST(KitScreenshots, FieldStates)
{
    const auto field = [](const QString& text, const QString& label, std::optional<QString> hint, bool invalid,
                          bool focused) {
        // The raw pointer captured below stays good because the set-up runs inside cell(), before
        // the row and its edit are destroyed. The focus goes to the edit directly, since cell()
        // hands over the whole row.
        auto* edit = new QLineEdit(text);
        auto* row = new LabelledField(label, edit, hint);
        row->setInvalid(invalid);
        return cell(row,
                    focused ? std::function<void(QWidget&)>([edit](QWidget&) { edit->setFocus(); })
                            : std::function<void(QWidget&)>(),
                    260);
    };
    auto* placeholder = new QLineEdit;
    placeholder->setPlaceholderText(QStringLiteral("Search the transcript"));
    auto* editor = new QPlainTextEdit(QStringLiteral("A longer note\nover two lines"));
    // A plain text edit asks for far more height than two lines need, and would make its whole row
    // of the sheet as tall.
    editor->setFixedHeight(44);
    // The second row fills two of the four columns: a placeholder and a multi-line editor, both at
    // rest, to show the box around something other than a filled line edit.
    const QImage image =
        sheet({QStringLiteral("rest"), QStringLiteral("focused"), QStringLiteral("invalid"),
               QStringLiteral("invalid, focused")},
              {{QStringLiteral("labelled field"),
                {field(QStringLiteral("Interview, take 2"), QStringLiteral("Project name"),
                       QStringLiteral("shown on cards"), false, false),
                 field(QStringLiteral("Interview"), QStringLiteral("Project name"), std::nullopt, false, true),
                 field(QStringLiteral("?"), QStringLiteral("Project name"), std::nullopt, true, false),
                 field(QStringLiteral("?"), QStringLiteral("Project name"), QStringLiteral("required"), true, true)}},
               {QStringLiteral("field box"),
                {cell(new KavriFieldBox(placeholder), {}, 260), cell(new KavriFieldBox(editor), {}, 260)}}});
    EXPECT_TRUE(test::matchesReference(image, QStringLiteral("ui/kit/references/fields.png")));
}

TEST(KitScreenshots, NoticesBadgesAndEmptyState)
{
    using Tone = InlineNotice::Tone;
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(new InlineNotice(Tone::error, QStringLiteral("Couldn’t reach Kavri"),
                                       QStringLiteral("Check your connection and try again.")));
    column->addWidget(new InlineNotice(Tone::warning, QStringLiteral("You’re running low on minutes"),
                                       QStringLiteral("12 minutes left. Processing stops when they run out — add "
                                                      "more before your next long recording."),
                                       new KavriButton(QStringLiteral("Get minutes"), Kind::secondary, Size::small)));
    column->addWidget(new InlineNotice(Tone::info, QStringLiteral("A new version is ready")));
    auto* dismiss = new KavriButton(QString(), Kind::quiet, Size::small);
    dismiss->setSymbol(QStringLiteral("xmark"));
    column->addWidget(new InlineNotice(Tone::success, QStringLiteral("Export finished"), std::nullopt, dismiss));
    auto* badges = new QHBoxLayout;
    badges->setSpacing(8);
    for (const auto status : {StyleVideoStatus::queued, StyleVideoStatus::analyzing, StyleVideoStatus::paused,
                              StyleVideoStatus::analyzed, StyleVideoStatus::failed})
        badges->addWidget(new StatusBadge(status));
    // The last badge takes a word and colour of its own instead of a status.
    badges->addWidget(new StatusBadge(QStringLiteral("Draft"), Theme::neutral));
    // The stretch takes up the spare width, so the badges keep their natural size at the left.
    badges->addStretch(1);
    column->addLayout(badges);
    auto* actions = new QWidget;
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->addWidget(new KavriButton(QStringLiteral("New Project"), Kind::primary, Size::small));
    actionRow->addWidget(new KavriButton(QStringLiteral("Import"), Kind::secondary, Size::small));
    column->addSpacing(16);
    // The alignment keeps the view at its own width in the middle; without it the layout would
    // stretch it over the full column of 520 - 16 - 16 = 488.
    column->addWidget(new EmptyStateView(QStringLiteral("film"), QStringLiteral("No projects yet"),
                                         QStringLiteral("Drop your raw footage here or start a new project. Kavri "
                                                        "makes a first edit you can review word by word."),
                                         actions),
                      0, Qt::AlignHCenter);
    column->addSpacing(16);
    page.setFixedWidth(520);
    EXPECT_TRUE(test::matchesReference(page, QStringLiteral("ui/kit/references/notices.png")));
}

TEST(KitScreenshots, Marks)
{
    QWidget page;
    auto* row = new QHBoxLayout(&page);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(32);
    row->addWidget(new KavriMark(16), 0, Qt::AlignCenter);
    row->addWidget(new KavriMark(32), 0, Qt::AlignCenter);
    // 63 is also the size of the mark inside KavriLockup(30), which the lockup test in
    // notices_test.cpp checks.
    row->addWidget(new KavriMark(63), 0, Qt::AlignCenter);
    row->addWidget(new KavriWordmark(15), 0, Qt::AlignCenter);
    row->addWidget(new KavriLockup(30), 0, Qt::AlignCenter);
    EXPECT_TRUE(test::matchesReference(page, QStringLiteral("ui/kit/references/marks.png")));
}

// Every icon at the sizes screens use, in one colour and in two.
TEST(KitScreenshots, Icons)
{
    const QStringList names = Icons::names();
    const int columns = 4, cellWidth = 250, cellHeight = 30;
    // The row count is rounded up: 9 names need (9 + 3) / 4 = 3 rows, so the image is 3 * 30 + 16
    // = 106 high, with 8 pixels of margin on each side. Adding, renaming or reordering an icon
    // changes this picture, and the reference has to follow.
    QImage image(columns * cellWidth + 16, ((names.size() + columns - 1) / columns) * cellHeight + 16,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Theme::window);
    QPainter p(&image);
    p.setFont(Theme::Typography::micro());
    for (int i = 0; i < names.size(); ++i) {
        // Names fill the grid row by row: index 5 falls in column 1 of row 1, at x 258 and y 38.
        const int x = 8 + (i % columns) * cellWidth, y = 8 + (i / columns) * cellHeight;
        // The offsets centre each icon in its 30-pixel cell: 3 + 24 + 3 for the large one, 7 + 16
        // + 7 for the small ones.
        p.drawPixmap(x, y + 3, Icons::pixmap(names[i], 24, Theme::textPrimary));
        p.drawPixmap(x + 30, y + 7, Icons::pixmap(names[i], 16, Theme::accent));
        p.drawPixmap(x + 50, y + 7, Icons::pixmap(names[i], 16, Qt::white, Theme::accent));
        p.setPen(Theme::textSecondary);
        p.drawText(QRect(x + 72, y, cellWidth - 76, cellHeight), Qt::AlignVCenter | Qt::AlignLeft, names[i]);
    }
    // The painter must let go of the image before it is read for the comparison.
    p.end();
    EXPECT_TRUE(test::matchesReference(image, QStringLiteral("ui/kit/references/icons.png")));
}

} // namespace
} // namespace kavri
