#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace kavri {

// The one indeterminate progress spinner: twelve spokes, the brightest one
// turning, the ones behind it fading. Turns only while shown and while
// animations are on; otherwise it stands still on its first step. The mouse
// passes through it to whatever it sits on.
class ActivitySpinner : public QWidget {
    Q_OBJECT
public:
    ActivitySpinner(int diameter, const QColor& colour, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {m_diameter, m_diameter}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The brightest spoke, 0 to 11, and the timer that moves it on.
    int step() const { return m_step; }
    QTimer& turnTimer() { return m_turn; }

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
