#include "support/ui/accessibility_checks.h"

#include "support/ui/real_input.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QWidget>

namespace kavri::test::ui {

namespace {

bool isActionable(const QWidget* w)
{
    // A widget that hands its focus on (a tab widget to its bar) is no stop of its own.
    if (!w->isVisible() || !w->isEnabled() || w->focusProxy()) return false;
    return qobject_cast<const QAbstractButton*>(w) || (w->focusPolicy() & Qt::TabFocus);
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

} // namespace kavri::test::ui
