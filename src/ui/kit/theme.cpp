/*
 * Supplies the kit's shared look: colours for cut reasons, fonts by role, a panel painter and the
 * palette of the whole application. The font functions build on system() or monospaced() and keep
 * their result for the life of the process. applyDarkAppearance() sets style and palettes from the
 * theme's colours, so plain Qt widgets match the ones the kit paints itself.
 */
#include "ui/kit/theme.h"
#include "model/logging.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStyleFactory>

namespace kavri {

KAVRI_LOGGING_CATEGORY(lcUi, "kavri.ui")

namespace Theme {

QColor cutColor(CutReason reason)
{
    switch (reason) {
    case CutReason::silence:
        return cutSilence;
    case CutReason::filler:
        return cutFiller;
    case CutReason::retake:
        return cutRetake;
    case CutReason::noise:
        return cutNoise;
    case CutReason::offScript:
        return cutOffScript;
    case CutReason::manual:
        return cutManual;
    }
    // Reached only by a value outside the enumeration, which is then coloured like a manual cut.
    return cutManual;
}

// Scales the alpha the colour already has instead of replacing it: at 0.12 an opaque colour ends
// at 0.12, a half-transparent one at 0.06.
QColor withOpacity(QColor c, double opacity)
{
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

namespace Typography {

// Takes the family from the application font at the time of the call. The functions below cache
// what they get, so a font set on the application after their first use doesn't reach them. Sizes
// are held to at least 1 because Qt rejects a pixel size of zero or less.
QFont system(qreal pixelSize, QFont::Weight weight)
{
    QFont f = QGuiApplication::font();
    // Pixel sizes are whole numbers here; the tokens never ask for a fraction.
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(weight);
    return f;
}

namespace {
QFont monospaced(int pixelSize)
{
    // Starts from the platform's own fixed-width font; the style hint and fixed pitch steer Qt to
    // a similar one if that family can't be matched.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPixelSize(pixelSize);
    return f;
}
} // namespace

// Function-local statics: built once on first read, thread-safe, after the
// application (and its font) exists.
const QFont& title()
{
    static const QFont f = system(20, QFont::DemiBold);
    return f;
}
const QFont& heading()
{
    static const QFont f = system(15, QFont::DemiBold);
    return f;
}
const QFont& subheading()
{
    static const QFont f = system(13, QFont::DemiBold);
    return f;
}
const QFont& body()
{
    static const QFont f = system(13);
    return f;
}
const QFont& bodyMedium()
{
    static const QFont f = system(13, QFont::Medium);
    return f;
}
const QFont& caption()
{
    static const QFont f = system(12);
    return f;
}
const QFont& captionMedium()
{
    static const QFont f = system(12, QFont::Medium);
    return f;
}
const QFont& label()
{
    static const QFont f = system(11, QFont::Medium);
    return f;
}
const QFont& footnote()
{
    static const QFont f = system(11);
    return f;
}
const QFont& micro()
{
    static const QFont f = system(10);
    return f;
}
const QFont& code()
{
    static const QFont f = monospaced(12);
    return f;
}

} // namespace Typography

void kavriPanel(QPainter& painter, const QRectF& rect, const QColor& fillColor, qreal radius, const QColor& strokeColor,
                qreal strokeWidth)
{
    // Saved and restored so that the caller's pen, brush and hints survive the call.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor);
    painter.drawRoundedRect(rect, radius, radius);
    if (strokeWidth > 0 && strokeColor.alpha() > 0) {
        // Inset by half the line so its outer edge meets the fill's edge.
        const qreal half = strokeWidth / 2;
        // The mitre join keeps the corners of the outline pointed when the radius is 0.
        QPen pen(strokeColor, strokeWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        // Without this the second rectangle would fill again, and a translucent fill would come
        // out stronger inside the outline.
        painter.setBrush(Qt::NoBrush);
        // The radius shrinks with the inset to keep the curves parallel: radius 4 with a line of 2
        // is drawn 1 further in at radius 3. A line wider than twice the radius would make it
        // negative, hence the floor of 0.
        painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), qMax<qreal>(0, radius - half),
                                qMax<qreal>(0, radius - half));
    }
    painter.restore();
}

void applyDarkAppearance(QApplication& app)
{
    // The application takes ownership of the style object.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The calls without a group set a role for active, inactive and disabled widgets alike.
    QPalette p;
    const QColor text = textPrimary;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, field);
    p.setColor(QPalette::AlternateBase, panel);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, textTertiary);
    p.setColor(QPalette::Button, card);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::ToolTipBase, toQColor(cardRaised));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, selection);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::LinkVisited, accent);
    p.setColor(QPalette::Light, strokeStrong);
    p.setColor(QPalette::Midlight, toQColor(cardRaised));
    p.setColor(QPalette::Mid, card);
    p.setColor(QPalette::Dark, field);
    p.setColor(QPalette::Shadow, Qt::black);
    // Has to follow the calls above, which would otherwise overwrite the disabled group with the
    // normal text colour.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, textFaint);
    app.setPalette(p);
    // A desktop theme gives some classes palettes of their own (combo boxes
    // open a menu-styled list), which the application palette does not
    // replace: without these, popups and scroll bars keep the desktop's light
    // colours.
    for (const char* name : {"QMenu", "QAbstractItemView", "QComboBox", "QScrollBar"}) app.setPalette(p, name);
}

} // namespace Theme
} // namespace kavri
