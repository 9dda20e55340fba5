/*
 * Tests the feedback sheet from typing to thanks, and the character counting its limit rests on.
 * Each sheet test starts signed in, opens an active sheet and fills it through the clipboard or
 * the keyboard, as a person would. What was sent is read back from the local service, while
 * refusals and delays are faults set there before the sheet sends. The sheet's requests run in the
 * background, so the tests wait on its state or on the service's log.
 */
#include "account_fixture.h"

#include "ui/account/account_widgets.h"
#include "ui/account/feedback_sheet.h"
#include "ui/account/graphemes.h"
#include "ui/kit/inline_notice.h"
#include "ui/kit/theme.h"

#include "support/ui/real_input.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

using namespace kavri;
using namespace kavri::test;
using kavri::account::FeedbackSheet;

namespace {

class Feedback : public AccountFixture {
protected:
    void SetUp() override
    {
        AccountFixture::SetUp();
        reachApp();
    }
    // The caller owns the sheet and may destroy it while a request is running, which one test
    // below does on purpose.
    std::unique_ptr<FeedbackSheet> sheet()
    {
        auto sheet = std::make_unique<FeedbackSheet>(*state, *auth);
        ui::showActive(sheet.get());
        return sheet;
    }
    // Goes through the field's own paste, so that the limit is applied as it is for a person. It
    // replaces what the clipboard held.
    static void paste(FeedbackSheet& sheet, const QString& text)
    {
        QApplication::clipboard()->setText(text);
        sheet.messageField()->paste();
    }
    // The service keeps each body as a string of JSON inside its own JSON answer, so it is parsed
    // a second time. With nothing sent the result is an empty object.
    QJsonObject lastFeedbackBody()
    {
        const QJsonArray sent = service->admin(s("GET"), s("feedback")).json()[s("feedback")].toArray();
        if (sent.isEmpty()) return {};
        return QJsonDocument::fromJson(sent.last().toObject().value(s("body")).toString().toUtf8()).object();
    }
};

} // namespace

