#pragma once

#include "app/cloud_alerts.h"
#include "media/process_runner.h"
#include "model/project.h"
#include "ui/shell/shell_context.h"

#include <functional>

class QDialog;
class QWidget;

namespace kavri::shell {

// How the shell makes the screens it places. The screens of other parts
// plug in here; until they exist, standIns() makes plain placeholders.
struct ScreenFactories {
    std::function<QWidget*(const app::UpdateRequirement&, QWidget* parent)> updateWall;
    std::function<QWidget*(const ToolPreflight&, std::function<void()> onRecheck, std::function<void()> onDismiss,
                           QWidget* parent)>
        toolchainWall;
    std::function<QWidget*(ShellContext, QWidget* parent)> authView;
    std::function<QWidget*(ShellContext, QWidget* parent)> projects;
    std::function<QWidget*(ShellContext, QWidget* parent)> yourStyle;
    std::function<QWidget*(ShellContext, const Project&, QWidget* parent)> review;
    // Window-modal sheets and the side windows; the shell shows them.
    std::function<QDialog*(ShellContext, QWidget* parent)> feedbackSheet;
    std::function<QWidget*(ShellContext, QWidget* parent)> about;
    std::function<QWidget*(ShellContext, QWidget* parent)> settings;

    static ScreenFactories standIns();
};

} // namespace kavri::shell
