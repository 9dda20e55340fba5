/*
 * Shows the sign-in screen and keeps it in step with the auth model. A click or Return starts the
 * work in the model; the model's change signals then lead to followWorking(), followError() and
 * followUpdate(), which each read the model afresh and redraw their own part. A stacked layout
 * holds the sign-in form and, while an update is required, a wall that takes its place. The model
 * is held through a QPointer, and once it has gone it counts as idle, without an error and without
 * an update requirement.
 */
#include "ui/account/auth_view.h"

#include "app/app_task.h"
#include "app/auth_model.h"
#include "cloud/backend_config.h"
#include "ui/account/account_widgets.h"
#include "ui/account/walls.h"
#include "ui/kit/inline_notice.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/marks.h"
#include "ui/kit/motion.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>

namespace kavri::account {

QString AuthView::explanation(const QString& host)
{
    return QStringLiteral("Kavri signs you in on ") + host
           + QStringLiteral(". We'll open the page, and you'll come straight back here.");
}

// `opener` is kept as a reference and handed to each update wall, so it must outlive the view.
AuthView::AuthView(app::AuthModel& auth, cloud::UrlOpener& opener, std::optional<QString> installedVersion,
                   QWidget* parent)
    : QWidget(parent), m_auth(&auth), m_opener(opener), m_installed(std::move(installedVersion))
{
    setObjectName(QStringLiteral("authView"));
    setAccessibleName(QStringLiteral("Sign in"));
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = column(this, 0);
    auto* screen = new Surface(Theme::panel);
    screen->setTopGlow(true);
    screen->setFixedWidth(kWidth);
    outer->addWidget(screen, 0, Qt::AlignCenter);
    m_forms = new QStackedLayout(screen);

    m_signInForm = new QWidget;
    auto* form = column(m_signInForm, 0);
    form->setContentsMargins(0, 38, 0, 0);
    auto* brand = new QWidget;
    auto* brandLayout = column(brand, 6);
    brandLayout->addWidget(new KavriLockup(30), 0, Qt::AlignHCenter);
    brandLayout->addWidget(PlainText::label(QStringLiteral("Rough cuts in your style."), Theme::Typography::caption(),
                                            Theme::textSecondary),
                           0, Qt::AlignHCenter);
    form->addWidget(brand);
    form->addSpacing(24);

    m_card = new Panel(Theme::card, 14);
    auto* shadow = new QGraphicsDropShadowEffect(m_card);
    // 35% opacity: 0.35 * 255 is 89.25, cut to an alpha of 89.
    shadow->setColor(QColor(0, 0, 0, int(0.35 * 255)));
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 8);
    m_card->setGraphicsEffect(shadow);
    // The 16 points below the error come and go with it (the error's reveal
    // carries them), so the rows are spaced by hand.
    auto* card = column(m_card, 0, 24);
    auto* header = new QWidget;
    auto* headerLayout = column(header, 5);
    headerLayout->addWidget(
        PlainText::label(QStringLiteral("Sign in to Kavri"), Theme::Typography::heading(), Theme::textPrimary));
    // The wrap width is what the margins leave: 24 on each side around the card and 24 on each
    // side within it make 96, so 400 - 96 = 304. Change it together with those margins.
    m_explanation = PlainText::wrappingLabel(explanation(cloud::BackendConfig::websiteURL().host()),
                                             Theme::Typography::caption(), Theme::textSecondary, kWidth - 96);
    m_explanation->setObjectName(QStringLiteral("explanation"));
    headerLayout->addWidget(m_explanation);
    card->addWidget(header);
    card->addSpacing(16);
    m_button =
        new SpinningButton(QStringLiteral("Sign in or create an account"), KavriButton::Kind::primary, Qt::white);
    m_button->setObjectName(QStringLiteral("signIn"));
    m_button->setFullWidth(true);
    card->addWidget(m_button);
    auto* cardHolder = new QWidget;
    auto* holderLayout = column(cardHolder, 0);
    holderLayout->setContentsMargins(24, 0, 24, 24);
    holderLayout->addWidget(m_card);
    form->addWidget(cardHolder);
    m_forms->addWidget(m_signInForm);

    connect(m_button, &KavriButton::clicked, this, &AuthView::signIn);
    connect(&auth, &app::AuthModel::isWorkingChanged, this, &AuthView::followWorking);
    connect(&auth, &app::AuthModel::errorMessageChanged, this, &AuthView::followError);
    connect(&auth, &app::AuthModel::updateRequiredChanged, this, &AuthView::followUpdate);
    // The signals report only changes, so the model's present state is read once by hand: an error
    // or update requirement that already stands is shown from the start. This comes after the
    // button is in the card, because followError() places its notice relative to it.
    followWorking();
    followError();
    followUpdate();
}

