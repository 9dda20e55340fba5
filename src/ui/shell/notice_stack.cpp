#include "ui/shell/notice_stack.h"

#include "app/app_state.h"
#include "app/auth_model.h"
#include "ui/kit/inline_notice.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/motion.h"
#include "ui/kit/theme.h"
#include "ui/shell/account_minutes.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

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
    layout->setSpacing(10);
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
    // A balance change that keeps the account low is not a new notice.
    if (m_built && identities == m_shown) return;
    // A notice whose identity is new (a new alert, another text) comes in.
    QList<std::optional<QString>> previous = m_shown;
    for (int slot = 0; slot < previous.size(); ++slot)
        if (previous[slot] != identities.value(slot)) previous[slot].reset();
    m_built = true;
    m_shown = identities;
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    for (InlineNotice* notice : std::as_const(m_notices)) {
        layout->removeWidget(notice);
        notice->hide();
        notice->deleteLater();
    }
    m_notices.clear();
    m_renderNotice = nullptr;

    app::AppState* state = m_context.state;
    const auto add = [&](int slot, InlineNotice* notice, const QString& name) {
        notice->setObjectName(name);
        layout->addWidget(notice);
        m_notices.append(notice);
        if (!previous.value(slot)) Motion::slideIn(notice, 160); // a new notice grows in from the top edge
    };
    if (const auto& alert = state->pauseAlert())
        add(0,
            new InlineNotice(InlineNotice::Tone::warning, alert->title(),
                             alert->message + QStringLiteral("\n\nIf this keeps happening, contact support."),
                             dismissButton(state, [state] { state->setPauseAlert(std::nullopt); })),
            QStringLiteral("pauseNotice"));
    if (const auto& alert = state->minutesAlert()) {
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(6);
        rowLayout->addWidget(requestMoreButton(state), 0, Qt::AlignVCenter);
        rowLayout->addWidget(dismissButton(state, [state] { state->setMinutesAlert(std::nullopt); }), 0,
                             Qt::AlignVCenter);
        add(1, new InlineNotice(InlineNotice::Tone::warning, QStringLiteral("Not enough minutes"), alert->body(), row),
            QStringLiteral("minutesNotice"));
    }
    if (const auto& error = state->profileError())
        add(2,
            new InlineNotice(InlineNotice::Tone::error, *error, std::nullopt,
                             dismissButton(state, [state] { state->setProfileError(std::nullopt); })),
            QStringLiteral("profileErrorNotice"));
    if (const auto& error = state->creditError())
        add(3,
            new InlineNotice(InlineNotice::Tone::error, *error, std::nullopt,
                             dismissButton(state, [state] { state->setCreditError(std::nullopt); })),
            QStringLiteral("creditErrorNotice"));
    if (identities[4])
        add(4,
            new InlineNotice(InlineNotice::Tone::warning, QStringLiteral("You\u2019re running low on minutes"),
                             QStringLiteral("Answer a short questionnaire to get more."), requestMoreButton(state)),
            QStringLiteral("lowMinutesNotice"));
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
        add(5, m_renderNotice, QStringLiteral("renderNotice"));
        showRenderProgress();
    }
    if (const auto& error = state->reviewSaveError())
        add(6,
            new InlineNotice(InlineNotice::Tone::error, *error, std::nullopt,
                             dismissButton(state, [state] { state->setReviewSaveError(std::nullopt); })),
            QStringLiteral("reviewSaveErrorNotice"));
    layout->setContentsMargins(32, m_notices.isEmpty() ? 0 : 16, 32, 0);
    updateGeometry();
}

} // namespace kavri::shell
