#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QSize>

namespace kavri::bars {

// A borderless button showing one symbol of the icon registry, centred in a
// fixed frame that is clickable over its whole rectangle; the pointing hand
// while the pointer is over it. The owner chooses the symbol and its colour.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, int symbolPx, QSize frame, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    QColor colour() const { return m_colour; }
    void setColour(const QColor& colour);

    QSize sizeHint() const override { return m_frame; }
    QSize minimumSizeHint() const override { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString m_symbol;
    int m_px;
    QSize m_frame;
    QColor m_colour;
};

} // namespace kavri::bars
