/*
 * Chooses the window's top-level screen from the app and auth models and swaps it in with a short
 * cross-fade. Model signals lead to refresh(), which asks rootPhase() for the phase, returns early
 * when the content on show still fits, and otherwise passes build()'s widget to replace(). The
 * first show starts the start-up sequence, session restore and then bootstrap, whose progress
 * comes back through the same signals. Later changes of the signed-in state start followSignIn().
 */
#include "ui/shell/root_view.h"
#include "model/logging.h"

#include "app/app_state.h"
#include "app/auth_model.h"
#include "ui/kit/marks.h"
#include "ui/kit/motion.h"
#include "ui/kit/theme.h"
#include "ui/shell/app_shell_view.h"

#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kavri::shell {

// Start-up timing, off unless asked for (QT_LOGGING_RULES="kavri.startup.debug=true").
KAVRI_LOGGING_CATEGORY(lcStartup, "kavri.startup")

namespace {

// The cross-fade between the root's contents.
constexpr int kPhaseFadeMs = 150;

// The sign-in screen sits in a rounded frame with a hairline inside its edge.
class RoundedFrame : public QWidget {
public:
    explicit RoundedFrame(QWidget* content, QWidget* parent = nullptr) : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        // Border stays out of the layout, so resizeEvent() has to size it and keep it above the
        // content.
        m_border = new Border(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        // The mask clips the content as well, in whole pixels; Border then draws a smoothed line
        // with the same radius over the cut edge.
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
        m_border->setGeometry(rect());
        m_border->raise();
    }

private:
    static constexpr qreal kRadius = 14;
    class Border : public QWidget {
    public:
        explicit Border(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            Theme::kavriPanel(p, QRectF(rect()), Qt::transparent, kRadius, Theme::stroke, 1);
        }
    };
    Border* m_border;
};

// The picture of the outgoing content, fading out over the incoming one.
class FadeOut : public QWidget {
public:
    FadeOut(const QPixmap& picture, QWidget* parent) : QWidget(parent), m_picture(picture)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_fade.setStartValue(1.0);
        m_fade.setEndValue(0.0);
        connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_opacity = v.toDouble();
            update();
        });
        connect(&m_fade, &QVariantAnimation::finished, this, &QObject::deleteLater);
    }
    void start()
    {
        // The overlay deletes itself: when the animation finishes, or here when run() returns
        // false and there is no fade to wait for.
        if (!Motion::run(m_fade, kPhaseFadeMs, QEasingCurve::OutCubic)) deleteLater();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
    QVariantAnimation m_fade;
    double m_opacity = 1;
};

} // namespace

std::optional<app::UpdateRequirement> blockingUpdate(const app::AppState& state, const app::AuthModel& auth)
{
    // When both models hold a requirement, the app's is the one shown.
    if (state.updateRequired()) return state.updateRequired();
    return auth.updateRequired();
}

RootPhase rootPhase(const app::AppState& state, const app::AuthModel& auth)
{
    // The order of the checks is the priority. With tools missing while the session is still being
    // restored, the tools wall wins over the splash; while isBooting() holds, a signed-out user
    // sees the splash, not the sign-in screen.
    if (blockingUpdate(state, auth)) return RootPhase::updateWall;
    if (!state.tools().missing.isEmpty() && !state.toolsNoticeDismissed()) return RootPhase::toolsWall;
    if (auth.isRestoring() || state.isBooting()) return RootPhase::splash;
    if (!auth.isSignedIn()) return RootPhase::signIn;
    return RootPhase::app;
}

RootView::RootView(ShellContext context, ScreenFactories factories, StartUp startUp, QWidget* parent)
    : QWidget(parent),
      m_context(context),
      m_factories(std::move(factories)),
      m_stack(new QStackedWidget(this)),
      m_startUpMode(startUp)
{
    setObjectName(QStringLiteral("rootView"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::window);
    setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    app::AppState* state = m_context.state;
    app::AuthModel* auth = m_context.auth;
    for (auto signal : {&app::AppState::updateRequiredChanged, &app::AppState::toolsChanged,
                        &app::AppState::toolsNoticeDismissedChanged, &app::AppState::isBootingChanged})
        connect(state, signal, this, &RootView::refresh);
    for (auto signal : {&app::AuthModel::isRestoringChanged, &app::AuthModel::isSignedInChanged,
                        &app::AuthModel::updateRequiredChanged})
        connect(auth, signal, this, &RootView::refresh);
    connect(auth, &app::AuthModel::isSignedInChanged, this, [this] {
        if (!m_shown) return;
        // The model's operations are safe to repeat; nothing orders this
        // against the start-up sequence.
        app::AppState* state = m_context.state;
        m_signIn = app::AppTask::start(state, [state](CancellationToken) -> QCoro::Task<void> {
            auto following = state->followSignIn();
            co_await std::move(following);
        });
    });
    // The first content is built here, before the view is shown, so content() is set from
    // construction on; outside listeners cannot yet hear this phaseChanged().
    refresh();
}

RootView::~RootView() { m_startUp.cancel(); }

QWidget* RootView::content() const { return m_stack->currentWidget(); }

AppShellView* RootView::appShell() const { return qobject_cast<AppShellView*>(content()); }

void RootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shown) return;
    // Set before the mode check, so that sign-in changes are followed even with StartUp::never.
    m_shown = true;
    if (m_startUpMode == StartUp::never) return;
    app::AppState* state = m_context.state;
    app::AuthModel* auth = m_context.auth;
    m_startUp = app::AppTask::start(this, [state, auth](CancellationToken) -> QCoro::Task<void> {
        // The app model may be destroyed while restore() is suspended, so it is checked before
        // bootstrap() is called on it.
        QPointer<app::AppState> alive(state);
        auto restoring = auth->restore();
        co_await std::move(restoring);
        if (!alive) co_return;
        auto booting = state->bootstrap();
        co_await std::move(booting);
    });
}

