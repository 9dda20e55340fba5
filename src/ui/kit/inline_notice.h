#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class QLabel;

namespace kavri {

class SymbolView;

// A toned message row: symbol, title, optional message, and an optional
// trailing widget (buttons, a dismiss button) at the right edge.
class InlineNotice : public QWidget {
    Q_OBJECT
public:
    enum class Tone { error, warning, info, success };
    Q_ENUM(Tone)
    static QString symbol(Tone tone);
    static QColor colour(Tone tone);

    InlineNotice(Tone tone, const QString& title, const std::optional<QString>& message = std::nullopt,
                 QWidget* trailing = nullptr, QWidget* parent = nullptr);

    Tone tone() const { return m_tone; }
    QLabel* titleView() const { return m_title; }
    QLabel* messageView() const { return m_message; }
    SymbolView* symbolView() const { return m_symbol; }
    QWidget* trailing() const { return m_trailing; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Tone m_tone;
    SymbolView* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_trailing = nullptr;
};

} // namespace kavri
