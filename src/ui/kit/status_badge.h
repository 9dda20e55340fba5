/*
 * Declares a badge whose word and colour are set at construction and have no setters, so its size
 * hint changes only with the font. The static label() and colour() map a status; the member
 * overloads return what this badge holds.
 */
#pragma once

#include "model/style_video.h"

#include <QColor>
#include <QWidget>

namespace kavri {

// A small coloured dot and word on a tinted background.
class StatusBadge : public QWidget {
    Q_OBJECT
public:
    StatusBadge(const QString& label, const QColor& colour, QWidget* parent = nullptr);
    explicit StatusBadge(StyleVideoStatus status, QWidget* parent = nullptr);

    static QString label(StyleVideoStatus status);
    static QColor colour(StyleVideoStatus status);

    QString label() const { return m_label; }
    QColor colour() const { return m_colour; }

    QSize sizeHint() const override;
    // Equal to the size hint, as a narrower badge would cut its word.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString m_label;
    QColor m_colour;
};

} // namespace kavri
