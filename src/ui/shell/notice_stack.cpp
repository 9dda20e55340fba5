#include "ui/shell/notice_stack.h"

#include "app/app_state.h"
#include "app/auth_model.h"
#include "ui/kit/focus_hand_over.h"
#include "ui/kit/inline_notice.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/motion.h"
#include "ui/kit/theme.h"
#include "ui/shell/account_minutes.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kavri::shell {

namespace {

KavriButton* dismissButton(QObject* context, std::function<void()> action)
{
    auto* button = new KavriButton(QString(), KavriButton::Kind::quiet, KavriButton::Size::small);
    button->setObjectName(QStringLiteral("dismiss"));
    button->setSymbol(QStringLiteral("xmark"));
    button->setToolTip(QStringLiteral("Dismiss"));
    QObject::connect(button, &KavriButton::clicked, context, std::move(action));
    return button;
}

KavriButton* requestMoreButton(app::AppState* state)
{
    auto* button =
        new KavriButton(QStringLiteral("Request more minutes"), KavriButton::Kind::secondary, KavriButton::Size::small);
    button->setObjectName(QStringLiteral("requestMoreMinutes"));
    QObject::connect(button, &KavriButton::clicked, state, &app::AppState::requestMoreMinutes);
    return button;
}

} // namespace

NoticeStack::NoticeStack(ShellContext context, QWidget* parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("noticeStack"));
    auto* layout = new QVBoxLayout(this);
    // The 10 points between notices are carried below each one (see
    // followReveals), so they come and go with it.
    layout->setSpacing(0);
    layout->setContentsMargins(32, 0, 32, 0);
    app::AppState* state = m_context.state;
    for (auto signal :
         {&app::AppState::pauseAlertChanged, &app::AppState::minutesAlertChanged, &app::AppState::profileErrorChanged,
          &app::AppState::creditErrorChanged, &app::AppState::reviewSaveErrorChanged})
        connect(state, signal, this, &NoticeStack::refresh);
    connect(m_context.auth, &app::AuthModel::meChanged, this, &NoticeStack::refresh);
    connect(state, &app::AppState::reviewedProjectChanged, this, &NoticeStack::refresh);
    connect(state, &app::AppState::renderStateChanged, this, [this] {
        refresh();
        showRenderProgress();
    });
    refresh();
}

void NoticeStack::showRenderProgress()
{
    const app::RenderState& render = m_context.state->renderState();
    if (!m_renderNotice || render.kind != app::RenderState::Kind::working || !m_renderNotice->messageView()) return;
    // Truncated, as the review's status shows it: only a finished render says 100.
    m_renderNotice->messageView()->setText(QString::number(qint64(render.fraction * 100)) + QStringLiteral("%"));
}

QList<std::optional<QString>> NoticeStack::noticeIdentities() const
{
    const app::AppState& s = *m_context.state;
    const auto id = [](const auto& alert) -> std::optional<QString> {
        if (!alert) return std::nullopt;
        return alert->id.toString(QUuid::WithoutBraces);
    };
    // The review screen shows its own render; elsewhere (the projects, the
    // styles) this column does.
    std::optional<QString> render;
    if (!s.reviewedProject()) {
        const app::RenderState& r = s.renderState();
        if (r.kind == app::RenderState::Kind::working) render = QStringLiteral("render_working");
        if (r.kind == app::RenderState::Kind::done) render = QStringLiteral("render_done:") + r.url.toString();
        if (r.kind == app::RenderState::Kind::failed) render = QStringLiteral("render_failed:") + r.message;
    }
    return {id(s.pauseAlert()),
            id(s.minutesAlert()),
            s.profileError(),
            s.creditError(),
            AccountMinutes::isRunningLow(m_context.auth->me()) ? std::optional(QStringLiteral("low_minutes"))
                                                               : std::nullopt,
            render,
            s.reviewSaveError()};
}

bool NoticeStack::hasAny() const
{
    for (const std::optional<QString>& identity : noticeIdentities())
        if (identity) return true;
    return false;
}

