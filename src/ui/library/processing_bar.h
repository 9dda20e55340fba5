#pragma once

#include <QWidget>

class QPainter;

namespace kavri::library {

// A thin bar of the processing colour and, after it, the percentage.
class ProcessingBar : public QWidget {
    Q_OBJECT
public:
    explicit ProcessingBar(double fraction, bool showsPercent = true, QWidget* parent = nullptr);

    void setFraction(double fraction);
    double fraction() const { return m_fraction; }

    // "0%" at or below 0 and for a value that is not a number; otherwise the
    // fraction capped at 1, in whole percent, halves away from zero.
    static QString percent(double fraction);
    // The drawn share: 0 to 1, 0 for a value that is not a number.
    static double clamped(double fraction);
    static void paint(QPainter& painter, const QRectF& rect, double fraction, bool showsPercent);
    static int height();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction;
    bool m_showsPercent;
};

} // namespace kavri::library
