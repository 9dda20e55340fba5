#pragma once

// Small pieces the rows of the style screen share: text cut to a number of
// lines, a plain fraction bar, a borderless symbol button and the divider
// between rows.

#include "ui/kit/divider.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QScrollArea;

namespace kavri::Motion {
class Ease;
}

namespace kavri::styles {

// Text in at most `maxLines` lines, wrapped at words; the last line ends in
// an ellipsis when the text needs more. Shown verbatim (never rich text).
class ClampedText : public QWidget {
    Q_OBJECT
public:
    ClampedText(const QFont& font, const QColor& colour, int maxLines, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    QColor colour() const { return m_colour; }
    void setColour(const QColor& colour);
    int maxLines() const { return m_maxLines; }
    // The lines as drawn at `width`.
    QStringList lines(int width) const;
    QStringList shownLines() const { return lines(width()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_maxLines > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString m_text;
    QColor m_colour;
    int m_maxLines;
};

// A linear bar of a fraction (0 to 1) in `tint`, without a label.
class FractionBar : public QWidget {
    Q_OBJECT
public:
    FractionBar(double fraction, const QColor& tint, QWidget* parent = nullptr);
    double fraction() const { return m_fraction; }
    void setFraction(double fraction);
    QSize sizeHint() const override { return {90, 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_fraction;
    QColor m_tint;
};

// A symbol of the icon registry as a plain, borderless button.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, int px, const QColor& colour, QWidget* parent = nullptr);
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override { return {m_px + 4, m_px + 4}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString m_symbol;
    int m_px;
    QColor m_colour;
    Motion::Ease* m_hover;
};

// The divider between two rows of a list, named "rowDivider".
Divider* rowDivider(QWidget* parent = nullptr);

// A vertically scrolling area over `content` that lets the panel under it
// show through.
QScrollArea* clearScrollArea(QWidget* content);

// The progress bar with its percentage that analysing rows show; the projects
// screens own the real one and hand it in.
using ProcessingBarFactory = std::function<QWidget*(double fraction, bool showsPercent)>;
// A plain bar until the real one is handed in.
QWidget* placeholderProcessingBar(double fraction, bool showsPercent);

} // namespace kavri::styles