void NoticeStack::refresh()
{
    const QList<std::optional<QString>> identities = noticeIdentities();
    // A balance change that keeps the account low is not a new notice; an
    // alert that keeps its id but not its words (another paused job, the
    // balance read again) is shown anew in place.
    const auto alerts = std::make_pair(m_context.state->pauseAlert(), m_context.state->minutesAlert());
    if (m_built && identities == m_shown && alerts == m_shownAlerts) return;
    m_shownAlerts = alerts;
    QList<std::optional<QString>> previous = m_built ? m_shown : QList<std::optional<QString>>(identities.size());
    m_built = true;
    m_shown = identities;
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    m_renderNotice = nullptr;

    app::AppState* state = m_context.state;
    QList<InlineNotice*> made(identities.size(), nullptr);
    if (const auto& alert = state->pauseAlert())
        made[0] = new InlineNotice(InlineNotice::Tone::warning, alert->title(),
                                   alert->message + QStringLiteral("\n\nIf this keeps happening, contact support."),
                                   dismissButton(state, [state] { state->setPauseAlert(std::nullopt); }));
    if (const auto& alert = state->minutesAlert()) {
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(6);
        rowLayout->addWidget(requestMoreButton(state), 0, Qt::AlignVCenter);
        rowLayout->addWidget(dismissButton(state, [state] { state->setMinutesAlert(std::nullopt); }), 0,
                             Qt::AlignVCenter);
        made[1] =
            new InlineNotice(InlineNotice::Tone::warning, QStringLiteral("Not enough minutes"), alert->body(), row);
    }
    if (const auto& error = state->profileError())
        made[2] = new InlineNotice(InlineNotice::Tone::error, *error, std::nullopt,
                                   dismissButton(state, [state] { state->setProfileError(std::nullopt); }));
    if (const auto& error = state->creditError())
        made[3] = new InlineNotice(InlineNotice::Tone::error, *error, std::nullopt,
                                   dismissButton(state, [state] { state->setCreditError(std::nullopt); }));
    if (identities[4])
        made[4] =
            new InlineNotice(InlineNotice::Tone::warning, QStringLiteral("You\u2019re running low on minutes"),
                             QStringLiteral("Answer a short questionnaire to get more."), requestMoreButton(state));
    if (identities[5]) {
        const app::RenderState& render = state->renderState();
        const auto idle = [state] { state->setRenderState(app::RenderState::idle()); };
        if (render.kind == app::RenderState::Kind::working) {
            auto* cancel =
                new KavriButton(QStringLiteral("Cancel"), KavriButton::Kind::secondary, KavriButton::Size::small);
            cancel->setObjectName(QStringLiteral("cancelRender"));
            connect(cancel, &KavriButton::clicked, state, &app::AppState::cancelRender);
            m_renderNotice = new InlineNotice(InlineNotice::Tone::info, QStringLiteral("Rendering the MP4"),
                                              QStringLiteral("0%"), cancel);
        } else if (render.kind == app::RenderState::Kind::done) {
            m_renderNotice =
                new InlineNotice(InlineNotice::Tone::success, QStringLiteral("MP4 ready"),
                                 QDir::toNativeSeparators(render.url.toLocalFile()), dismissButton(state, idle));
        } else {
            m_renderNotice = new InlineNotice(InlineNotice::Tone::error, QStringLiteral("The MP4 render failed"),
                                              render.message, dismissButton(state, idle));
        }
        made[5] = m_renderNotice;
    }
    if (const auto& error = state->reviewSaveError())
        made[6] = new InlineNotice(InlineNotice::Tone::error, *error, std::nullopt,
                                   dismissButton(state, [state] { state->setReviewSaveError(std::nullopt); }));
    const QStringList names{QStringLiteral("pauseNotice"),          QStringLiteral("minutesNotice"),
                            QStringLiteral("profileErrorNotice"),   QStringLiteral("creditErrorNotice"),
                            QStringLiteral("lowMinutesNotice"),     QStringLiteral("renderNotice"),
                            QStringLiteral("reviewSaveErrorNotice")};

    m_notices.clear();
    m_slots.resize(identities.size());
    for (int slot = 0; slot < identities.size(); ++slot) {
        QPointer<Motion::Reveal>& shown = m_slots[slot];
        InlineNotice* notice = made[slot];
        if (notice) {
            notice->setObjectName(names[slot]);
            m_notices.append(notice);
        }
        if (shown && identities[slot] == previous.value(slot)) {
            // The same notice, made again in place without coming in again.
            shown->setContent(notice);
            continue;
        }
        // Another notice, or none: the one shown goes out the way it came.
        if (shown) shown->leave();
        shown = nullptr;
        if (!notice) continue;
        // In its place in the order, after any notice of its slot still leaving.
        int at = layout->count();
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* w = layout->itemAt(i)->widget();
            if (w && w->property("slot").toInt() > slot) {
                at = i;
                break;
            }
        }
        shown = new Motion::Reveal(notice, this);
        shown->setProperty("slot", slot);
        shown->onStep([this] { followReveals(); });
        layout->insertWidget(at, shown);
        shown->show();
        shown->enter();
    }
    showRenderProgress();
    followReveals();
    keepTabOrder();
}

void NoticeStack::keepTabOrder()
{
    // A widget that joins the window joins the end of its tab chain, so
    // notices made again would come after the screen under them.
    QList<QWidget*> places;
    for (int i = 0; i < layout()->count(); ++i)
        if (QWidget* place = layout()->itemAt(i)->widget()) places.append(place);
    QList<QList<QWidget*>> controls(places.size());
    QWidget* head = window();
    for (QWidget* w = head->nextInFocusChain(); w && w != head; w = w->nextInFocusChain()) {
        if (!FocusHandOver::takesTab(w) || !isAncestorOf(w)) continue;
        for (qsizetype i = 0; i < places.size(); ++i)
            if (places[i]->isAncestorOf(w)) {
                controls[i].append(w);
                break;
            }
    }
    // Qt orders only controls that take the focus: the column follows the
    // last such control before it.
    QWidget* before = nullptr;
    if (this != head)
        for (QWidget* w = previousInFocusChain(); w && w != head && !before; w = w->previousInFocusChain())
            if (FocusHandOver::takesTab(w) && !isAncestorOf(w)) before = w;
    for (const QList<QWidget*>& inPlace : controls)
        for (QWidget* control : inPlace) {
            if (before) QWidget::setTabOrder(before, control);
            before = control;
        }
}

void NoticeStack::followReveals()
{
    QList<Motion::Reveal*> reveals;
    for (int i = 0; i < layout()->count(); ++i)
        if (auto* reveal = qobject_cast<Motion::Reveal*>(layout()->itemAt(i)->widget()); reveal && !reveal->isHidden())
            reveals.append(reveal);
    // The spacing below a notice is there as far as both it and some notice
    // after it are: it opens with a notice coming in above or below, closes
    // with one going, and stays whole while one between two others goes.
    double after = 0;
    for (auto it = reveals.crbegin(); it != reveals.crend(); ++it) {
        (*it)->setSpaceBelow(10, std::min((*it)->level(), after));
        after = std::max(after, (*it)->level());
    }
    // The room above the column opens and closes with the notices in it.
    layout()->setContentsMargins(32, int(std::lround(16 * after)), 32, 0);
    updateGeometry();
}

} // namespace kavri::shell
