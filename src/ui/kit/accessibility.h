#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class QAbstractButton;
class QWidget;

namespace kavri::Accessibility {

// What a custom-painted control that is no QAbstractButton is to assistive
// technology: its role, whether it is on (switches) and what pressing it
// does, the same as a click. A widget that is read but not pressed (an
// alert) has a role alone.
struct Control {
    QAccessible::Role role = QAccessible::Button;
    std::function<bool(const QWidget*)> isOn; // set for switches and toggles
    std::function<void(QWidget*)> press;      // none: nothing to press (a notice)
};

// Installs the factory of the kit's controls: every button class of ours
// (its name from its text or, for a symbol alone, its tooltip) and every
// widget described below. Idempotent; call once the application exists.
void install();

// Installs another factory once, after the kit's own (so asked before it).
void installOnce(QAccessible::InterfaceFactory factory);

// Gives a custom-painted widget a role and a press action; its name is its
// accessible name, else its tooltip.
void describe(QWidget* widget, Control control);

// Whether assistive technology listens: events are made only then, so a
// change costs nothing without it.
bool isHeard();

// Tells assistive technology that something of the widget changed: the
// states in `changed` (a switch turned on, a row selected), its value text,
// or another event about it (an alert for a notice that appears). Qt itself
// tells of a new accessible name or description.
void announceState(QWidget* widget, QAccessible::State changed);
void announceValue(QWidget* widget, const QVariant& value);
void announce(QWidget* widget, QAccessible::Event event);
// The same about a painted child of a widget, by its index among the
// widget's accessible children: one that appeared, went or took the focus.
void announceChild(QWidget* widget, int child, QAccessible::Event event);

// A child item painted inside a widget (a word, a block, a chip): role
// Button, a name, selected when it is, its rectangle in screen coordinates
// and a press that does what a click does. Made only when a client asks for
// it; an item that is gone reports itself invalid, once it has been
// announced as gone.
class PaintedItem : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit PaintedItem(QAccessibleInterface* parent) : m_parent(parent) {}

    bool isValid() const final { return m_leaving || isPresent(); }

    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_parent->window(); }
    QAccessibleInterface* parent() const override { return m_parent; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // Tells assistive technology what changed since the item was made or
    // last announced: its states, its name, its description, or that it is
    // gone. Returns whether the item is still valid.
    bool announceChanges();

protected:
    // Whether what the item stands for is still there.
    virtual bool isPresent() const = 0;
    virtual bool isSelected() const = 0;
    // For an item that is on or off (a word cut or kept): whether it is on.
    virtual std::optional<bool> isOn() const { return std::nullopt; }
    virtual bool isFocused() const { return false; }
    // Whether a click would do anything now.
    virtual bool canPress() const { return true; }
    virtual void press() = 0;
    // Whether the item is in the parent's visible part.
    bool isShown() const;

private:
    template <typename>
    friend class ItemRegistry;
    // What was last told of the item.
    QAccessible::State announcedState() const;
    void remember();

    QAccessibleInterface* m_parent;
    // Set while the item's going is announced.
    bool m_leaving = false;
    QAccessible::State m_told;
    QString m_toldName;
    QString m_toldDescription;
};

// The painted items a container has handed out, by a key of their own:
// registered with Qt's accessibility cache on first use and deleted with the
// container's interface.
template <typename Key>
class ItemRegistry {
public:
    ItemRegistry() = default;
    ItemRegistry(const ItemRegistry&) = delete;
    ItemRegistry& operator=(const ItemRegistry&) = delete;
    ~ItemRegistry()
    {
        for (const auto id : std::as_const(m_ids)) QAccessible::deleteAccessibleInterface(id);
    }

    template <typename Make>
    QAccessibleInterface* item(const Key& key, Make make)
    {
        if (const auto it = m_ids.constFind(key); it != m_ids.cend())
            if (auto* known = QAccessible::accessibleInterface(*it)) return known;
        PaintedItem* made = make();
        m_ids.insert(key, QAccessible::registerAccessibleInterface(made));
        made->remember();
        return made;
    }

    // Whether the item was handed out and is still held.
    bool holds(const Key& key) const
    {
        const auto it = m_ids.constFind(key);
        return it != m_ids.cend() && QAccessible::accessibleInterface(*it);
    }

    // Announces what changed about every item handed out; the ones that are
    // gone are announced as destroyed and forgotten.
    void announceChanges()
    {
        for (auto it = m_ids.begin(); it != m_ids.end();) {
            auto* item = dynamic_cast<PaintedItem*>(QAccessible::accessibleInterface(*it));
            if (item && item->announceChanges()) {
                ++it;
                continue;
            }
            if (item) QAccessible::deleteAccessibleInterface(*it);
            it = m_ids.erase(it);
        }
    }

    // The same for one item, when it was handed out.
    void announceChanges(const Key& key)
    {
        const auto it = m_ids.find(key);
        if (it == m_ids.end()) return;
        auto* item = dynamic_cast<PaintedItem*>(QAccessible::accessibleInterface(*it));
        if (item && item->announceChanges()) return;
        if (item) QAccessible::deleteAccessibleInterface(*it);
        m_ids.erase(it);
    }

private:
    QHash<Key, QAccessible::Id> m_ids;
};

} // namespace kavri::Accessibility
