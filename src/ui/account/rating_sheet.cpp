/*
 * Runs a dialog of five stars that sends a score to the server after an export. Hovering goes from
 * a star to the sheet, which holds the one hovered number and tells all the stars to refresh, so
 * each star works out its look from shared state. A click starts a background task and accepts the
 * dialog without waiting for it. presentRatingSheet() ties the dialog to the model: the finished
 * signal clears the prompt.
 */
#include "ui/account/rating_sheet.h"

#include "app/app_state.h"
#include "app/app_task.h"
#include "app/auth_model.h"
#include "cloud/api_client.h"
#include "model/json_coding.h"
#include "ui/account/account_widgets.h"
#include "ui/kit/icons.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/motion.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

namespace kavri::account {

// Numbers count from 1 while the array counts from 0: 3 reads labels[2], "Okay", and anything
// outside 1 to 5 gives an empty string.
QString RatingSheet::label(int number)
{
    static const QString labels[] = {QStringLiteral("Unusable"), QStringLiteral("Poor"), QStringLiteral("Okay"),
                                     QStringLiteral("Good"), QStringLiteral("Great")};
    return number >= 1 && number <= 5 ? labels[number - 1] : QString();
}

QString RatingSheet::accessibleLabel(int number)
{
    return QString::number(number) + QStringLiteral(" star") + (number == 1 ? QString() : QStringLiteral("s"));
}

RatingSheet::RatingSheet(const app::RatingPrompt& prompt, app::AuthModel& auth, QWidget* parent)
    : QDialog(parent), m_prompt(prompt), m_auth(&auth)
{
    setObjectName(QStringLiteral("ratingSheet"));
    setWindowTitle(QStringLiteral("How was it?"));
    fillBackground(this, Theme::panel);
    setMinimumWidth(240);

    auto* layout = column(this, 16, 24);
    layout->addWidget(PlainText::label(QStringLiteral("How was it?"), Theme::Typography::heading(), Theme::textPrimary),
                      0, Qt::AlignHCenter);
    auto* starRow = new QWidget;
    auto* stars = row(starRow, 10);
    for (int n = 1; n <= 5; ++n) {
        auto* star = new StarButton(n, this);
        m_stars.append(star);
        stars->addWidget(star);
        connect(star, &StarButton::clicked, this, [this, n] { send(n); });
    }
    layout->addWidget(starRow, 0, Qt::AlignHCenter);

    m_close = new KavriButton(QString(), KavriButton::Kind::quiet, KavriButton::Size::small, this);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setSymbol(QStringLiteral("xmark"));
    m_close->setToolTip(QStringLiteral("Close"));
    m_close->setAccessibleName(QStringLiteral("Close"));
    connect(m_close, &KavriButton::clicked, this, &QDialog::reject);
}

// The close button is in no layout, so it is placed by hand 6 pixels from the top and right edges:
// in a 240-wide sheet, a 24-wide button starts at 210. raise() keeps it above the laid-out
// content.
void RatingSheet::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const QSize size = m_close->sizeHint();
    m_close->setGeometry(width() - size.width() - 6, 6, size.width(), size.height());
    m_close->raise();
}

void RatingSheet::hoverEntered(int number)
{
    m_hovered = number;
    for (StarButton* s : m_stars) s->refreshLit();
}

// When the pointer goes from star 2 to star 3 and the enter event comes first, m_hovered is
// already 3 as star 2 reports its leave, so that leave is ignored.
void RatingSheet::hoverLeft(int number)
{
    // Moving straight onto a neighbour never empties the row, whichever
    // event comes first.
    if (m_hovered != number) return;
    m_hovered.reset();
    for (StarButton* s : m_stars) s->refreshLit();
}

void RatingSheet::send(int rating)
{
    cloud::RatingSubmission submission;
    submission.rating = rating;
    submission.projectName = m_prompt.projectName;
    submission.projectID = json::formatUuid(m_prompt.projectID);
    submission.exportType = m_prompt.exportType;
    // Sent in the background and never awaited: a lost rating is not worth
    // a word to the user.
    QPointer<app::AuthModel> auth = m_auth;
    if (auth) {
        // The task works on a copy of the submission and a guarded pointer and touches nothing of
        // the sheet, which accept() below closes. The pointer is tested again inside, as the model
        // can be gone by the time the body runs.
        app::AppTask::start(auth, [auth, submission](CancellationToken) -> QCoro::Task<void> {
            if (!auth) co_return;
            const cloud::APIClient client = cloud::APIClient::fromConfig(&auth->session());
            try {
                auto sending = client.submitRating(submission);
                co_await std::move(sending);
            } catch (...) {}
        });
    }
    accept();
}

StarButton::StarButton(int number, RatingSheet* sheet)
    : QAbstractButton(sheet),
      m_number(number),
      m_sheet(sheet),
      m_lit(new Motion::Ease(this, QStringLiteral("lit"), Motion::kFocusMs))
{
    setObjectName(QStringLiteral("star%1").arg(number));
    setToolTip(RatingSheet::label(number));
    setAccessibleName(RatingSheet::accessibleLabel(number));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
}

// With star 3 hovered, stars 1 to 3 are lit; with none hovered, none is.
bool StarButton::isLit() const { return m_sheet->hovered() && m_number <= *m_sheet->hovered(); }

void StarButton::refreshLit() { m_lit->setOn(isLit()); }

void StarButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The filled star fades in over the outline.
    const double level = m_lit->level();
    // At level 0.25 the outline is drawn at 0.75 and the filled star at 0.25; at either end only
    // one of the two is drawn.
    if (level < 1) {
        p.setOpacity(1 - level);
        p.drawPixmap(rect(), Icons::pixmap(QStringLiteral("star"), 26, Theme::textTertiary, devicePixelRatioF()));
    }
    if (level > 0) {
        p.setOpacity(level);
        p.drawPixmap(rect(), Icons::pixmap(QStringLiteral("star.fill"), 26, Theme::accent, devicePixelRatioF()));
    }
}

void StarButton::enterEvent(QEnterEvent* event)
{
    m_sheet->hoverEntered(m_number);
    QAbstractButton::enterEvent(event);
}

void StarButton::leaveEvent(QEvent* event)
{
    m_sheet->hoverLeft(m_number);
    QAbstractButton::leaveEvent(event);
}

bool StarButton::event(QEvent* event)
{
    if (PlainText::showToolTip(this, event)) return true;
    return QAbstractButton::event(event);
}

// open() returns at once, so the caller gets a live sheet that deletes itself on closing and must
// not be held as a plain pointer past that. The sheet keeps its own copy of the prompt, so
// clearing the model's does not affect it.
RatingSheet* presentRatingSheet(app::AppState& state, app::AuthModel& auth, QWidget* window)
{
    const auto& prompt = state.ratingPrompt();
    if (!prompt) return nullptr;
    auto* sheet = new RatingSheet(*prompt, auth, window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    QPointer<app::AppState> model(&state);
    QObject::connect(sheet, &QDialog::finished, &state, [model] {
        if (model) model->setRatingPrompt(std::nullopt);
    });
    sheet->open();
    return sheet;
}

} // namespace kavri::account
