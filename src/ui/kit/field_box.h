#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QGraphicsDropShadowEffect;
class QLabel;

namespace kavri {

namespace Motion {
class Ease;
}

// The box around a text field (QLineEdit, QPlainTextEdit, QTextEdit): the
// field's own frame goes, the box draws the inset fill and a border that shows
// focus and invalid input, with a glow while focused. Focus follows the
// field's keyboard focus; whether the content is acceptable is the caller's
// call (setInvalid).
class KavriFieldBox : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool invalid READ isInvalid WRITE setInvalid NOTIFY invalidChanged)
public:
    // The border as drawn: colour and line width.
    struct Border {
        QColor colour;
        qreal width = 1;
        bool operator==(const Border&) const = default;
    };
    static Border border(bool focused, bool invalid);
    // The border drawn now, part-way through a change.
    Border currentBorder() const { return m_current; }

    explicit KavriFieldBox(QWidget* field, QWidget* parent = nullptr);

    QWidget* field() const { return m_field; }
    bool isFocused() const { return m_focused; }
    bool isInvalid() const { return m_invalid; }
    void setInvalid(bool invalid);
    // The glow shows while the field has focus.
    bool showsGlow() const;

Q_SIGNALS:
    void invalidChanged(bool invalid);
    void focusedChanged(bool focused);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setFocused(bool focused);
    void refresh();

    QPointer<QWidget> m_field;
    bool m_focused = false;
    bool m_invalid = false;
    Border m_from;
    Border m_target;
    Border m_current;
    Motion::Ease* m_fade = nullptr;
    QGraphicsDropShadowEffect* m_glow = nullptr;
};

// A small form row: the label (and an optional hint after it) over a field in
// a KavriFieldBox.
class LabelledField : public QWidget {
    Q_OBJECT
public:
    LabelledField(const QString& label, QWidget* field, const std::optional<QString>& hint = std::nullopt,
                  QWidget* parent = nullptr);

    KavriFieldBox* box() const { return m_box; }
    QLabel* labelView() const { return m_label; }
    QLabel* hintView() const { return m_hint; }
    void setInvalid(bool invalid);

private:
    QLabel* m_label = nullptr;
    QLabel* m_hint = nullptr;
    KavriFieldBox* m_box = nullptr;
};

} // namespace kavri
