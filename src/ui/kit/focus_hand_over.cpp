/*
 * Takes the keyboard focus out of widgets about to go and puts it on a control that can use it.
 * The constructor must run while the outgoing widget still has the focus; it notes the window, and
 * giveTo() acts on that once the new screen shows. passWithin() instead serves a single control
 * that goes while its screen stays.
 */
#include "ui/kit/focus_hand_over.h"

#include <QApplication>
#include <QWidget>

namespace kavri {

FocusHandOver::FocusHandOver(std::initializer_list<QWidget*> outgoing)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return;
    for (QWidget* going : outgoing) {
        if (!going || (going != focus && !going->isAncestorOf(focus))) continue;
        m_window = focus->window();
        focus->clearFocus();
        m_took = true;
        return;
    }
}

void FocusHandOver::giveTo(QWidget* incoming)
{
    if (!m_took) return;
    // Cleared before the checks, so a second call does nothing even when this one places no focus.
    m_took = false;
    // A screen that takes the keys when it shows has done so already.
    if (QApplication::focusWidget() || !incoming || incoming->window() != m_window) return;
    if (QWidget* first = firstControl(incoming)) first->setFocus(Qt::OtherFocusReason);
}

QWidget* FocusHandOver::firstControl(QWidget* screen)
{
    if (!screen || !screen->isEnabled()) return nullptr;
    if (takesTab(screen)) return screen;
    // In the order Tab goes; a widget that hands its focus to a proxy is
    // passed over there too.
    for (QWidget* w = screen->nextInFocusChain(); w && w != screen; w = w->nextInFocusChain())
        if (screen->isAncestorOf(w) && takesTab(w) && !w->focusProxy() && w->isEnabled() && w->isVisibleTo(screen))
            return w;
    return nullptr;
}

// StrongFocus contains the Tab bit and passes; ClickFocus alone does not.
bool FocusHandOver::takesTab(const QWidget* widget) { return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus; }

void FocusHandOver::passWithin(QWidget* going, QWidget* screen, bool forward)
{
    const auto step = [forward](QWidget* w) { return forward ? w->nextInFocusChain() : w->previousInFocusChain(); };
    if (screen && screen->isVisible()) {
        // The focus chain is a ring, so coming back to `going` means that no control qualified.
        // With A, B and C in a screen, going forward from C wraps round to A.
        for (QWidget* w = step(going); w && w != going; w = step(w)) {
            if (!screen->isAncestorOf(w) || !takesTab(w) || w->focusProxy() || !w->isEnabled() || !w->isVisible())
                continue;
            w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
    }
    going->clearFocus();
}

} // namespace kavri
