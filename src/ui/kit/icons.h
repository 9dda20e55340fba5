#pragma once

// The icon registry: our own symbols, drawn from SVGs in the kit's resources
// and keyed by the symbol names the screens use ("xmark", "play.fill", ...).
// Pixmaps are cached per name, size, colours and pixel ratio. Main thread only.

#include <QColor>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

namespace kavri {

namespace Icons {

// Our own key for the style banner's magic wand.
inline const QString wand = QStringLiteral("kavri.wand");

// `name` as a square pixmap of `px` device-independent pixels in `colour`. An
// unknown name draws a visible placeholder and logs one warning per name.
QPixmap pixmap(const QString& name, int px, const QColor& colour, qreal devicePixelRatio = 1);

// Two-colour form: the glyph in `primary`, the shape behind it in `secondary`
// (a filled symbol's disc, the inside of "circle").
QPixmap pixmap(const QString& name, int px, const QColor& primary, const QColor& secondary, qreal devicePixelRatio = 1);

bool contains(const QString& name);
// Every known name, sorted.
QStringList names();
// How many pixmaps were drawn rather than taken from the cache.
quint64 renderCount();
void clearCache();

} // namespace Icons

// A widget showing one symbol of the registry at a fixed size.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString& name, int px, const QColor& colour, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    QColor colour() const { return m_colour; }
    void setColour(const QColor& colour);
    int pixelSize() const { return m_px; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    int m_px;
    QColor m_colour;
};

} // namespace kavri
