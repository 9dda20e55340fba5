/*
 * Builds the Settings window: a tab widget with a general pane bound to a preference and the
 * updater, and an account pane drawn from the auth model. The general pane is built once, and its
 * switches follow their models in both directions. The account pane discards its content and
 * builds it again in rebuild() when the auth model signals a change, a refresh starts or ends, or
 * a request is answered. Each rebuild emits contentChanged, which makes SettingsView::fitPane()
 * resize the view. Background tasks hold guarded pointers, since pane or model can be gone when an
 * await returns.
 */
#include "ui/account/settings_view.h"

#include "app/auth_model.h"
#include "app/restorable_cuts_preference.h"
#include "app/updater.h"
#include "ui/account/account_widgets.h"
#include "ui/kit/divider.h"
#include "ui/kit/icons.h"
#include "ui/kit/inline_notice.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"
#include "ui/shell/account_minutes.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>

namespace kavri::account {

namespace {

constexpr double kDisabledOpacity = 0.45;

QCheckBox* settingsSwitch(const QString& label, const char* name)
{
    auto* box = new QCheckBox(label);
    box->setObjectName(QLatin1String(name));
    box->setFont(Theme::Typography::body());
    QPalette pal = box->palette();
    pal.setColor(QPalette::WindowText, Theme::textPrimary);
    // A switch that cannot be used says so: its label fades as a kit button does.
    pal.setColor(QPalette::Disabled, QPalette::WindowText, Theme::withOpacity(Theme::textPrimary, kDisabledOpacity));
    pal.setColor(QPalette::Highlight, Theme::accent);
    box->setPalette(pal);
    return box;
}

QLabel* caption(const QString& text, int maxWidth = 340)
{
    return PlainText::wrappingLabel(text, Theme::Typography::caption(), Theme::textSecondary, maxWidth);
}

} // namespace

// Stacks an upper-case heading over a card. m_content is the layout inside the card, where a
// group's rows belong, not the outer layout that holds heading and card.
SettingsGroup::SettingsGroup(const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* layout = column(this, 10);
    QFont font = Theme::Typography::label();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    font.setCapitalization(QFont::AllUppercase);
    m_title = PlainText::label(title, font, Theme::textSecondary);
    m_title->setObjectName(QStringLiteral("groupTitle"));
    layout->addWidget(m_title);
    m_panel = new Panel(Theme::card, 10);
    m_content = static_cast<QVBoxLayout*>(column(m_panel, 10, 16));
    layout->addWidget(m_panel);
}

SettingsRow::SettingsRow(const QString& label, QWidget* value, QWidget* parent) : QWidget(parent), m_value(value)
{
    auto* layout = row(this, 0);
    m_label = PlainText::label(label, Theme::Typography::body(), Theme::textSecondary);
    m_label->setObjectName(QStringLiteral("rowLabel"));
    layout->addWidget(m_label);
    // The stretch after this gap takes the spare width, so the label sits left, the value right,
    // and at least 10 pixels lie between them.
    layout->addSpacing(10);
    layout->addStretch(1);
    layout->addWidget(value);
}

SettingsHelp::SettingsHelp(const QString& text, QWidget* parent)
    : KavriButton(QString(), Kind::quiet, Size::small, parent), m_text(text)
{
    setObjectName(QStringLiteral("help"));
    setSymbol(QStringLiteral("questionmark.circle"));
    setAccessibleName(QStringLiteral("What this does"));
    connect(this, &KavriButton::clicked, this, &SettingsHelp::open);
}

bool SettingsHelp::isShowing() const { return m_popover && m_popover->isVisible(); }

// Builds the popup on the first click and keeps it in m_popover, so later clicks only move it
// under the button and show it again.
void SettingsHelp::open()
{
    // Only ever opens; a click outside the popup closes it.
    if (isShowing()) return;
    if (!m_popover) {
        auto* popup = new Surface(Theme::panel, this);
        popup->setWindowFlags(Qt::Popup);
        popup->setObjectName(QStringLiteral("helpPopover"));
        auto* layout = column(popup, 0, 16);
        // The layout's 16-pixel margin on each side takes 32 of the popup's 260, leaving 228 for
        // the text.
        QLabel* text = PlainText::wrappingLabel(m_text, Theme::Typography::caption(), Theme::textPrimary, 260 - 32);
        text->setObjectName(QStringLiteral("helpText"));
        layout->addWidget(text);
        popup->setFixedWidth(260);
        // Wrapped text has a height only for a given width. A layout that does not depend on width
        // reports no positive value here, and the size hint is used instead.
        popup->setFixedHeight(layout->heightForWidth(260) > 0 ? layout->heightForWidth(260)
                                                              : popup->sizeHint().height());
        m_popover = popup;
    }
    // Centres the popup under the button: for a button 24 wide, its left edge lies at 12 - 130 =
    // -118 from the button's own. A popup is a window of its own, so the point has to be in global
    // coordinates.
    const QPoint below = mapToGlobal(QPoint(width() / 2 - m_popover->width() / 2, height()));
    m_popover->move(below);
    m_popover->show();
}

// Mirrors the updater's permission to check: the state is read once here and again on each change
// signal, so the button needs no refresh from the pane that holds it.
CheckForUpdatesButton::CheckForUpdatesButton(app::Updater& updater, QWidget* parent)
    : KavriButton(QStringLiteral("Check for Updates\u2026"), Kind::secondary, Size::small, parent), m_updater(&updater)
{
    setObjectName(QStringLiteral("checkForUpdates"));
    setEnabled(updater.canCheckForUpdates());
    connect(&updater, &app::Updater::canCheckForUpdatesChanged, this,
            [this] { setEnabled(m_updater && m_updater->canCheckForUpdates()); });
    connect(this, &KavriButton::clicked, this, [this] {
        if (m_updater) m_updater->controller().checkForUpdates();
    });
}

GeneralSettingsPane::GeneralSettingsPane(app::Updater& updater, QWidget* parent) : QWidget(parent), m_updater(&updater)
{
    setObjectName(QStringLiteral("generalPane"));
    fillBackground(this, Theme::window);
    auto* layout = column(this, 16, 24);

    auto* exportGroup = new SettingsGroup(QStringLiteral("Export"));
    auto* exportRow = new QWidget;
    auto* exportLayout = row(exportRow, 6);
    QCheckBox* restorable =
        settingsSwitch(QStringLiteral("Include restorable cuts in Final Cut export"), "includeRestorableCuts");
    app::RestorableCutsPreference& preference = app::RestorableCutsPreference::shared();
    // The stored value goes in before toggled is connected, so building the pane does not write
    // the preference back.
    restorable->setChecked(preference.value());
    connect(restorable, &QCheckBox::toggled, this,
            [](bool on) { app::RestorableCutsPreference::shared().setValue(on); });
    // The other direction: a change made elsewhere updates the box. The blocker holds back
    // toggled, which would otherwise write the same value straight back to the preference. The box
    // is the connection's context, so the link ends with it.
    connect(&preference, &app::RestorableCutsPreference::valueChanged, restorable, [restorable](bool on) {
        const QSignalBlocker quiet(restorable);
        restorable->setChecked(on);
    });
    m_restorable = restorable;
    m_help = new SettingsHelp(
        QStringLiteral("On \u2014 every removed segment rides above the timeline as a disabled clip. Drag one down to "
                       "put that cut back.\n\nOff \u2014 the timeline contains only the kept cut, and nothing to "
                       "restore."));
    exportLayout->addWidget(restorable);
    exportLayout->addWidget(m_help);
    exportLayout->addStretch(1);
    exportGroup->content()->addWidget(exportRow);
    layout->addWidget(exportGroup);

    auto* updatesGroup = new SettingsGroup(QStringLiteral("Updates"));
    QCheckBox* automatic = settingsSwitch(QStringLiteral("Automatically check for updates"), "automaticChecks");
    automatic->setChecked(updater.automaticallyChecksForUpdates());
    // Read once, when the pane is built; it decides both whether the switch can be used and
    // whether the notice below appears.
    const bool hasKey = updater.hasSigningKey();
    // Without a key or a feed there is nothing to check automatically.
    automatic->setEnabled(hasKey && updater.hasFeed());
    connect(automatic, &QCheckBox::toggled, this, [this](bool on) {
        if (m_updater) m_updater->setAutomaticallyChecksForUpdates(on);
    });
    // Guarded like the export switch: the box follows the updater without calling its setter
    // again.
    connect(&updater, &app::Updater::automaticallyChecksForUpdatesChanged, automatic, [this, automatic] {
        const QSignalBlocker quiet(automatic);
        if (m_updater) automatic->setChecked(m_updater->automaticallyChecksForUpdates());
    });
    m_automatic = automatic;
    updatesGroup->content()->addWidget(automatic);
    auto* checkRow = new QWidget;
    auto* checkLayout = row(checkRow, 6);
    checkLayout->addWidget(caption(QStringLiteral("Kavri checks once a day, and whenever you ask.")));
    checkLayout->addSpacing(10);
    checkLayout->addStretch(1);
    m_check = new CheckForUpdatesButton(updater);
    checkLayout->addWidget(m_check);
    updatesGroup->content()->addWidget(checkRow);
    if (!hasKey) {
        m_noKey = new InlineNotice(InlineNotice::Tone::info, QStringLiteral("Updates are off in this build"),
                                   QStringLiteral("It carries no release signing key, so there is nothing to verify "
                                                  "a download against. Released builds update themselves."));
        m_noKey->setObjectName(QStringLiteral("noSigningKey"));
        updatesGroup->content()->addWidget(m_noKey);
    }
    layout->addWidget(updatesGroup);
    layout->addStretch(1);
}

// A dash stands for no record and an infinity sign for an admin. Otherwise the balance is floored
// at zero: 42 gives "42" and -5 gives "0".
QString AccountSettingsPane::minutesText(const std::optional<cloud::Me>& me)
{
    if (!me) return QStringLiteral("\u2014");
    if (shell::AccountMinutes::isAdmin(*me)) return QStringLiteral("\u221e");
    return QString::number(std::max<qint64>(0, shell::AccountMinutes::available(*me)));
}

// Gives nothing for a missing record, an admin or less than one minute on hold, so rebuild() adds
// no line in those cases.
std::optional<QString> AccountSettingsPane::heldText(const std::optional<cloud::Me>& me)
{
    if (!me || shell::AccountMinutes::isAdmin(*me) || me->heldMinutes < 1) return std::nullopt;
    return QString::number(me->heldMinutes) + QStringLiteral(" more are on hold for jobs that are still running.");
}

// activeJobs is itself optional, so an unknown count is treated like zero and gives no warning.
// One job has its own sentence because verb and pronoun change too; a count of 3 starts with "3
// jobs are still running".
std::optional<QString> AccountSettingsPane::runningJobsText(const std::optional<cloud::Me>& me)
{
    if (!me || !me->activeJobs || *me->activeJobs < 1) return std::nullopt;
    if (*me->activeJobs == 1)
        return QStringLiteral("One job is still running. It keeps running, and it is here when you sign back in.");
    return QString::number(*me->activeJobs)
           + QStringLiteral(" jobs are still running. They keep running, and they are here when you sign back in.");
}

AccountSettingsPane::AccountSettingsPane(app::AuthModel& auth, QWidget* parent) : QWidget(parent), m_auth(&auth)
{
    setObjectName(QStringLiteral("accountPane"));
    fillBackground(this, Theme::window);
    m_layout = static_cast<QVBoxLayout*>(column(this, 0, 0));
    // A change in any of the three can alter the rows shown, so each rebuilds the whole content.
    // The direct call below fills the pane for the first time, before any signal has come.
    for (auto signal : {&app::AuthModel::isSignedInChanged, &app::AuthModel::emailChanged, &app::AuthModel::meChanged})
        connect(&auth, signal, this, &AccountSettingsPane::rebuild);
    rebuild();
}

AccountSettingsPane::~AccountSettingsPane()
{
    // The refresh started on appearance belongs to the pane.
    m_appearance.cancel();
}

// Each showing, such as a switch to this tab, asks for a new balance; startRefresh() drops the
// request if one is already under way. m_appearance keeps the handle that the destructor cancels.
void AccountSettingsPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QPointer<AccountSettingsPane> self(this);
    m_appearance = app::AppTask::start(this, [self](CancellationToken cancel) -> QCoro::Task<void> {
        if (self) self->startRefresh(cancel);
        co_return;
    });
}

