#include "support/ui/real_input.h"

#include "support/test_support.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QShortcut>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kavri::test::ui {
namespace {

// Records the presses it gets, and the keys with the modifiers the
// application believes held while handling them.
class InputProbe : public QWidget {
public:
    InputProbe() { setFocusPolicy(Qt::StrongFocus); }

    struct Press {
        QEvent::Type type;
        ulong timestamp;
    };
    std::vector<Press> presses;
    std::vector<Qt::KeyboardModifiers> modifiersAtKeys;

protected:
    void mousePressEvent(QMouseEvent* event) override { presses.push_back({event->type(), event->timestamp()}); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { presses.push_back({event->type(), event->timestamp()}); }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Right) modifiersAtKeys.push_back(QGuiApplication::keyboardModifiers());
    }
};

// Whatever the desktop's double-click interval, the third press follows the
// second within it, so a widget counting clicks by the events' timestamps
// sees a series of three; and a later click is a click of its own.
TEST(RealInput, TripleClickKeepsTheThirdPressWithinTheDesktopsInterval)
{
    QStyleHints* hints = QGuiApplication::styleHints();
    const int before = hints->mouseDoubleClickInterval();
    for (const int interval : {250, 400, 600, 800}) {
        hints->setMouseDoubleClickInterval(interval);
        InputProbe probe;
        probe.resize(200, 100);
        showActive(&probe);
        click(&probe);
        probe.presses.clear();
        tripleClick(&probe);
        ASSERT_EQ(probe.presses.size(), 3u) << interval;
        EXPECT_EQ(probe.presses[0].type, QEvent::MouseButtonPress) << interval;
        EXPECT_EQ(probe.presses[1].type, QEvent::MouseButtonDblClick) << interval;
        const long gap = long(probe.presses[2].timestamp) - long(probe.presses[1].timestamp);
        EXPECT_GT(gap, 0) << interval;
        EXPECT_LE(gap, interval) << interval;
        // The next click starts a series of its own.
        click(&probe);
        ASSERT_EQ(probe.presses.size(), 4u) << interval;
        EXPECT_EQ(probe.presses[3].type, QEvent::MouseButtonPress) << interval;
    }
    hints->setMouseDoubleClickInterval(before);
}

// Keys go in where the platform puts them, at the focus window: its event
// filters see them and the application's modifier state is what was held.
TEST(RealInput, KeysArriveThroughTheFocusWindow)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* probe = new InputProbe;
    auto* field = new QLineEdit;
    column->addWidget(probe);
    column->addWidget(field);
    int shortcuts = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), &window);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcuts; });
    showActive(&window);

    struct WindowKeys : QObject {
        int seen = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress) ++seen;
            return false;
        }
    } windowKeys;
    window.windowHandle()->installEventFilter(&windowKeys);

    click(probe);
    ASSERT_EQ(QApplication::focusWidget(), probe);
    EXPECT_TRUE(pressKey(Qt::Key_Right, Qt::ShiftModifier));
    EXPECT_GT(windowKeys.seen, 0);
    ASSERT_EQ(probe->modifiersAtKeys.size(), 1u);
    EXPECT_EQ(probe->modifiersAtKeys[0], Qt::ShiftModifier);

    pressKey(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(shortcuts, 1);

    click(field);
    typeText(QStringLiteral("hé 2"));
    EXPECT_EQ(field->text(), QStringLiteral("hé 2"));

    // An open popup takes the keys, and Escape closes it.
    QMenu menu;
    QAction* first = menu.addAction(QStringLiteral("First"));
    menu.addAction(QStringLiteral("Second"));
    menu.popup(window.mapToGlobal(QPoint(10, 10)));
    settle();
    pressKey(Qt::Key_Down);
    EXPECT_EQ(menu.activeAction(), first);
    pressKey(Qt::Key_Escape);
    EXPECT_FALSE(menu.isVisible());
}

// Deletes that post deletes, deeper than any fixed number of rounds: after
// settle() every one of them is gone.
TEST(RealInput, SettleRunsUntilNothingIsLeft)
{
    constexpr int kChain = 12;
    std::vector<QPointer<QObject>> chain;
    for (int i = 0; i < kChain; ++i) chain.emplace_back(new QObject);
    for (int i = 0; i + 1 < kChain; ++i) {
        QObject* next = chain[i + 1];
        QObject::connect(chain[i], &QObject::destroyed, next, [next] { next->deleteLater(); });
    }
    chain.front()->deleteLater();
    settle();
    for (int i = 0; i < kChain; ++i) EXPECT_TRUE(chain[i].isNull()) << i;

    // Work that queues itself for ever is reported, not waited on.
    QTimer busy;
    busy.setInterval(0);
    busy.start();
    EXPECT_NONFATAL_FAILURE(settle(), "still being delivered");
    busy.stop();
}

// A held timer is still pending after input that outlasted its interval, and
// runs once when the test fires it; a hold let go before the timer starts
// holds nothing. A second timer of the same interval, started after it, tells
// that the interval has passed.
TEST(RealInput, AHeldTimerWaitsThroughSlowInputUntilTheTestFiresIt)
{
    const struct {
        const char* what;
        bool held;
        bool letGo;
        bool pendingAfterInput;
    } cases[] = {
        {"not held", false, false, false},
        {"held", true, false, true},
        {"held, then let go", true, true, false},
    };
    InputProbe probe;
    probe.resize(200, 100);
    showActive(&probe);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        int ran = 0;
        QObject::connect(&timer, &QTimer::timeout, [&ran] { ++ran; });
        std::optional<HeldTimer> hold;
        if (c.held) hold.emplace(timer);
        if (c.letGo) hold.reset();
        timer.start(1);

        QTimer later;
        later.setSingleShot(true);
        later.setTimerType(Qt::PreciseTimer);
        QSignalSpy laterRan(&later, &QTimer::timeout);
        later.start(1);
        ASSERT_TRUE(laterRan.wait());
        pressKey(Qt::Key_Right);

        EXPECT_EQ(timer.isActive(), c.pendingAfterInput);
        EXPECT_EQ(ran, c.pendingAfterInput ? 0 : 1);
        if (!c.pendingAfterInput) continue;
        fireTimer(timer);
        EXPECT_EQ(ran, 1);
        EXPECT_FALSE(timer.isActive());
    }
}

TEST(RealInput, HoverWithAButtonStillHeldFailsTheTest)
{
    InputProbe probe;
    probe.resize(200, 100);
    showActive(&probe);
    QTest::mousePress(probe.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_NONFATAL_FAILURE(hoverOver(&probe, QPoint(50, 50)), "still held");
    QTest::mouseRelease(probe.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    settle();
    EXPECT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);
}

} // namespace
} // namespace kavri::test::ui
