#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QSize>

namespace kavri {

// A borderless button showing one symbol of the icon registry, centred in a
// fixed frame that is clickable over its whole rectangle; the pointing hand
// while the pointer is over it, its tooltip verbatim. The owner chooses the
// symbol and its colours, enabled and disabled.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, int symbolPx, QSize frame, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    // The colour drawn now: the enabled or the disabled one.
    QColor colour() const { return isEnabled() ? m_enabled : m_disabled; }
    // One colour whether enabled or not.
    void setColour(const QColor& colour) { setColours(colour, colour); }
    void setColours(const QColor& enabled, const QColor& disabled);

    QSize sizeHint() const override { return m_frame; }
    QSize minimumSizeHint() const override { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString m_symbol;
    int m_px;
    QSize m_frame;
    QColor m_enabled;
    QColor m_disabled;
};

} // namespace kavri
