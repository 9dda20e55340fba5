/*
 * Runs the feedback dialog from typing to the service's answer. Each edit goes through
 * textChanged(), which enforces the length limit, updates the counter, resizes the field and calls
 * refresh(); that sets the buttons from m_isSending and the text, then fits the dialog's height.
 * send() copies the input, starts the request and leaves the rest to finish(), which closes the
 * dialog, swaps the form for a thank-you page or shows an error above the buttons. The height is
 * fixed, so a change of content must be followed by fit().
 */
#include "ui/account/feedback_sheet.h"

#include "app/app_state.h"
#include "app/app_task.h"
#include "app/auth_model.h"
#include "ui/account/account_widgets.h"
#include "ui/account/graphemes.h"
#include "ui/kit/field_box.h"
#include "ui/kit/inline_notice.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

namespace kavri::account {

namespace {

// `raw` is the value passed to the model as the kind, `label` the text in the menu. Both are read
// as Latin-1, so keep them to plain ASCII. The first entry is the one selected at the start.
struct FeedbackKind {
    const char* raw;
    const char* label;
};
constexpr FeedbackKind kKinds[] = {{"bug", "Bug report"}, {"feature", "Feature request"}};

bool isReturn(const QKeyEvent* key) { return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter; }

} // namespace

QString FeedbackSheet::counterText(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" / ") + QString::number(kLimit);
}

FeedbackSheet::FeedbackSheet(app::AppState& state, app::AuthModel& auth, QWidget* parent)
    : QDialog(parent), m_state(&state), m_auth(&auth)
{
    setObjectName(QStringLiteral("feedbackSheet"));
    setWindowTitle(QStringLiteral("Send feedback"));
    fillBackground(this, Theme::panel);
    setFixedWidth(kWidth);

    m_outer = new QVBoxLayout(this);
    m_outer->setSpacing(24);
    m_outer->setContentsMargins(24, 24, 24, 24);

    auto* header = new QWidget;
    auto* headerLayout = column(header, 4);
    headerLayout->addWidget(
        PlainText::label(QStringLiteral("Send feedback"), Theme::Typography::heading(), Theme::textPrimary));
    headerLayout->addWidget(PlainText::label(QStringLiteral("Found a bug or want a feature? Tell us."),
                                             Theme::Typography::caption(), Theme::textSecondary));
    m_outer->addWidget(header);

    m_form = new QWidget;
    auto* form = column(m_form, 24);
    auto* fields = new QWidget;
    // Kept as a member because finish() appends the error notice to it, below the message block.
    m_fields = static_cast<QVBoxLayout*>(column(fields, 16));

    auto* kindBlock = new QWidget;
    auto* kindLayout = column(kindBlock, 6);
    kindLayout->addWidget(PlainText::label(QStringLiteral("Kind"), Theme::Typography::label(), Theme::textSecondary));
    m_kind = new QComboBox;
    m_kind->setObjectName(QStringLiteral("kind"));
    for (const FeedbackKind& k : kKinds) m_kind->addItem(QString::fromLatin1(k.label), QString::fromLatin1(k.raw));
    kindLayout->addWidget(m_kind, 0, Qt::AlignLeft);
    m_fields->addWidget(kindBlock);

    auto* messageBlock = new QWidget;
    auto* messageLayout = column(messageBlock, 6);
    m_message = new QPlainTextEdit;
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setPlaceholderText(QStringLiteral("What happened, or what would you like?"));
    // Tab moves on to the next control instead of typing a tab character.
    m_message->setTabChangesFocus(true);
    // The text field would take Return as a new line, so eventFilter() has to see the key first.
    m_message->installEventFilter(this);
    auto* field = new LabelledField(QStringLiteral("Message"), m_message);
    messageLayout->addWidget(field);
    m_counter = PlainText::label(counterText(0), Theme::Typography::caption(), Theme::textSecondary);
    m_counter->setObjectName(QStringLiteral("counter"));
    messageLayout->addWidget(m_counter, 0, Qt::AlignRight);
    m_fields->addWidget(messageBlock);
    form->addWidget(fields);

    auto* buttons = new QWidget;
    auto* buttonRow = row(buttons, 10);
    buttonRow->addStretch(1);
    m_cancel = new KavriButton(QStringLiteral("Cancel"), KavriButton::Kind::secondary);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_send = new SpinningButton(QStringLiteral("Send"), KavriButton::Kind::primary, Qt::white);
    m_send->setObjectName(QStringLiteral("send"));
    buttonRow->addWidget(m_cancel);
    buttonRow->addWidget(m_send);
    form->addWidget(buttons);
    m_outer->addWidget(m_form);

    connect(m_cancel, &KavriButton::clicked, this, &FeedbackSheet::reject);
    connect(m_send, &KavriButton::clicked, this, &FeedbackSheet::send);
    connect(m_message, &QPlainTextEdit::textChanged, this, &FeedbackSheet::textChanged);
    // The field's height comes first, since refresh() ends by measuring the whole dialog. Both
    // need the buttons and fields above to exist.
    growField();
    refresh();
    m_message->setFocus(Qt::OtherFocusReason);
}