void AccountSettingsPane::hideEvent(QHideEvent* event) { QWidget::hideEvent(event); }

// An empty token is passed, so the destructor's cancel does not reach a refresh asked for with the
// button.
void AccountSettingsPane::refresh() { startRefresh({}); }

// Runs one refresh at a time: m_isRefreshing turns away a second call, for instance a click while
// the refresh on appearance is under way. The flag is set before rebuild() so that the new refresh
// button comes up disabled, and cleared before the second rebuild() so that it comes back enabled.
void AccountSettingsPane::startRefresh(CancellationToken cancel)
{
    if (m_isRefreshing || !m_auth) return;
    m_isRefreshing = true;
    rebuild();
    QPointer<AccountSettingsPane> self(this);
    QPointer<app::AuthModel> auth = m_auth;
    // The appearance refresh ends with the pane; a button's runs to its end.
    app::AppTask::start(auth, [self, auth, cancel](CancellationToken) -> QCoro::Task<void> {
        if (auth) {
            auto refreshing = auth->refreshMe(cancel);
            co_await std::move(refreshing);
        }
        // The pane may have been destroyed during the await, so its members are touched only after
        // this test.
        if (!self) co_return;
        self->m_isRefreshing = false;
        self->rebuild();
    });
}

// The answer is an error text or nothing. Either is stored, so an attempt without an error also
// removes the notice left by an earlier one.
void AccountSettingsPane::requestMoreMinutes()
{
    QPointer<AccountSettingsPane> self(this);
    QPointer<app::AuthModel> auth = m_auth;
    if (!auth) return;
    app::AppTask::start(auth, [self, auth](CancellationToken) -> QCoro::Task<void> {
        if (!auth) co_return;
        auto requesting = auth->requestMoreMinutes();
        const std::optional<QString> answer = co_await std::move(requesting);
        if (!self) co_return;
        self->m_creditError = answer;
        self->rebuild();
    });
}

