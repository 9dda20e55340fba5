#include "support/ui/accessibility_checks.h"

#include "support/ui/real_input.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>

namespace kavri::test::ui {

namespace {

// Pointers that say "press here" or "drag me".
bool showsHand(const QWidget* w)
{
    if (!w->testAttribute(Qt::WA_SetCursor)) return false;
    const Qt::CursorShape shape = w->cursor().shape();
    return shape == Qt::PointingHandCursor || shape == Qt::OpenHandCursor || shape == Qt::ClosedHandCursor;
}

bool isActionable(const QWidget* w)
{
    // A widget that hands its focus on (a tab widget to its bar) is no stop of its own.
    if (!w->isVisible() || !w->isEnabled() || w->focusProxy()) return false;
    if (qobject_cast<const QAbstractButton*>(w) || (w->focusPolicy() & (Qt::TabFocus | Qt::ClickFocus))) return true;
    // A painted control may take clicks without the focus: its pointer or
    // its own menu gives it away. A scroll area's viewport is its area's.
    const auto* area = w->parentWidget() ? qobject_cast<const QAbstractScrollArea*>(w->parentWidget()) : nullptr;
    if (area && area->viewport() == w) return false;
    return showsHand(w) || w->contextMenuPolicy() == Qt::CustomContextMenu
           || w->contextMenuPolicy() == Qt::ActionsContextMenu;
}

// Roles a control may have: none, a plain client area or a grouping is not
// one, except that Qt reads a scrolling region as a client area.
bool hasControlRole(const QWidget* w, QAccessible::Role role)
{
    if (role == QAccessible::Client) return qobject_cast<const QAbstractScrollArea*>(w);
    return role != QAccessible::NoRole && role != QAccessible::Pane && role != QAccessible::Grouping;
}

// The screen itself is left out: it takes the focus only for its own keys.
QList<QWidget*> actionable(QWidget* root)
{
    QList<QWidget*> out;
    for (auto* w : root->findChildren<QWidget*>())
        if (isActionable(w)) out.append(w);
    return out;
}

QString label(const QWidget* w)
{
    if (auto* iface = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(w)))
        if (const QString name = iface->text(QAccessible::Name); !name.isEmpty()) return name;
    if (!w->objectName().isEmpty()) return w->objectName();
    return QString::fromLatin1(w->metaObject()->className());
}

} // namespace

QStringList unreadableControls(QWidget* root)
{
    QStringList out;
    for (auto* w : actionable(root)) {
        auto* iface = QAccessible::queryAccessibleInterface(w);
        QStringList lacks;
        if (!iface || !hasControlRole(w, iface->role()))
            lacks << QStringLiteral("role (%1)").arg(iface ? int(iface->role()) : -1);
        if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty()) lacks << QStringLiteral("name");
        if (!lacks.isEmpty())
            out << QStringLiteral("%1 %2: %3")
                       .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), lacks.join(u' '));
    }
    return out;
}

qsizetype actionableControlCount(QWidget* root) { return actionable(root).size(); }

QStringList tabOrder(int limit)
{
    QStringList order;
    QWidget* first = nullptr;
    for (int i = 0; i < limit; ++i) {
        if (!pressKey(Qt::Key_Tab)) break;
        QWidget* now = QApplication::focusWidget();
        if (!now || now == first) break;
        if (!first) first = now;
        order << label(now);
    }
    return order;
}

// ---- heard events ------------------------------------------------------------

namespace {

HeardEvents* g_listener = nullptr;

} // namespace

} // namespace kavri::test::ui

// Qt switches assistive technology on only through its platform bridge,
// which needs a desktop's accessibility bus; the offscreen platform has the
// plain platform object, switched on here as the bridge would. Qt's own
// exported functions, declared as far as they are called.
class QPlatformAccessibility {
public:
    void setActive(bool active);
};
class QPlatformIntegration {
public:
    QPlatformAccessibility* accessibility() const;
};
class QGuiApplicationPrivate {
public:
    static QPlatformIntegration* platform_integration;
};

namespace kavri::test::ui {

namespace {

void switchAccessibility(bool on)
{
    if (QPlatformIntegration* platform = QGuiApplicationPrivate::platform_integration)
        if (QPlatformAccessibility* accessibility = platform->QPlatformIntegration::accessibility())
            accessibility->setActive(on);
}

} // namespace

HeardEvents::HeardEvents()
{
    g_listener = this;
    QAccessible::installUpdateHandler(&HeardEvents::record);
    switchAccessibility(true);
}

HeardEvents::~HeardEvents()
{
    switchAccessibility(false);
    QAccessible::installUpdateHandler(nullptr);
    g_listener = nullptr;
}

void HeardEvents::record(QAccessibleEvent* event)
{
    if (!g_listener) return;
    // The desktop's bridge passes on nothing about an interface that no
    // longer answers: an item told gone after it went is never heard.
    auto* target = event->accessibleInterface();
    if (target && !target->isValid()) return;
    Event heard{event->type(), target, {}, {}, {}};
    if (heard.target) heard.name = heard.target->text(QAccessible::Name);
    if (event->type() == QAccessible::StateChanged)
        heard.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    if (event->type() == QAccessible::ValueChanged)
        heard.value = static_cast<QAccessibleValueChangeEvent*>(event)->value();
    g_listener->m_events.append(heard);
}

void expectHeard(HeardEvents& heard, std::span<const HeardStep> steps)
{
    for (const HeardStep& step : steps) {
        heard.clear();
        step.act();
        settle();
        for (const auto& e : step.expected) {
            const auto events = heard.of(e.type, e.target);
            const bool found = std::any_of(events.begin(), events.end(),
                                           [&](const HeardEvents::Event& h) { return !e.matches || e.matches(h); });
            EXPECT_TRUE(found) << step.what << ": no event " << int(e.type) << " about "
                               << (e.target ? e.target->text(QAccessible::Name).toStdString()
                                            : std::string("anything"));
        }
    }
}

QList<HeardEvents::Event> HeardEvents::of(QAccessible::Event type, const QAccessibleInterface* target) const
{
    QList<Event> out;
    for (const Event& e : m_events)
        if (e.type == type && (!target || e.target == target)) out.append(e);
    return out;
}

} // namespace kavri::test::ui
