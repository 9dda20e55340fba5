#include "ui/shell/app_shell_view.h"

#include "app/app_state.h"
#include "ui/kit/focus_hand_over.h"
#include "ui/kit/in_view.h"
#include "ui/shell/notice_stack.h"
#include "ui/shell/top_bar.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace kavri::shell {

namespace {

// Holds the screen under the notice column. The screen gets all the room
// there is, and never less than its controls need: the notices may take so
// much of a short window that the rest would be pressed below the height of
// its fields and texts. Then the screen scrolls as a page instead, and
// shows the control the keys go to.
class SectionScroll : public QScrollArea {
public:
    explicit SectionScroll(QWidget* parent = nullptr) : QScrollArea(parent)
    {
        setObjectName(QStringLiteral("sectionScroll"));
        setFrameShape(QFrame::NoFrame);
        // The screen is not a tab stop, and its keys stay the screen's.
        setFocusPolicy(Qt::NoFocus);
        viewport()->setAutoFillBackground(false);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { followFocus(now); });
    }

    // Puts `next` in place of the screen held, which is handed back.
    QWidget* replace(QWidget* next)
    {
        if (QWidget* held = widget()) held->removeEventFilter(this);
        QWidget* previous = takeWidget();
        if (!next) return previous;
        const bool fills = next->autoFillBackground();
        setWidget(next);
        next->setAutoFillBackground(fills); // setWidget() turns it on
        next->installEventFilter(this);
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
        fit();
        return previous;
    }

    // What the screen itself would like, as when it stood in the column
    // (the scroll area's own answer grows with the screen's last size).
    QSize sizeHint() const override { return widget() ? widget()->sizeHint() : QScrollArea::sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QScrollArea::resizeEvent(event);
        fit();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The screen's layout asks again: what it needs may have changed.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) {
            if (QLayout* layout = widget()->layout()) layout->activate();
            fit();
        }
        return QScrollArea::eventFilter(watched, event);
    }

    void keyPressEvent(QKeyEvent* event) override { event->ignore(); }

private:
    // A control of the screen took the keys: by code (a bar that opened, an
    // adjustment that began, a field a button opened) it may lie out of
    // view, above or below what the page shows. A press put it where the
    // user pointed, in view already; the screen itself is the page.
    void followFocus(QWidget* now)
    {
        QWidget* screen = widget();
        if (!now || !screen || now == screen || !screen->isAncestorOf(now)) return;
        if (QGuiApplication::mouseButtons() != Qt::NoButton) return;
        m_focus = now;
        if (m_showingSoon) return;
        m_showingSoon = true;
        QMetaObject::invokeMethod(
            this, [this] { showFocus(); }, Qt::QueuedConnection);
    }

    // Once the layouts the change asked for have settled: a bar shown with
    // its field focused has no place in the screen before that.
    void showFocus()
    {
        m_showingSoon = false;
        QWidget* focus = m_focus;
        m_focus = nullptr;
        QWidget* screen = widget();
        if (!focus || focus != QApplication::focusWidget() || !screen || !screen->isAncestorOf(focus)) return;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        fit();
        InView::showFocus(focus);
    }

    // The room the viewport has, grown to what the screen's controls need
    // at that width.
    void fit()
    {
        QWidget* screen = widget();
        if (!screen) return;
        const QSize room = viewport()->size();
        const QLayout* layout = screen->layout();
        const int least = layout ? layout->totalMinimumSize().width() : screen->minimumSizeHint().width();
        const int width = std::max({room.width(), least, screen->minimumWidth()});
        const int height = std::max(room.height(), leastHeight(screen, width));
        if (screen->size() != QSize(width, height)) screen->resize(width, height);
    }

    // The least height `w` takes at `width` with every control in it at its
    // least height and every wrapped text whole. Qt answers that, except for
    // a stack of pages: it answers the height its pages prefer, where only
    // the page shown counts.
    static int leastHeight(const QWidget* w, int width)
    {
        int h = 0;
        const QLayout* layout = w->layout();
        if (const auto* stack = qobject_cast<const QStackedLayout*>(layout)) {
            const QMargins m = stack->contentsMargins();
            const QWidget* page = stack->currentWidget();
            h = (page ? leastHeight(page, width - m.left() - m.right()) : 0) + m.top() + m.bottom();
        } else if (layout) {
            h = layout->hasHeightForWidth() ? layout->totalMinimumHeightForWidth(width)
                                            : layout->totalMinimumSize().height();
        } else {
            h = w->hasHeightForWidth() ? w->heightForWidth(width) : w->minimumSizeHint().height();
        }
        return std::max(h, w->minimumHeight());
    }

    QPointer<QWidget> m_focus;
    bool m_showingSoon = false;
};

} // namespace

AppShellView::AppShellView(ShellContext context, ScreenFactories factories, QWidget* parent)
    : QWidget(parent),
      m_context(context),
      m_factories(std::move(factories)),
      m_topBar(new TopBar(context, m_factories)),
      m_notices(new NoticeStack(context)),
      m_scroll(new SectionScroll)
{
    setObjectName(QStringLiteral("appShell"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_topBar);
    layout->addWidget(m_notices);
    layout->addWidget(m_scroll, 1);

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
    if (m_section) m_section->hide();
    if (QWidget* previous = static_cast<SectionScroll*>(m_scroll)->replace(next)) {
        // Deleted later: the change may come from inside one of its handlers.
        previous->setParent(this);
        previous->deleteLater();
    }
    m_section = next;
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