void AccountSettingsPane::signOut()
{
    if (m_auth) m_auth->signOutIncludingWebSession();
}

// Replaces the content widget with one built from the current state of the auth model. The order
// matters: note which control has the focus, retire the old content, build and show the new one,
// give the focus back, then announce the change. Controls are found again by object name, so the
// names set below must stay the same from one build to the next.
void AccountSettingsPane::rebuild()
{
    if (m_content) {
        // A refresh rebuilds under a person tabbing through the pane: the
        // keys stay with the same control.
        QWidget* focused = QApplication::focusWidget();
        // The focus is parked on the pane itself while its old owner goes away. On a later rebuild
        // the pane is then the focused widget, which lies outside m_content, so the remembered
        // name is kept.
        if (focused && m_content->isAncestorOf(focused) && !focused->objectName().isEmpty()) {
            m_focusName = focused->objectName();
            setFocus(Qt::OtherFocusReason);
        }
        m_content->hide();
        // A rebuild can start from a click on a button inside this content, as with refresh.
        // Deleting it at once would destroy the button while it is still emitting its signal, so
        // deletion waits for the event loop and hide() takes it off screen meanwhile.
        m_content->deleteLater();
    }
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("accountContent"));
    auto* layout = column(m_content, 16, 24);
    auto* group = new SettingsGroup(QStringLiteral("Account"));
    layout->addWidget(group);
    QVBoxLayout* rows = group->content();
    if (!m_auth || !m_auth->isSignedIn()) {
        QLabel* out =
            PlainText::label(QStringLiteral("Not signed in"), Theme::Typography::body(), Theme::textSecondary);
        out->setObjectName(QStringLiteral("notSignedIn"));
        rows->addWidget(out);
    } else {
        const std::optional<cloud::Me>& me = m_auth->me();
        const bool hasRecord = me.has_value();
        const bool admin = hasRecord && shell::AccountMinutes::isAdmin(*me);

        const QString email = m_auth->email().value_or(QStringLiteral("\u2014"));
        QLabel* emailView = PlainText::label(email, Theme::Typography::body(), Theme::textPrimary);
        emailView->setObjectName(QStringLiteral("email"));
        emailView->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Shortened in the middle to 280 pixels, so that both the start of the address and the end
        // of its domain stay readable. The metrics come from the label, so they match its font.
        emailView->setText(emailView->fontMetrics().elidedText(email, Qt::ElideMiddle, 280));
        rows->addWidget(new SettingsRow(QStringLiteral("Email"), emailView));
        if (admin) {
            rows->addWidget(new Divider);
            QLabel* role = PlainText::label(QStringLiteral("Admin"), Theme::Typography::body(), Theme::textPrimary);
            role->setObjectName(QStringLiteral("role"));
            rows->addWidget(new SettingsRow(QStringLiteral("Role"), role));
        }
        rows->addWidget(new Divider);
        auto* minutes = new QWidget;
        auto* minutesLayout = row(minutes, 6);
        QLabel* value = PlainText::label(minutesText(me), Theme::Typography::body(), Theme::textPrimary);
        value->setObjectName(QStringLiteral("minutes"));
        minutesLayout->addWidget(value);
        auto* refreshButton = new KavriButton(QString(), KavriButton::Kind::quiet, KavriButton::Size::small);
        refreshButton->setObjectName(QStringLiteral("refresh"));
        refreshButton->setSymbol(QStringLiteral("arrow.clockwise"));
        refreshButton->setToolTip(QStringLiteral("Check the balance again"));
        refreshButton->setEnabled(!m_isRefreshing);
        connect(refreshButton, &KavriButton::clicked, this, &AccountSettingsPane::refresh);
        minutesLayout->addWidget(refreshButton);
        rows->addWidget(new SettingsRow(QStringLiteral("Minutes available"), minutes));
        if (const auto held = heldText(me)) {
            QLabel* heldView = caption(*held);
            heldView->setObjectName(QStringLiteral("held"));
            rows->addWidget(heldView);
        }
        // Asking for more needs a record, and an admin's balance is shown as unlimited. A stored
        // m_creditError is displayed only in this branch.
        if (hasRecord && !admin) {
            rows->addWidget(new Divider);
            auto* request = new QWidget;
            auto* requestLayout = row(request, 10);
            requestLayout->addWidget(caption(QStringLiteral("Need more? Answer a short questionnaire."), 220));
            requestLayout->addSpacing(10);
            requestLayout->addStretch(1);
            auto* requestButton = new KavriButton(QStringLiteral("Request more minutes"), KavriButton::Kind::secondary,
                                                  KavriButton::Size::small);
            requestButton->setObjectName(QStringLiteral("requestMinutes"));
            connect(requestButton, &KavriButton::clicked, this, &AccountSettingsPane::requestMoreMinutes);
            requestLayout->addWidget(requestButton);
            rows->addWidget(request);
            if (m_creditError) {
                auto* notice = new InlineNotice(InlineNotice::Tone::error, *m_creditError);
                notice->setObjectName(QStringLiteral("creditError"));
                rows->addWidget(notice);
            }
        }
        auto* signOutBlock = new QWidget;
        auto* signOutLayout = column(signOutBlock, 6);
        auto* signOutButton = new KavriButton(QStringLiteral("Sign out"), KavriButton::Kind::secondary);
        signOutButton->setObjectName(QStringLiteral("signOut"));
        connect(signOutButton, &KavriButton::clicked, this, &AccountSettingsPane::signOut);
        signOutLayout->addWidget(signOutButton, 0, Qt::AlignLeft);
        if (const auto warning = runningJobsText(me)) {
            QLabel* warningView = caption(*warning, 392);
            warningView->setObjectName(QStringLiteral("runningJobs"));
            signOutLayout->addWidget(warningView);
        }
        layout->addWidget(signOutBlock);
    }
    layout->addStretch(1);
    m_layout->addWidget(m_content);
    m_content->show();
    // If the pane no longer has the focus, it has moved elsewhere since it was parked and is left
    // there. Take the refresh button: the first rebuild finds it disabled and keeps the name, the
    // second finds it enabled, focuses it and clears the name. A control that no longer exists
    // clears the name at once.
    if (!m_focusName.isEmpty() && hasFocus()) {
        // Disabled while the balance is checked: it takes the keys back once enabled.
        auto* again = m_content->findChild<QWidget*>(m_focusName);
        if (!again) {
            m_focusName.clear();
        } else if (again->isEnabled()) {
            again->setFocus(Qt::OtherFocusReason);
            m_focusName.clear();
        }
    }
    // Sent last, once the new content is in the layout, because fitPane() measures the pane.
    Q_EMIT contentChanged();
}

