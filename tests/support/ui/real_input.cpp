#include "real_input.h"

#include <QApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace kavri::test::ui {

namespace {

// Mouse input goes in through the window, as the platform delivers it: Qt
// then picks the widget under the pointer, gives focus by its focus policy
// and turns a second press in time into a double-click event.
QWindow* windowOf(QWidget* widget)
{
    QWidget* top = widget->window();
    if (!top->isVisible()) showActive(top);
    return top->windowHandle();
}

QPoint inWindow(QWidget* widget, QPoint pos)
{
    if (pos.isNull()) pos = widget->rect().center();
    return widget->mapTo(widget->window(), pos);
}

} // namespace

void showActive(QWidget* widget)
{
    QWidget* top = widget->window();
    top->show();
    top->activateWindow();
    QApplication::setActiveWindow(top);
    if (!QTest::qWaitForWindowActive(top)) ADD_FAILURE() << "the window did not become active";
    settle();
}

void settle()
{
    // Twice over: a delete can post further events, and those can post deletes.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCoreApplication::processEvents();
}

void click(QWidget* widget, QPoint pos, Qt::KeyboardModifiers modifiers, Qt::MouseButton button)
{
    QTest::mouseClick(windowOf(widget), button, modifiers, inWindow(widget, pos));
    settle();
}

void doubleClick(QWidget* widget, QPoint pos, Qt::KeyboardModifiers modifiers)
{
    QTest::mouseDClick(windowOf(widget), Qt::LeftButton, modifiers, inWindow(widget, pos));
    settle();
}

void tripleClick(QWidget* widget, QPoint pos, Qt::KeyboardModifiers modifiers)
{
    QWindow* window = windowOf(widget);
    const QPoint at = inWindow(widget, pos);
    QTest::mouseDClick(window, Qt::LeftButton, modifiers, at);
    // QTest pushes its clock past the double-click interval after every
    // release; a person's third press follows the second one closely.
    QTest::lastMouseTimestamp -= QGuiApplication::styleHints()->mouseDoubleClickInterval();
    QTest::mouseClick(window, Qt::LeftButton, modifiers, at);
    settle();
}

void hoverOver(QWidget* widget, QPoint pos)
{
    QWindow* window = windowOf(widget);
    const QPoint at = inWindow(widget, pos);
    // A button an earlier step pressed and never let go would make this a
    // drag, which enters no widget.
    const Qt::MouseButtons held = QGuiApplication::mouseButtons();
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton})
        if (held & button) QTest::mouseRelease(window, button, {}, at);
    QTest::mouseMove(window, at);
    settle();
}

void drag(QWidget* widget, QPoint from, QPoint to, int steps, Qt::KeyboardModifiers modifiers)
{
    QWindow* window = windowOf(widget);
    const QPoint start = inWindow(widget, from);
    const QPoint end = inWindow(widget, to);
    QTest::mousePress(window, Qt::LeftButton, modifiers, start);
    steps = std::max(1, steps);
    // The keys held at the press stay held while the pointer moves.
    for (int i = 1; i <= steps; ++i)
        QTest::mouseEvent(QTest::MouseMove, window, Qt::NoButton, modifiers, start + (end - start) * i / steps);
    QTest::mouseRelease(window, Qt::LeftButton, modifiers, end);
    settle();
}

QWidget* keyTarget()
{
    // As the window system delivers keys: a grab first, then an open popup
    // (its focused child, else itself), then the focused widget.
    if (QWidget* grabber = QWidget::keyboardGrabber()) return grabber;
    if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget() ? popup->focusWidget() : popup;
    if (QWidget* focus = QApplication::focusWidget()) return focus;
    if (QWidget* active = QApplication::activeWindow()) return active;
    ADD_FAILURE() << "no widget takes keys: show the window with showActive() and click where a person would";
    return nullptr;
}

bool pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWidget* target = keyTarget();
    if (!target) return false;
    // QTest offers the key to the window's shortcuts first, as the platform does.
    QTest::keyClick(target, key, modifiers);
    settle();
    return true;
}

bool typeText(const QString& text)
{
    for (const QChar c : text) {
        QWidget* target = keyTarget();
        if (!target) return false;
        QTest::keyClicks(target, QString(c));
    }
    settle();
    return true;
}

} // namespace kavri::test::ui
