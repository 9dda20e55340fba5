#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace kavri {

// The 30-point title strip at the top of a review pane: the pane's name in
// small spaced capitals on the left; on the right an optional detail text and
// the pane's own trailing controls. The texts keep their full width; a narrow
// pane compresses the trailing controls first. Draws no background.
class PaneHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 30;

    // `trailing` (may be null) becomes a child of the header.
    explicit PaneHeader(const QString& title, const std::optional<QString>& detail = std::nullopt,
                        QWidget* trailing = nullptr, QWidget* parent = nullptr);

    QString title() const { return m_titleText; }
    void setTitle(const QString& title);
    std::optional<QString> detail() const { return m_detailText; }
    void setDetail(const std::optional<QString>& detail);
    QWidget* trailing() const { return m_trailing; }

    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; }

private:
    QString m_titleText;
    std::optional<QString> m_detailText;
    QLabel* m_title;
    QLabel* m_detail;
    QWidget* m_trailing;
};

} // namespace kavri