// Text of only whitespace does not count. send() asks this too, so Return cannot get round a
// disabled button.
bool FeedbackSheet::canSend() const { return !m_isSending && !m_message->toPlainText().trimmed().isEmpty(); }

void FeedbackSheet::textChanged()
{
    // setPlainText() below emits textChanged again; the flag makes that nested call return at
    // once.
    if (m_cutting) return;
    const QString text = m_message->toPlainText();
    qsizetype count = Graphemes::count(text);
    if (count > kLimit) {
        // Cut, not refused: a paste keeps its start, a character typed into
        // a full text pushes the last one out.
        const int position = m_message->textCursor().position();
        // The limit counts graphemes while cursor positions count UTF-16 units, so `kept` may be
        // longer than 5000 units, and the cursor is bounded by its size instead of kLimit. After
        // pasting 6000 plain letters into an empty field the cursor moves from 6000 to 5000; after
        // typing at position 10 of a full text it stays at 11. The position is read beforehand
        // because setPlainText() sends the cursor to the start.
        const QString kept = Graphemes::first(text, kLimit);
        m_cutting = true;
        m_message->setPlainText(kept);
        QTextCursor cursor = m_message->textCursor();
        cursor.setPosition(std::min<int>(position, int(kept.size())));
        m_message->setTextCursor(cursor);
        m_cutting = false;
        count = kLimit;
    }
    m_counter->setText(counterText(count));
    // The colour changes on reaching the limit: 4999 is still in the ordinary colour, 5000 is not.
    PlainText::setColour(m_counter, count >= kLimit ? Theme::processing : Theme::textSecondary);
    growField();
    refresh();
}

void FeedbackSheet::growField()
{
    // From 5 to 10 lines, scrolling beyond.
    const QFontMetrics fm(m_message->font());
    const int margins = int(m_message->document()->documentMargin() * 2) + m_message->contentsMargins().top()
                        + m_message->contentsMargins().bottom();
    int lines = 0;
    // Wrapped lines count, not just paragraphs: three paragraphs of 1, 4 and 2 lines make 7. A
    // block not laid out yet reports 0 and is taken as 1. The loop stops once past 10, as the
    // clamp makes any larger sum 10 anyway.
    for (QTextBlock b = m_message->document()->begin(); b.isValid() && lines <= 10; b = b.next())
        lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    lines = std::clamp(lines, 5, 10);
    m_message->setFixedHeight(lines * fm.lineSpacing() + margins);
}

void FeedbackSheet::fit()
{
    // 460 wide; the height follows the content.
    layout()->activate();
    const int height = layout()->hasHeightForWidth() ? layout()->heightForWidth(kWidth) : sizeHint().height();
    setFixedHeight(std::max(height, layout()->minimumSize().height()));
}

// Call this after changing m_isSending or the notice. An empty busy text puts the button's title
// back, and fit() comes last because the changes before it can alter the height.
void FeedbackSheet::refresh()
{
    m_send->setEnabled(canSend());
    m_cancel->setEnabled(!m_isSending);
    m_send->setBusy(m_isSending ? QStringLiteral("Sending\u2026") : QString());
    fit();
}

