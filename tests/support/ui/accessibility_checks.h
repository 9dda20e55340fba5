#pragma once

#include <QAccessible>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <span>
#include <vector>

class QWidget;

// What assistive technology reads of a screen, found in-process through
// QAccessible as a screen reader finds it.
namespace kavri::test::ui {

// Every control inside `root` a person can act on (shown and enabled, and
// taking a click or the keys: a button of any kind, a widget that takes the
// focus by Tab or by a click, shows a hand pointer or has a menu of its
// own) whose accessible interface has no role of a control or no name: one
// line each, "class objectName: what lacks". Empty when every control can
// be read.
QStringList unreadableControls(QWidget* root);

// How many controls unreadableControls() looked at.
qsizetype actionableControlCount(QWidget* root);

// Presses Tab (real key presses to the focused widget) until the focus
// comes back to the first widget it reached, or `limit` presses are made,
// and names each widget reached once: its accessible name, else its object
// name, else its class. One whole cycle, from the widget after the focus.
QStringList tabOrder(int limit = 40);

// What a screen reader hears while this lives: assistive technology is
// switched on as the desktop's bridge switches it on (nothing is announced
// without it), and every event the application sends is kept.
class HeardEvents {
public:
    struct Event {
        QAccessible::Event type;
        QAccessibleInterface* target = nullptr; // the item or widget it is about, when it has one
        QString name;                           // the target's name when the event was sent
        QAccessible::State changed;             // for a state change
        QVariant value;                         // for a value change
    };

    HeardEvents();
    ~HeardEvents();
    HeardEvents(const HeardEvents&) = delete;
    HeardEvents& operator=(const HeardEvents&) = delete;

    const QList<Event>& events() const { return m_events; }
    void clear() { m_events.clear(); }
    // The events of one type; about `target` only when it is given.
    QList<Event> of(QAccessible::Event type, const QAccessibleInterface* target = nullptr) const;

private:
    static void record(QAccessibleEvent* event);
    QList<Event> m_events;
};

// One step a user takes and what a screen reader hears of it: for each
// expected event, one of its type about its target (about anything when
// the target is null) that `matches` (any when it is empty).
struct HeardStep {
    struct Expected {
        QAccessible::Event type;
        QAccessibleInterface* target = nullptr;
        std::function<bool(const HeardEvents::Event&)> matches;
    };
    const char* what;
    std::function<void()> act;
    std::vector<Expected> expected;
};

// Takes the steps in order, letting the events of each arrive; fails the
// current test for every expected event that was not heard.
void expectHeard(HeardEvents& heard, std::span<const HeardStep> steps);

} // namespace kavri::test::ui
