#include "real_input.h"

#include <QAbstractEventDispatcher>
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

// QTest keeps its clock a fixed 500 ms past each release; on a desktop with a
// longer double-click interval a new click at the same place would still
// pair with the last one. A new series starts past the desktop's interval.
void startNewClickSeries()
{
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    QTest::lastMouseTimestamp += std::max(0, interval - QTest::mouseDoubleClickInterval);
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

namespace {

// Notes whether anything was delivered: posted events, deferred deletes and
// zero-interval timers (work queued for "as soon as idle"). Timers with an
// interval are the future, not something left over.
class ActivityWatch : public QObject {
public:
    ActivityWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~ActivityWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() == QEvent::Timer && !isIdleTimer(receiver, static_cast<QTimerEvent*>(event)->timerId()))
            return false;
        ++delivered;
        if (last.size() < 8)
            last += QStringLiteral(" %1 to %2;").arg(int(event->type())).arg(receiver->metaObject()->className());
        return false;
    }

    static bool isIdleTimer(QObject* receiver, int id)
    {
        const auto* dispatcher = QAbstractEventDispatcher::instance();
        if (!dispatcher) return false;
        for (const auto& timer : dispatcher->registeredTimers(receiver))
            if (timer.timerId == id) return timer.interval == 0;
        return false;
    }

    int delivered = 0;
    QString last;
};

} // namespace

void settle()
{
    // A delete can post further events and those can post deletes: rounds
    // until one delivers nothing. Work that never runs out is a fault of its
    // own (a widget that schedules itself forever), reported rather than
    // waited on.
    constexpr int kRounds = 1000;
    ActivityWatch watch;
    for (int round = 0; round < kRounds; ++round) {
        watch.delivered = 0;
        watch.last.clear();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (watch.delivered == 0) return;
    }
    ADD_FAILURE() << "settle(): events were still being delivered after " << kRounds
                  << " rounds (event type to receiver):" << watch.last.toStdString();
}

void click(QWidget* widget, QPoint pos, Qt::KeyboardModifiers modifiers, Qt::MouseButton button)
{
    startNewClickSeries();
    QTest::mouseClick(windowOf(widget), button, modifiers, inWindow(widget, pos));
    settle();
}

void doubleClick(QWidget* widget, QPoint pos, Qt::KeyboardModifiers modifiers)
{
    startNewClickSeries();
    QTest::mouseDClick(windowOf(widget), Qt::LeftButton, modifiers, inWindow(widget, pos));
    settle();
}

void tripleClick(QWidget* widget, QPoint pos, Qt::KeyboardModifiers modifiers)
{
    QWindow* window = windowOf(widget);
    const QPoint at = inWindow(widget, pos);
    startNewClickSeries();
    QTest::mouseDClick(window, Qt::LeftButton, modifiers, at);
    // QTest moves its clock on by its own fixed interval after each release,
    // so no later press turns into a double click. A person's third press
    // follows the second closely, whatever the desktop's interval: back to the
    // second press's time, and a few milliseconds on.
    QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
    QTest::mouseClick(window, Qt::LeftButton, modifiers, at, kTripleClickGapMs);
    settle();
}

void hoverOver(QWidget* widget, QPoint pos)
{
    QWindow* window = windowOf(widget);
    const QPoint at = inWindow(widget, pos);
    // A button an earlier step pressed and never let go would make this a
    // drag, which enters no widget: that step is wrong, not this one.
    if (const Qt::MouseButtons held = QGuiApplication::mouseButtons(); held != Qt::NoButton) {
        ADD_FAILURE() << "hoverOver(): mouse buttons " << int(held)
                      << " are still held from an earlier step; release them there";
        return;
    }
    QTest::mouseMove(window, at);
    settle();
}

void drag(QWidget* widget, QPoint from, QPoint to, int steps, Qt::KeyboardModifiers modifiers)
{
    QWindow* window = windowOf(widget);
    const QPoint start = inWindow(widget, from);
    const QPoint end = inWindow(widget, to);
    startNewClickSeries();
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
    // Where Qt's own routing ends up (QWidgetWindow): a grab first, then an
    // open popup (its focused child, else itself), then the focus widget.
    if (QWidget* grabber = QWidget::keyboardGrabber()) return grabber;
    if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget() ? popup->focusWidget() : popup;
    if (QWidget* focus = QApplication::focusWidget()) return focus;
    if (QWidget* active = QApplication::activeWindow()) return active;
    ADD_FAILURE() << "no widget takes keys: show the window with showActive() and click where a person would";
    return nullptr;
}

QWindow* keyWindow()
{
    if (QWindow* window = QGuiApplication::focusWindow()) return window;
    ADD_FAILURE() << "no window has the keyboard: show the window with showActive() and click where a person would";
    return nullptr;
}

namespace {

// One key as the platform hands it over: to the focus window, whose shortcut
// map, modifier state and routing to grabs, popups and the focus widget are
// Qt's own.
bool sendKey(Qt::Key key, const QString& text, Qt::KeyboardModifiers modifiers)
{
    QWindow* window = keyWindow();
    if (!window) return false;
    QTest::sendKeyEvent(QTest::Click, window, key, text, modifiers);
    return true;
}

} // namespace

bool pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    const char ascii = QTest::keyToAscii(key);
    const bool sent = sendKey(key, ascii ? QString(QChar::fromLatin1(ascii)) : QString(), modifiers);
    settle();
    return sent;
}

bool typeText(const QString& text)
{
    for (const QChar c : text) {
        const Qt::Key key = c.unicode() < 128 ? QTest::asciiToKey(char(c.unicode())) : Qt::Key(c.toUpper().unicode());
        if (!sendKey(key, QString(c), {})) return false;
    }
    settle();
    return true;
}

} // namespace kavri::test::ui
