#pragma once

#include "ui/shell/screen_factories.h"
#include "ui/shell/shell_context.h"

#include <QUuid>
#include <QWidget>

#include <optional>

namespace kavri::shell {

class NoticeStack;
class TopBar;

// The signed-in application: the top bar, the notice column and the
// selected section or the open review, one under the other.
class AppShellView : public QWidget {
    Q_OBJECT
public:
    AppShellView(ShellContext context, ScreenFactories factories, QWidget* parent = nullptr);

    TopBar* topBar() const { return m_topBar; }
    NoticeStack* notices() const { return m_notices; }
    QWidget* section() const { return m_section; }

private:
    void refresh();

    ShellContext m_context;
    ScreenFactories m_factories;
    TopBar* m_topBar;
    NoticeStack* m_notices;
    QWidget* m_section = nullptr;
    // What the section shows: the reviewed project, else the tab.
    std::optional<QUuid> m_shownReview;
    int m_shownSection = -1;
};

} // namespace kavri::shell
