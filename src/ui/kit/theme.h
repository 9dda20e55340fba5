#pragma once

// The kit's design tokens: every colour and font a screen uses comes from
// here. Colours the model also needs (`sourcePalette`, `cardRaised`) stay in
// model/theme_colors.h; this header adds the rest to the same namespace.

#include "model/cut_reason.h"
#include "model/theme_colors.h"

#include <QColor>
#include <QFont>
#include <QLoggingCategory>
#include <QRectF>

class QApplication;
class QPainter;

namespace kavri {

Q_DECLARE_LOGGING_CATEGORY(lcUi) // "kavri.ui"

namespace Theme {

constexpr QColor toQColor(ThemeColor c) { return QColor(c.r, c.g, c.b); }

namespace detail {
// 16-bit channels, so an opacity like 0.55 is kept as exactly as Qt can.
constexpr QColor rgbAt(int r, int g, int b, double opacity)
{
    return QColor(QColor::Rgb, ushort(opacity * 0xffff + 0.5), ushort(r * 0x101), ushort(g * 0x101), ushort(b * 0x101));
}
constexpr QColor white(double opacity) { return rgbAt(255, 255, 255, opacity); }
constexpr QColor accentAt(double opacity) { return rgbAt(255, 107, 74, opacity); }
} // namespace detail

// Surfaces, from the deepest to the most raised (`cardRaised` is in
// model/theme_colors.h).
inline constexpr QColor field = QColor(14, 18, 24);
inline constexpr QColor window = QColor(20, 24, 30);
inline constexpr QColor panel = QColor(26, 31, 39);
inline constexpr QColor card = QColor(33, 40, 50);

inline constexpr QColor stroke = detail::white(0.08);
inline constexpr QColor strokeStrong = detail::white(0.16);

inline constexpr QColor textPrimary = detail::white(0.9);
inline constexpr QColor textSecondary = detail::white(0.55);
inline constexpr QColor textTertiary = detail::white(0.45);
inline constexpr QColor textFaint = detail::white(0.3);

inline constexpr QColor accent = QColor(255, 107, 74);
inline constexpr QColor accentMuted = detail::accentAt(0.16);
inline constexpr QColor selection = detail::accentAt(0.28);
inline constexpr QColor focusRing = detail::accentAt(0.55);
inline constexpr QColor focusGlow = detail::accentAt(0.18);

inline constexpr QColor processing = QColor(240, 169, 59);
inline constexpr QColor ready = QColor(78, 214, 161);
inline constexpr QColor neutral = QColor(142, 142, 150);
inline constexpr QColor failed = QColor(229, 84, 75);

inline constexpr QColor cutSilence = QColor(110, 144, 196);
inline constexpr QColor cutFiller = QColor(176, 124, 214);
inline constexpr QColor cutRetake = QColor(201, 162, 39);
inline constexpr QColor cutNoise = QColor(95, 168, 160);
inline constexpr QColor cutOffScript = QColor(217, 108, 158);
inline constexpr QColor cutManual = QColor(169, 169, 180);

// The one mapping from a cut's reason to its colour.
QColor cutColor(CutReason reason);

// `c` at `opacity` times its own opacity.
QColor withOpacity(QColor c, double opacity);

// The fonts. Built on first read from the application's font family (the test
// main pins it), sized in device-independent pixels.
namespace Typography {
const QFont& title();
const QFont& heading();
const QFont& subheading();
const QFont& body();
const QFont& bodyMedium();
const QFont& caption();
const QFont& captionMedium();
const QFont& label();
const QFont& footnote();
const QFont& micro();
const QFont& code();

// The application's font at `pixelSize` and `weight`, for the few places that
// ask for a size outside the tokens (symbols, the wordmark).
QFont system(qreal pixelSize, QFont::Weight weight = QFont::Normal);
} // namespace Typography

// The panel look: `rect` filled with `fill` as a rounded rectangle, and the
// same shape stroked with the whole line inside it.
void kavriPanel(QPainter& painter, const QRectF& rect, const QColor& fillColor = card, qreal radius = 10,
                const QColor& strokeColor = stroke, qreal strokeWidth = 1);

// Fusion with the dark palette built from the tokens. Call once, after the
// QApplication exists and before any window is made.
void applyDarkAppearance(QApplication& app);

} // namespace Theme
} // namespace kavri
