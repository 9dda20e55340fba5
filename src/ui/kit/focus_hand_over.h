#pragma once

#include <QPointer>

#include <initializer_list>

class QWidget;

namespace kavri {

// The keyboard focus across a change of screen. Qt passes the focus of a
// widget being hidden on along the tab chain, with the reason of a Tab
// press, to whatever comes next there: a notice's Cancel, for instance,
// which the next Space would then press. So a screen change takes the focus
// out of what goes before hiding it, and gives it to the first control of
// what comes, or to nothing.
class FocusHandOver {
public:
    // Clears the focus when it is inside one of `outgoing` (null entries are
    // skipped), before any of them is hidden or removed.
    explicit FocusHandOver(std::initializer_list<QWidget*> outgoing);

    // Whether the focus was taken.
    bool tookFocus() const { return m_took; }

    // Once `incoming` shows: a focus taken goes to its first control; it
    // stays nowhere when it has none or the focus moved meanwhile.
    void giveTo(QWidget* incoming);

    // The first control of `screen` that Tab reaches, the screen itself when
    // it takes the keys; none when there is none.
    static QWidget* firstControl(QWidget* screen);

    // Whether Tab stops at `widget` by its focus policy.
    static bool takesTab(const QWidget* widget);

    // The focus of `going`, a control hidden or disabled, passed on as Qt
    // passes it along the tab chain but kept inside `screen`: to the next
    // control of it in that direction, round to its first one after its
    // last. With none, and without a screen, the focus goes nowhere.
    static void passWithin(QWidget* going, QWidget* screen, bool forward);

private:
    bool m_took = false;
    QPointer<QWidget> m_window;
};

} // namespace kavri
