/*
 * Takes the user's search, steps through the matches and closes the search again, while the
 * review's find state holds the text and the results. Typing and the buttons act on that state,
 * and its signals lead back to refresh, which brings the field, summary and step buttons into
 * line. An event filter on the field reports whether the user is typing and catches Return. The
 * bar has to be hidden before it is destroyed, since the destructor leaves the editing flag as it
 * is.
 */
#include "ui/review/bars/find_bar.h"

#include "review/review_state.h"
#include "ui/kit/icons.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/key_names.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/symbol_button.h"
#include "ui/kit/theme.h"
#include "ui/review/bars/bar_look.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

namespace kavri {

FindBar::FindBar(ReviewState& review, QWidget* parent) : QWidget(parent), m_review(&review)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(6);

    m_glass = new SymbolView(QStringLiteral("magnifyingglass"), 10, Theme::textTertiary, this);
    row->addWidget(m_glass, 0, Qt::AlignVCenter);

    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(QStringLiteral("Find in transcript"));
    m_field->setFrame(false);
    m_field->setFont(Theme::Typography::system(11));
    m_field->setFixedWidth(200);
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::Text, Theme::textPrimary);
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::PlaceholderText, Theme::textTertiary);
    m_field->setPalette(palette);
    // The filter sees the field's focus changes and keys before the field does, which saves a
    // subclass of QLineEdit.
    m_field->installEventFilter(this);
    row->addWidget(m_field, 0, Qt::AlignVCenter);

    m_summary = PlainText::label(QString(), bars::monospaced(10), Theme::textTertiary, this);
    m_summary->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_summary, 0, Qt::AlignVCenter);

    m_previous = new SymbolButton(QStringLiteral("chevron.up"), 9, QSize(16, 14), this);
    m_previous->setToolTip(QStringLiteral("Previous match (") + KeyNames::of(Qt::SHIFT | Qt::Key_Return)
                           + QLatin1Char(')'));
    row->addWidget(m_previous, 0, Qt::AlignVCenter);
    m_next = new SymbolButton(QStringLiteral("chevron.down"), 9, QSize(16, 14), this);
    m_next->setToolTip(QStringLiteral("Next match (") + KeyNames::of(Qt::Key_Return) + QLatin1Char(')'));
    row->addWidget(m_next, 0, Qt::AlignVCenter);

    row->addSpacing(10);
    row->addStretch(1);

    m_done = new KavriButton(QStringLiteral("Done"), KavriButton::Kind::quiet, KavriButton::Size::small, this);
    m_done->setToolTip(QStringLiteral("Close the find bar (Esc)"));
    row->addWidget(m_done, 0, Qt::AlignVCenter);

    ReviewFind& find = review.find();
    // textEdited fires for the user's typing but not for setText, so the text that refresh writes
    // into the field does not come back as a new search.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_review) m_review->find().setSearchText(text);
    });
    connect(m_previous, &QAbstractButton::clicked, this, [this] { search(false); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { search(true); });
    connect(m_done, &QAbstractButton::clicked, this, &FindBar::close);
    // The summary also depends on whether a search is in effect, which has
    // no signal of its own: every change of the find state refreshes it.
    for (auto signal : {&ReviewFind::searchTextChanged, &ReviewFind::searchMatchesChanged,
                        &ReviewFind::searchIndexChanged, &ReviewFind::findClosed})
        connect(&find, signal, this, &FindBar::refresh);
    // If the bar is already visible, opening the search again brings no show event; this
    // connection returns the focus to the field.
    connect(&find, &ReviewFind::findOpened, this, &FindBar::takeFocus);
    refresh();
}

FindBar::~FindBar()
{
    // The review is not told here: its other listeners may be half torn down
    // already. Whoever removes the bar hides it first (hideEvent ends the editing).
    m_field->removeEventFilter(this);
}

void FindBar::search(bool forward)
{
    if (!m_review) return;
    m_review->find().runSearch(forward);
    // Refreshes directly, so the display is right after a step even if the step emitted no signal.
    refresh();
}

void FindBar::close()
{
    if (!m_review) return;
    m_review->find().closeFind();
    // Closing announces itself before the results go: read them afterwards.
    refresh();
}

void FindBar::takeFocus()
{
    // A request made while the bar is hidden is dropped; showEvent asks again once the bar
    // appears.
    if (isVisible()) m_field->setFocus(Qt::OtherFocusReason);
}

void FindBar::setEditing(bool editing)
{
    if (m_review) m_review->find().setIsEditingSearch(editing);
    // The glass is recoloured even when the review is gone, so it still follows the focus.
    m_glass->setColour(editing ? Theme::accent : Theme::textTertiary);
}

void FindBar::refresh()
{
    if (!m_review) return;
    const ReviewFind& find = m_review->find();
    // setText moves the caret to the end and clears the undo history. When the user inserts a
    // letter in mid-word, the state already holds the same text on return here, and the comparison
    // keeps the caret in place.
    if (m_field->text() != find.searchText()) m_field->setText(find.searchText());

    const std::optional<QString> summary = find.searchSummary();
    // No summary is different from a summary of no matches: the first hides the label, the second
    // shows its text in the dimmer colour.
    m_summary->setVisible(summary.has_value());
    m_summary->setText(summary.value_or(QString()));
    PlainText::setColour(m_summary, find.searchMatches().isEmpty() ? Theme::textTertiary : Theme::accent);

    // The untrimmed text: spaces enable the buttons, and a step then clears.
    const bool hasText = !find.searchText().isEmpty();
    for (SymbolButton* button : {m_previous, m_next}) {
        button->setEnabled(hasText);
        button->setColour(hasText ? Theme::textSecondary : Theme::textTertiary);
    }
}

void FindBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::card);
    bars::paintBottomHairline(p, *this);
}

void FindBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
    takeFocus();
}

void FindBar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Losing the focus is not enough to end the editing: with a context menu open, FocusOut leaves
    // the flag set, and hiding the bar then has to clear it.
    setEditing(false);
}

void FindBar::keyPressEvent(QKeyEvent* event)
{
    // Qt reports the Command key as ControlModifier on macOS. The comparison is exact, so a
    // further modifier such as Shift does not close the bar.
    const bool commandPeriod = event->key() == Qt::Key_Period && event->modifiers() == Qt::ControlModifier;
    if (event->key() == Qt::Key_Escape || commandPeriod) {
        // The line edit leaves Esc unhandled, so the key travels up from the field to the bar and
        // closes it from there too.
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        switch (event->type()) {
        case QEvent::FocusIn:
            setEditing(true);
            break;
        case QEvent::FocusOut:
            // A context menu borrows the focus; the user is still typing.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) setEditing(false);
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Both Return and the keypad's Enter step forward, or backwards with Shift.
                // Returning true keeps the key from the field itself.
                search(!key->modifiers().testFlag(Qt::ShiftModifier));
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kavri
