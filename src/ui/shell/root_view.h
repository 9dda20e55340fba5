#pragma once

#include "app/app_task.h"
#include "app/cloud_alerts.h"
#include "ui/shell/screen_factories.h"
#include "ui/shell/shell_context.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QStackedWidget;

namespace kavri::shell {

class AppShellView;

// What fills the window, in order of priority.
enum class RootPhase { updateWall = 0, toolsWall = 1, splash = 2, signIn = 3, app = 4 };

// The application model's update demand wins over the account model's.
std::optional<app::UpdateRequirement> blockingUpdate(const app::AppState& state, const app::AuthModel& auth);
RootPhase rootPhase(const app::AppState& state, const app::AuthModel& auth);

// The whole content of the main window: one phase at a time in a stack,
// cross-faded on a change of phase. Runs the start-up sequence when first
// shown and re-synchronises the account whenever the signed-in state
// changes after that.
class RootView : public QWidget {
    Q_OBJECT
public:
    // Whether the first show runs the start-up sequence (pictures of a
    // phase are taken without it).
    enum class StartUp { onFirstShow, never };

    RootView(ShellContext context, ScreenFactories factories, StartUp startUp = StartUp::onFirstShow,
             QWidget* parent = nullptr);
    ~RootView() override;

    RootPhase phase() const { return m_phase; }
    // The widget of the current phase.
    QWidget* content() const;
    // The application shell while the phase is `app`.
    AppShellView* appShell() const;
    // The start-up task (invalid before the first show).
    const app::AppTask& startUpTask() const { return m_startUp; }
    const app::AppTask& signInTask() const { return m_signIn; }

Q_SIGNALS:
    void phaseChanged(kavri::shell::RootPhase phase);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    QWidget* build(RootPhase phase);
    void replace(QWidget* next);
    void recheckTools();

    ShellContext m_context;
    ScreenFactories m_factories;
    QStackedWidget* m_stack;
    RootPhase m_phase = RootPhase::splash;
    bool m_built = false;
    std::optional<app::UpdateRequirement> m_shownUpdate;
    StartUp m_startUpMode;
    bool m_shown = false;
    bool m_painted = false;
    app::AppTask m_startUp;
    app::AppTask m_signIn;
};

} // namespace kavri::shell
