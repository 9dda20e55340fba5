#pragma once

#include <QAbstractButton>
#include <QColor>

namespace kavri::transcript {

// A plain button that is only a symbol of the icon registry: no bezel, the
// whole frame clickable, the pointing hand over it, its tooltip verbatim.
class SymbolButton : public QAbstractButton {
    Q_OBJECT

public:
    SymbolButton(const QString& symbol, int symbolPx, QSize frame, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    void setColours(const QColor& enabled, const QColor& disabled);
    QSize sizeHint() const override { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString m_symbol;
    int m_symbolPx;
    QSize m_frame;
    QColor m_enabled;
    QColor m_disabled;
};

} // namespace kavri::transcript