SettingsView::SettingsView(app::Updater& updater, app::AuthModel& auth, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Settings"));
    // Either key closes the top-level window wherever in it the focus is; window() finds it even
    // if this view sits inside another widget.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* closing = new QShortcut(keys, this);
        closing->setContext(Qt::WindowShortcut);
        connect(closing, &QShortcut::activated, this, [this] { window()->close(); });
    }
    fillBackground(this, Theme::window);
    auto* layout = column(this, 0);
    m_tabs = new QTabWidget;
    m_tabs->setDocumentMode(true);
    m_general = new GeneralSettingsPane(updater);
    m_account = new AccountSettingsPane(auth);
    m_tabs->addTab(m_general, QIcon(Icons::pixmap(QStringLiteral("gearshape"), 16, Theme::textSecondary)),
                   QStringLiteral("General"));
    m_tabs->addTab(m_account, QIcon(Icons::pixmap(QStringLiteral("person.crop.circle"), 16, Theme::textSecondary)),
                   QStringLiteral("Account"));
    layout->addWidget(m_tabs);
    connect(m_tabs, &QTabWidget::currentChanged, this, &SettingsView::fitPane);
    connect(m_account, &AccountSettingsPane::contentChanged, this, &SettingsView::fitPane);
    // The account pane's first rebuild() ran in its constructor, before contentChanged was
    // connected, so the first fit has to be asked for here.
    fitPane();
}

// Fixes the view at kWidth by the height of the tab bar plus the current pane, again on each tab
// change and account rebuild. With a 30-pixel bar and a 300-pixel pane the height is 330, however
// tall the other pane is.
void SettingsView::fitPane()
{
    // Only the pane shown counts towards the height.
    for (int i = 0; i < m_tabs->count(); ++i) {
        const QSizePolicy::Policy policy = i == m_tabs->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        m_tabs->widget(i)->setSizePolicy(policy, policy);
    }
    QWidget* pane = m_tabs->currentWidget();
    // The layout is brought up to date before it is measured, since the account pane may have
    // swapped its content just now.
    pane->layout()->activate();
    // Wrapped captions make the height depend on the width, so it is asked for at kWidth where the
    // pane supports that.
    const int paneHeight = pane->hasHeightForWidth() ? pane->heightForWidth(kWidth) : pane->sizeHint().height();
    const int height = m_tabs->tabBar()->sizeHint().height() + paneHeight;
    setFixedSize(kWidth, height);
}

} // namespace kavri::account