TEST(Graphemes, CountAndCutAsAPersonReads)
{
    const QString thumb = s("\U0001F44D\U0001F3FD"); // thumbs up, skin tone: one character
    const QString accented = s("e\u0301");           // e and a combining accent
    // Sizes in QString differ from these counts: the thumb takes 4 UTF-16 units, so two thumbs and
    // an "a" are 9 units but 3 characters. A line end of \r\n is one character as well, so keeping
    // 2 of "a\r\nb" keeps 3 units.
    const struct {
        QString text;
        qsizetype count;
        qsizetype keep;
        QString kept;
    } cases[] = {
        {s(""), 0, 3, s("")},
        {s("abc"), 3, 2, s("ab")},
        {thumb + thumb + s("a"), 3, 2, thumb + thumb},
        {accented + accented, 2, 1, accented},
        {s("a\r\nb"), 3, 2, s("a\r\n")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(account::Graphemes::count(c.text), c.count);
        EXPECT_EQ(account::Graphemes::first(c.text, c.keep), c.kept);
    }
}

TEST_F(Feedback, TheMessageIsKeptTo5000Characters)
{
    const QString thumb = s("\U0001F44D\U0001F3FD");
    // White space counts towards the limit, 8 characters in the first row, but cannot be sent
    // alone. The emoji row pastes 20004 UTF-16 units and keeps 20000 of them, 5000 whole
    // characters, so a cut by units would fail it.
    const struct {
        const char* name;
        QString pasted;
        qsizetype count;
        bool canSend;
    } cases[] = {
        {"only white space", s("  \n\n  \t "), 8, false},
        {"exactly the limit", QString(5000, QLatin1Char('a')), 5000, true},
        {"6000 pasted", QString(6000, QLatin1Char('b')), 5000, true},
        {"emoji over the limit", thumb.repeated(5001), 5000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s1 = sheet();
        paste(*s1, c.pasted);
        EXPECT_EQ(account::Graphemes::count(s1->messageField()->toPlainText()), c.count);
        EXPECT_EQ(s1->counter()->text(), FeedbackSheet::counterText(c.count));
        // The colour changes on reaching the limit, not on passing it, since the text never gets
        // longer than that.
        EXPECT_EQ(s1->counter()->palette().color(QPalette::WindowText),
                  c.count >= FeedbackSheet::kLimit ? Theme::processing : Theme::textSecondary);
        EXPECT_EQ(s1->sendButton()->isEnabled(), c.canSend);
    }
    EXPECT_EQ(FeedbackSheet::counterText(42), s("42 / 5000"));
}

TEST_F(Feedback, ACharacterTypedIntoAFullTextPushesTheLastOneOut)
{
    auto s1 = sheet();
    // 4999 x and a z fill the text exactly. The b typed in front would make 5001, so the z at the
    // end goes, leaving b and 4999 x.
    paste(*s1, QString(4999, QLatin1Char('x')) + s("z"));
    s1->messageField()->moveCursor(QTextCursor::Start);
    ASSERT_EQ(QApplication::focusWidget(), s1->messageField());
    ui::typeText(s("b"));
    const QString text = s1->messageField()->toPlainText();
    EXPECT_EQ(text.size(), 5000);
    EXPECT_TRUE(text.startsWith(s("bx")));
    EXPECT_TRUE(text.endsWith(s("x")));
}

TEST_F(Feedback, ReturnSendsTheTrimmedTextWithKindAndContextThenReturnCloses)
{
    // The service takes its time with the answer, so that the sheet is seen
    // while it waits whatever the machine's speed.
    service->admin(
        s("POST"), s("faults"),
        QJsonArray{QJsonObject{{"method", "POST"}, {"path", "/v1/feedback"}, {"delay_ms", 3000}, {"times", 1}}});
    auto s1 = sheet();
    s1->kindMenu()->setCurrentIndex(1);
    paste(*s1, s("  \n The timeline  jumps.\nTwice. \n "));
    // Nobody clicked into the field: it has the focus from the start, and Return in it sends
    // instead of adding a line.
    ASSERT_EQ(QApplication::focusWidget(), s1->messageField());
    ui::pressKey(Qt::Key_Return);
    EXPECT_TRUE(s1->isSending());
    EXPECT_FALSE(s1->cancelButton()->isEnabled());
    EXPECT_FALSE(s1->sendButton()->isEnabled());
    EXPECT_EQ(s1->sendButton()->accessibleName(), s("Sending\u2026"));
    // Escape does nothing while the request runs.
    ui::pressKey(Qt::Key_Escape);
    EXPECT_TRUE(s1->isVisible());

    // The answer is held back for 3 seconds, close to the 5 seconds qWaitFor allows by default,
    // hence the longer limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s1->didSend(); }, 60'000));
    const QJsonObject body = lastFeedbackBody();
    EXPECT_EQ(body.value(s("kind")).toString(), s("feature"));
    // Only the ends are trimmed; the double space and the line break inside the message stay as
    // written.
    EXPECT_EQ(body.value(s("description")).toString(), s("The timeline  jumps.\nTwice."));
    EXPECT_EQ(body.value(s("context")).toString(), s("Projects list"));
    ASSERT_TRUE(s1->doneButton());
    EXPECT_TRUE(matchesReference(*s1, accountReference("feedback_thanks")));
    ui::pressKey(Qt::Key_Return);
    EXPECT_FALSE(s1->isVisible());
    EXPECT_EQ(s1->result(), QDialog::Accepted);
}

TEST_F(Feedback, ARefusalShowsItsSentenceAndKeepsTheText)
{
    // The sheet words a 404 itself and does not show the service's "Slow down.". The fault holds
    // for one request, so the second send below succeeds.
    fault(s("POST"), s("/v1/feedback"), 404, QJsonObject{{"error", "not_found"}, {"message", "Slow down."}});
    auto s1 = sheet();
    paste(*s1, s("Export froze."));
    ui::click(s1->sendButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s1->isSending(); }));
    ASSERT_TRUE(s1->errorNotice());
    EXPECT_EQ(s1->errorNotice()->titleView()->text(),
              s("You're sending feedback too quickly. Please wait a few minutes and try again."));
    EXPECT_EQ(s1->messageField()->toPlainText(), s("Export froze."));
    EXPECT_TRUE(s1->sendButton()->isEnabled());
    EXPECT_TRUE(matchesReference(*s1, accountReference("feedback_error")));

    // Sending again clears the old sentence at once.
    QPointer<QWidget> notice = s1->errorNotice();
    // The old notice has to be gone before the answer is waited for, and deleted rather than
    // hidden, which the QPointer shows.
    ui::click(s1->sendButton());
    EXPECT_FALSE(s1->errorNotice());
    EXPECT_FALSE(notice);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s1->didSend(); }));
}

TEST_F(Feedback, EscapeCancelsAndASheetGoneBeforeTheAnswerIsLeftAlone)
{
    {
        auto s1 = sheet();
        ui::pressKey(Qt::Key_Escape);
        EXPECT_EQ(s1->result(), QDialog::Rejected);
        EXPECT_FALSE(s1->isVisible());
    }
    auto s2 = sheet();
    paste(*s2, s("Gone soon."));
    ui::click(s2->sendButton());
    s2.reset();
    // The request reaches the service although its sheet is already destroyed, so feedback once
    // sent is not lost by closing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !requests(s("POST"), s("/v1/feedback")).isEmpty(); }));
    // The answer arrives with no sheet to show it in; a later request ends
    // after it.
    await(auth->refreshMe());
    SUCCEED();
}

TEST_F(Feedback, TheFormLooksAsReviewed)
{
    auto s1 = sheet();
    // The picture thus shows a counter at 35 / 5000 and a send button that is enabled.
    paste(*s1, s("The waveform disappears after undo."));
    EXPECT_TRUE(matchesReference(*s1, accountReference("feedback_form")));
}
