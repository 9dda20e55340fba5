#pragma once

#include <QWidget>

#include <optional>

class QLabel;

namespace kavri {

class SymbolView;

// What a list or screen shows when it has nothing to show: a faint symbol, a
// title, an optional message and the caller's actions, centred. It adds no
// frame or padding; the caller places it.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const QString& symbol, const QString& title, const std::optional<QString>& message = std::nullopt,
                   QWidget* actions = nullptr, QWidget* parent = nullptr);

    SymbolView* symbolView() const { return m_symbol; }
    QLabel* titleView() const { return m_title; }
    QLabel* messageView() const { return m_message; }

    static constexpr int kMessageMaxWidth = 380;

private:
    SymbolView* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
};

} // namespace kavri
