#pragma once

#include "ui/shell/screen_factories.h"
#include "ui/shell/shell_context.h"

#include <QUuid>
#include <QWidget>

#include <optional>

class QScrollArea;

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

protected:
    bool event(QEvent* event) override;
    // Qt passes the focus of a control that is hidden or disabled on along
    // the tab chain, where a notice's button may come next: the next Space
    // would press it unasked. That focus stays in the control's own part of
    // the window (the screen, the bar) or goes nowhere; the notices take it
    // from the user's own Tab or click only.
    bool focusNextPrevChild(bool next) override;

private:
    void refresh();
    // Passes the focus of `going` on inside its part of the window.
    void passOn(QWidget* going, bool next);

    ShellContext m_context;
    ScreenFactories m_factories;
    TopBar* m_topBar;
    NoticeStack* m_notices;
    // Holds the section; it scrolls when the notices leave too little room.
    QScrollArea* m_scroll;
    QWidget* m_section = nullptr;
    // What the section shows: the reviewed project, else the tab.
    std::optional<QUuid> m_shownReview;
    int m_shownSection = -1;
};

} // namespace kavri::shell