void AuthView::keyPressEvent(QKeyEvent* event)
{
    // The sign-in button is the window's default: Return presses it.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_forms->currentWidget() == m_signInForm) {
        // Return is consumed even while the button is disabled, so it does not travel on to a
        // parent widget.
        if (m_button->isEnabled()) m_button->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AuthView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The view takes the focus itself so that Return reaches keyPressEvent() without a click
    // first. A child that already has the focus keeps it; with no focus widget at all,
    // isAncestorOf() is false and the view takes it.
    if (!isAncestorOf(QApplication::focusWidget())) setFocus(Qt::OtherFocusReason);
}

void AuthView::signIn()
{
    if (!m_auth || m_auth->isWorking()) return;
    // Set before the task starts, so that followWorking() finds it and stops the spinner however
    // soon the work ends.
    m_pending = Pending::browser;
    m_button->setSpinning(true);
    // Not kept, not cancelled: the model ends the work and says so through
    // isWorking.
    QPointer<app::AuthModel> auth = m_auth;
    // The task captures only the guarded model and not the view, so it does not depend on the view
    // still being there.
    app::AppTask::start(m_auth, [auth](CancellationToken) -> QCoro::Task<void> {
        if (!auth) co_return;
        auto opening = auth->openSignInInBrowser();
        co_await std::move(opening);
    });
}

// Work that did not start from this button disables it but shows no spinner, because only signIn()
// sets m_pending.
void AuthView::followWorking()
{
    const bool working = m_auth && m_auth->isWorking();
    m_button->setEnabled(!working);
    if (!working && m_pending) {
        m_pending.reset();
        m_button->setSpinning(false);
    }
}

void AuthView::followError()
{
    const std::optional<QString> message = m_auth ? m_auth->errorMessage() : std::nullopt;
    if (m_errorReveal) {
        // It goes out the way it came; the card shrinks with it.
        m_errorReveal->leave();
        // Both pointers are dropped at once, so errorNotice() does not return a notice that is on
        // its way out.
        m_errorReveal = nullptr;
        m_notice = nullptr;
    }
    // There is a message only when m_auth is alive, so the model is used unchecked from here on.
    if (!message) return;
    // No browser took the page: the user can open its address by hand.
    const std::optional<QUrl> page = m_auth->unopenedSignInPage();
    std::optional<QString> detail;
    KavriButton* copy = nullptr;
    if (page) {
        detail = QStringLiteral("Or copy its address and open it in your browser.");
        copy = new KavriButton(QStringLiteral("Copy Address"), KavriButton::Kind::secondary, KavriButton::Size::small);
        copy->setObjectName(QStringLiteral("copySignInAddress"));
        // The encoded form keeps spaces and non-ASCII characters as percent escapes, so the
        // address pastes as one piece. The handler holds its own copy: it gives the page this
        // notice was made for, whatever the model does later.
        const QString address = page->toString(QUrl::FullyEncoded);
        connect(copy, &KavriButton::clicked, copy, [copy, address] {
            QGuiApplication::clipboard()->setText(address);
            copy->setText(QStringLiteral("Copied"));
        });
    }
    m_notice = new InlineNotice(InlineNotice::Tone::error, *message, detail, copy);
    m_notice->setObjectName(QStringLiteral("signInError"));
    auto* card = static_cast<QBoxLayout*>(m_card->layout());
    // It comes in from the top edge; the card grows to make room.
    m_errorReveal = new Motion::Reveal(m_notice);
    m_errorReveal->setSpaceBelow(16);
    // Inserting at the button's index pushes the button down: with the header at 0, the spacing at
    // 1 and the button at 2, the reveal takes 2 and the button moves to 3. The index is looked up
    // each time because an earlier reveal may still be in the layout.
    card->insertWidget(card->indexOf(m_button), m_errorReveal);
    m_errorReveal->show();
    m_errorReveal->enter();
}

void AuthView::followUpdate()
{
    const std::optional<app::UpdateRequirement> update =
        m_auth ? m_auth->updateRequired() : std::optional<app::UpdateRequirement>();
    // A wall is not updated in place: each change removes the old one and builds anew from the
    // current requirement. The page in the stack is the holder around the wall, so the holder is
    // what gets removed and deleted, and the wall goes with it as its child.
    if (m_wall) {
        m_forms->removeWidget(m_wall->parentWidget());
        m_wall->parentWidget()->deleteLater();
        m_wall = nullptr;
    }
    if (!update) {
        m_forms->setCurrentWidget(m_signInForm);
        return;
    }
    auto* holder = new QWidget;
    auto* layout = column(holder, 0, 24);
    m_wall = new UpdateWall(*update, true, m_installed, m_opener);
    layout->addWidget(m_wall, 0, Qt::AlignCenter);
    m_forms->addWidget(holder);
    m_forms->setCurrentWidget(holder);
}

} // namespace kavri::account
