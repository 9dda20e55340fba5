#include "ui/shell/app_shell_view.h"

#include "app/app_state.h"
#include "ui/kit/focus_hand_over.h"
#include "ui/shell/notice_stack.h"
#include "ui/shell/top_bar.h"

#include <QEvent>
#include <QVBoxLayout>

namespace kavri::shell {

AppShellView::AppShellView(ShellContext context, ScreenFactories factories, QWidget* parent)
    : QWidget(parent),
      m_context(context),
      m_factories(std::move(factories)),
      m_topBar(new TopBar(context, m_factories)),
      m_notices(new NoticeStack(context))
{
    setObjectName(QStringLiteral("appShell"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_topBar);
    layout->addWidget(m_notices);

    app::AppState* state = m_context.state;
    for (auto signal : {&app::AppState::reviewedProjectChanged, &app::AppState::selectedSectionChanged,
                        &app::AppState::projectsChanged})
        connect(state, signal, this, &AppShellView::refresh);
    connect(m_topBar, &TopBar::sectionChosen, state, &app::AppState::setSelectedSection);
    connect(m_topBar, &TopBar::backRequested, state, &app::AppState::closeReview);
    refresh();
}

void AppShellView::refresh()
{
    const std::optional<Project> reviewed = m_context.state->reviewedProject();
    const int section = int(m_context.state->selectedSection());
    const std::optional<QUuid> review = reviewed ? std::optional(reviewed->id) : std::nullopt;
    const bool sameSection = m_section && review == m_shownReview && (review || section == m_shownSection);
    // The screen going and the bar's controls going with it (the back button
    // or the tabs) hand a focus in them to the screen coming.
    std::optional<FocusHandOver> handOver;
    if (!sameSection) {
        QWidget* barLeaving = reviewed ? static_cast<QWidget*>(m_topBar->tabBar()) : m_topBar->backButton();
        handOver.emplace({m_section, barLeaving});
    }
    m_topBar->setSelection(m_context.state->selectedSection());
    if (reviewed)
        m_topBar->setReview(reviewed->name, true);
    else
        m_topBar->setReview(std::nullopt, false);
    if (sameSection) return;

    m_shownReview = review;
    m_shownSection = section;
    QWidget* next = nullptr;
    if (reviewed)
        next = m_factories.review(m_context, *reviewed, nullptr);
    else if (m_context.state->selectedSection() == app::AppSection::projects)
        next = m_factories.projects(m_context, nullptr);
    else
        next = m_factories.yourStyle(m_context, nullptr);
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    if (m_section) {
        layout->removeWidget(m_section);
        m_section->hide();
        m_section->deleteLater();
    }
    m_section = next;
    layout->addWidget(m_section, 1);
    if (isVisible()) m_section->show();
    handOver->giveTo(m_section);
}

bool AppShellView::event(QEvent* event)
{
    // A control that went while another window had the keys is still the
    // one this window gives them back to; Qt would hand them to the control
    // after it in the chain when the window comes back. Sent before that.
    if (event->type() == QEvent::WindowActivate) {
        QWidget* remembered = window()->focusWidget();
        if (remembered && isAncestorOf(remembered) && !(remembered->isVisible() && remembered->isEnabled()))
            passOn(remembered, true);
    }
    return QWidget::event(event);
}

bool AppShellView::focusNextPrevChild(bool next)
{
    // Qt starts from the window's focus widget; still there, the move is the
    // user's own Tab.
    QWidget* focus = window()->focusWidget();
    if (!focus || !isAncestorOf(focus) || (focus->isVisible() && focus->isEnabled()))
        return QWidget::focusNextPrevChild(next);
    passOn(focus, next);
    return true;
}

void AppShellView::passOn(QWidget* going, bool next)
{
    QWidget* part = nullptr;
    for (QWidget* candidate : {m_section, static_cast<QWidget*>(m_topBar)})
        if (candidate && (candidate == going || candidate->isAncestorOf(going))) part = candidate;
    FocusHandOver::passWithin(going, part, next);
}

} // namespace kavri::shell
