#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace kavri {

// An indeterminate progress spinner: twelve spokes, the brightest one
// turning. Stands still (and draws its first step) while animations are off.
class ActivitySpinner : public QWidget {
    Q_OBJECT
public:
    ActivitySpinner(int diameter, const QColor& colour, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {m_diameter, m_diameter}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    QColor m_colour;
    int m_step = 0;
    QTimer m_turn;
};

} // namespace kavri