void RootView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (m_painted) return;
    m_painted = true;
    qCDebug(lcStartup) << "first paint, phase" << int(m_phase);
}

void RootView::refresh()
{
    const RootPhase next = rootPhase(*m_context.state, *m_context.auth);
    const std::optional<app::UpdateRequirement> update = blockingUpdate(*m_context.state, *m_context.auth);
    // A signal can arrive without changing the phase: when restoring ends while booting goes on,
    // splash stays splash and the widget is kept. The update wall also needs the same requirement,
    // and the tools wall is left to the next check, which compares the list of missing tools.
    const bool sameContent = m_built && next == m_phase && (next != RootPhase::updateWall || update == m_shownUpdate)
                             && next != RootPhase::toolsWall;
    if (sameContent) return;
    // The tools wall shows the current check; rebuild it only when that changed.
    if (m_built && next == RootPhase::toolsWall && m_phase == RootPhase::toolsWall
        && content()->property("kavriTools").toStringList() == m_context.state->tools().missing)
        return;
    // A wall rebuilt for another requirement or tool list keeps its phase and emits no
    // phaseChanged().
    const bool changedPhase = !m_built || next != m_phase;
    m_phase = next;
    // Must be set before build(), which dereferences it for the update wall.
    m_shownUpdate = update;
    replace(build(next));
    m_built = true;
    // Emitted last, so a receiver already finds the new screen in content().
    if (changedPhase) Q_EMIT phaseChanged(next);
}

QWidget* RootView::build(RootPhase phase)
{
    switch (phase) {
    case RootPhase::updateWall:
        return m_factories.updateWall(*m_shownUpdate, nullptr);
    case RootPhase::toolsWall: {
        // The wall's callbacks may run after the view is gone; they then do nothing.
        QPointer<RootView> self(this);
        QWidget* wall = m_factories.toolchainWall(
            m_context.state->tools(),
            [self] {
                if (self) self->recheckTools();
            },
            [self] {
                if (self) self->m_context.state->setToolsNoticeDismissed(true);
            },
            nullptr);
        // refresh() compares this list with the current one to decide whether the wall is out of
        // date.
        wall->setProperty("kavriTools", m_context.state->tools().missing);
        return wall;
    }
    case RootPhase::splash: {
        auto* splash = new QWidget;
        splash->setObjectName(QStringLiteral("splash"));
        auto* layout = new QVBoxLayout(splash);
        layout->addStretch(1);
        layout->addWidget(new KavriLockup(30), 0, Qt::AlignCenter);
        layout->addStretch(1);
        return splash;
    }
    case RootPhase::signIn: {
        auto* frame = new RoundedFrame(m_factories.authView(m_context, nullptr));
        frame->setObjectName(QStringLiteral("signInFrame"));
        return frame;
    }
    case RootPhase::app:
        return new AppShellView(m_context, m_factories);
    }
    return new QWidget;
}

void RootView::replace(QWidget* next)
{
    QWidget* previous = m_stack->currentWidget();
    QPixmap picture;
    // The picture has to be taken before the swap. On the first build, in a hidden window or with
    // motion off it stays null and the change is immediate.
    if (previous && isVisible() && Motion::enabled()) picture = previous->grab();
    m_stack->addWidget(next);
    m_stack->setCurrentWidget(next);
    if (previous) {
        m_stack->removeWidget(previous);
        // The outgoing screen (a review and its player among them) goes on
        // the next turn: one of its own buttons may have asked for the change.
        previous->hide();
        previous->deleteLater();
    }
    if (!picture.isNull()) {
        auto* fade = new FadeOut(picture, this);
        // The overlay is a child of the view, outside its layout, so it is placed by hand over the
        // stack.
        fade->setGeometry(m_stack->geometry());
        fade->show();
        fade->raise();
        fade->start();
    }
}

void RootView::recheckTools()
{
    // refreshTools() runs the same preflight as the start-up, clears the
    // dismissal while tools are missing and stores the result.
    m_context.state->refreshTools();
    // If the model's signals have already brought the view up to date, this call returns early.
    refresh();
}

} // namespace kavri::shell
