#include "ui/kit/accessibility.h"

#include <QAbstractButton>
#include <QTextDocumentFragment>
#include <QWidget>

namespace kavri::Accessibility {

namespace {

const QString kDescriptionName = QStringLiteral("kavri_accessible_control");

// Holds a widget's description as a child object, so it goes with the widget.
// Found by its name: without a meta-object of its own, findChild<Description*>
// would take any child.
class Description : public QObject {
public:
    Description(QWidget* widget, Control control) : QObject(widget), control(std::move(control))
    {
        setObjectName(kDescriptionName);
    }
    Control control;
};

const Control* descriptionOf(const QWidget* widget)
{
    const auto* d =
        dynamic_cast<const Description*>(widget->findChild<QObject*>(kDescriptionName, Qt::FindDirectChildrenOnly));
    return d ? &d->control : nullptr;
}

QString plainToolTip(const QWidget* widget)
{
    const QString tip = widget->toolTip();
    return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

QString withoutMnemonic(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x1f"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x1f'), QLatin1Char('&'));
    return text;
}

// The name a control of ours is read by: the accessible name, the text, the
// tooltip, whichever comes first.
QString nameOf(const QWidget* widget, const QString& text)
{
    if (const QString name = widget->accessibleName(); !name.isEmpty()) return name;
    if (const QString shown = withoutMnemonic(text); !shown.isEmpty()) return shown;
    return plainToolTip(widget);
}

const QString kPress = QAccessibleActionInterface::pressAction();
const QString kToggle = QAccessibleActionInterface::toggleAction();

// A custom-painted control: a button class of ours or a described widget.
class ControlInterface : public QAccessibleWidget {
public:
    explicit ControlInterface(QWidget* widget) : QAccessibleWidget(widget) {}

    QAccessible::Role role() const override
    {
        if (const auto* d = descriptionOf(widget())) return d->role;
        const auto* b = button();
        if (!b || !b->isCheckable()) return QAccessible::Button;
        return b->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) return nameOf(widget(), button() ? button()->text() : QString());
        if (t == QAccessible::Description) {
            const QString description = widget()->accessibleDescription();
            if (!description.isEmpty()) return description;
            // The tooltip, unless it is the name already.
            const QString tip = plainToolTip(widget());
            return tip == text(QAccessible::Name) ? QString() : tip;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (const auto* b = button()) {
            s.pressed = b->isDown();
            s.checkable = b->isCheckable();
            s.checked = b->isChecked();
        } else if (const auto* d = descriptionOf(widget()); d && d->isOn) {
            s.checkable = true;
            s.checked = d->isOn(widget());
        }
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        // A described widget without a press (a notice) has nothing to do.
        const auto* d = descriptionOf(widget());
        if (widget()->isEnabled() && (button() || (d && d->press))) names << (state().checkable ? kToggle : kPress);
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (!widget()->isEnabled() || (action != kPress && action != kToggle)) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (auto* b = button())
            b->click();
        else if (const auto* d = descriptionOf(widget()); d && d->press)
            d->press(widget());
    }

private:
    QAbstractButton* button() const { return qobject_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* kitFactory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType()) return nullptr;
    // Asked once per class up the hierarchy: answer only for the object's own.
    if (className != QLatin1String(object->metaObject()->className())) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (descriptionOf(widget)) return new ControlInterface(widget);
    if (qobject_cast<QAbstractButton*>(widget) && className.startsWith(QLatin1String("kavri::")))
        return new ControlInterface(widget);
    return nullptr;
}

} // namespace

void installOnce(QAccessible::InterfaceFactory factory)
{
    static QList<QAccessible::InterfaceFactory> installed;
    if (installed.contains(factory)) return;
    if (factory != kitFactory) installOnce(kitFactory);
    installed.append(factory);
    QAccessible::installFactory(factory);
}

void install() { installOnce(kitFactory); }

void describe(QWidget* widget, Control control)
{
    new Description(widget, std::move(control));
    // An event sent while the widget was being built (a name set) has made
    // Qt's plain interface already: drop it, so the next query makes ours.
    if (auto* made = QAccessible::queryAccessibleInterface(widget); made && !dynamic_cast<ControlInterface*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

bool isHeard() { return QAccessible::isActive(); }

void announceState(QWidget* widget, QAccessible::State changed)
{
    if (!isHeard()) return;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

void announceValue(QWidget* widget, const QVariant& value)
{
    if (!isHeard()) return;
    QAccessibleValueChangeEvent event(widget, value);
    QAccessible::updateAccessibility(&event);
}

void announce(QWidget* widget, QAccessible::Event type)
{
    if (!isHeard()) return;
    QAccessibleEvent event(widget, type);
    QAccessible::updateAccessibility(&event);
}

void announceChild(QWidget* widget, int child, QAccessible::Event type)
{
    if (!isHeard() || child < 0) return;
    QAccessibleEvent event(widget, type);
    event.setChild(child);
    QAccessible::updateAccessibility(&event);
}

// ---- painted items ----------------------------------------------------------

QAccessible::State PaintedItem::state() const
{
    QAccessible::State s;
    if (!isPresent()) {
        s.invalid = true;
        return s;
    }
    s.selectable = true;
    s.selected = isSelected();
    s.offscreen = !isShown();
    if (const auto on = isOn()) {
        s.checkable = true;
        s.checked = *on;
    }
    s.focusable = true;
    s.focused = isFocused();
    return s;
}

QAccessible::State PaintedItem::announcedState() const
{
    // Only what is announced: the rest (on screen or not) would cost a layout.
    QAccessible::State s;
    s.selected = isSelected();
    const auto on = isOn();
    s.checked = on && *on;
    s.focused = isFocused();
    return s;
}

void PaintedItem::remember()
{
    m_told = announcedState();
    m_toldName = text(QAccessible::Name);
    m_toldDescription = text(QAccessible::Description);
}

bool PaintedItem::announceChanges()
{
    if (!isPresent()) {
        // Told while the item still answers: the desktop's bridge passes on
        // nothing about an interface that is invalid already.
        m_leaving = true;
        QAccessibleEvent gone(this, QAccessible::ObjectDestroyed);
        QAccessible::updateAccessibility(&gone);
        m_leaving = false;
        return false;
    }
    const QAccessible::State before = m_told;
    const QString name = m_toldName;
    const QString description = m_toldDescription;
    remember();
    // A selection change is an item joining or leaving the selection: the
    // bridge passes that on as the item's selected state, where it drops a
    // plain state change of it.
    if (before.selected != m_told.selected) {
        QAccessibleEvent event(this, m_told.selected ? QAccessible::SelectionAdd : QAccessible::SelectionRemove);
        QAccessible::updateAccessibility(&event);
    }
    QAccessible::State changed;
    changed.checked = before.checked != m_told.checked;
    changed.focused = before.focused != m_told.focused;
    if (changed.checked || changed.focused) {
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    if (name != m_toldName) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
    if (description != m_toldDescription) {
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
    return true;
}

bool PaintedItem::isShown() const { return m_parent->rect().intersects(rect()); }

void* PaintedItem::interface_cast(QAccessible::InterfaceType type)
{
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
}

QStringList PaintedItem::actionNames() const { return isPresent() && canPress() ? QStringList{kPress} : QStringList{}; }

void PaintedItem::doAction(const QString& actionName)
{
    if (actionName == kPress && isPresent() && canPress()) press();
}

} // namespace kavri::Accessibility
