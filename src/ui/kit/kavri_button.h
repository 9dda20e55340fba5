#pragma once

#include <QAbstractButton>
#include <QColor>

namespace kavri {

namespace Motion {
class Ease;
}

// The application's own flat button: colours, padding and shape come from a
// kind and a size, and react to hover, press and the disabled state. The
// action belongs to the caller (clicked()).
class KavriButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { primary, secondary, destructive, quiet };
    Q_ENUM(Kind)
    enum class Size { regular, small };
    Q_ENUM(Size)

    // The colours of one state, before the disabled opacity.
    struct Look {
        QColor foreground;
        QColor background;
        QColor border;
        bool operator==(const Look&) const = default;
    };
    static Look look(Kind kind, bool hovered, bool pressed);

    explicit KavriButton(const QString& text, Kind kind = Kind::primary, Size size = Size::regular,
                         QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    Size size() const { return m_size; }
    void setSize(Size size);
    // Stretches to the width its container offers, the label centred.
    bool isFullWidth() const { return m_fullWidth; }
    void setFullWidth(bool on);
    // A symbol of the icon registry before the text; empty for none.
    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& name);

    bool isHovering() const { return m_hovering; }
    // Focus reached from the keyboard shows a ring; focus a window hands out
    // on opening does not.
    bool showsFocusRing() const { return m_keyboardFocus; }
    // The colours drawn right now (the target once any fade has finished).
    Look currentLook() const { return m_current; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void checkStateSet() override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void refreshLook();
    void updateHover(bool hovering);
    QFont buttonFont() const;

    Kind m_kind;
    Size m_size;
    bool m_fullWidth = false;
    bool m_hovering = false;
    bool m_wasDown = false;
    bool m_keyboardFocus = false;
    QString m_symbol;
    Look m_from;
    Look m_target;
    Look m_current;
    Motion::Ease* m_fade = nullptr;
};

} // namespace kavri