void FeedbackSheet::send()
{
    if (!canSend() || !m_state || !m_auth) return;
    // Everything the request needs is copied here, so edits made while it runs do not affect it.
    const QString kind = m_kind->currentData().toString();
    const QString text = m_message->toPlainText().trimmed();
    const QString context = m_state->feedbackContext();
    m_isSending = true;
    m_errorMessage.reset();
    if (m_notice) {
        // Hidden at once because deleteLater() waits for the event loop; until then a visible
        // notice would still take up room when refresh() measures the dialog.
        m_notice->hide();
        m_notice->deleteLater();
        m_notice = nullptr;
    }
    refresh();
    // The request is not tied to the sheet: it ends even when the sheet has
    // gone, and then touches nothing.
    QPointer<FeedbackSheet> self(this);
    QPointer<app::AuthModel> auth = m_auth;
    app::AppTask::start(m_auth, [self, auth, kind, text, context](CancellationToken) -> QCoro::Task<void> {
        if (!auth) co_return;
        auto sending = auth->sendFeedback(kind, text, context);
        const app::FeedbackAnswer answer = co_await std::move(sending);
        // The sheet may have been destroyed during the wait, so it is checked only now, after the
        // answer is in.
        if (self) self->finish(answer);
    });
}

void FeedbackSheet::finish(const app::FeedbackAnswer& answer)
{
    using Outcome = app::FeedbackAnswer::Outcome;
    m_isSending = false;
    if (answer.outcome == Outcome::takenOver) {
        // Signed out or walled off: nothing was sent, and the sections that
        // opened the sheet are going.
        done(QDialog::Rejected);
        return;
    }
    if (answer.outcome == Outcome::refused) m_errorMessage = answer.sentence;
    if (answer.outcome == Outcome::sent) {
        m_didSend = true;
        // Hidden, not deleted: the accessors for the field, the counter and the buttons still
        // point into it.
        m_form->hide();
        m_thanks = new QWidget;
        m_thanks->setObjectName(QStringLiteral("thanks"));
        auto* layout = column(m_thanks, 24);
        layout->addWidget(new InlineNotice(InlineNotice::Tone::success, QStringLiteral("Thanks \u2014 we got it."),
                                           QStringLiteral("We read every message. We may email you if we need "
                                                          "more detail.")));
        auto* buttons = new QWidget;
        auto* buttonRow = row(buttons, 10);
        buttonRow->addStretch(1);
        m_done = new KavriButton(QStringLiteral("Done"));
        m_done->setObjectName(QStringLiteral("done"));
        buttonRow->addWidget(m_done);
        layout->addWidget(buttons);
        m_outer->addWidget(m_thanks);
        connect(m_done, &KavriButton::clicked, this, &QDialog::accept);
        // Shown explicitly so that fit() counts it now; a layout skips hidden widgets and shows a
        // newly added one only later.
        m_thanks->show();
        fit();
        // With the focus on the dialog itself, Return reaches keyPressEvent(), which now accepts
        // instead of sending.
        setFocus(Qt::OtherFocusReason);
        return;
    }
    // An answer that is neither taken over nor sent ends here. The message stays in the field, so
    // the user can send it again.
    m_notice = new InlineNotice(InlineNotice::Tone::error, answer.sentence);
    m_notice->setObjectName(QStringLiteral("feedbackError"));
    m_fields->addWidget(m_notice);
    m_notice->show();
    refresh();
}

// Cancel, Escape and closing the window all come through here, so one check holds the dialog open.
void FeedbackSheet::reject()
{
    // Not while the request runs.
    if (m_isSending) return;
    QDialog::reject();
}

bool FeedbackSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_message && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Return sends; Shift-Return starts a new line.
        if (isReturn(key) && !(key->modifiers() & Qt::ShiftModifier)) {
            send();
            // The key is swallowed even when send() declines, so Return in an empty field adds no
            // line.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FeedbackSheet::keyPressEvent(QKeyEvent* event)
{
    // Reached when the focus is outside the message field. Return is not passed to QDialog, which
    // would press its default button; Escape is, and ends in reject().
    if (isReturn(event)) {
        if (m_didSend)
            accept();
        else
            send();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace kavri::account
