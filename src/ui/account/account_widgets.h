#pragma once

#include "ui/kit/activity_spinner.h"
#include "ui/kit/kavri_button.h"

#include <QColor>
#include <QWidget>

class QBoxLayout;

namespace kavri::account {

// A widget that paints its whole background in one colour, optionally under
// the accent glow the sign-in screen carries at its top edge.
class Surface : public QWidget {
    Q_OBJECT
public:
    explicit Surface(const QColor& fill, QWidget* parent = nullptr);
    void setTopGlow(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    bool m_glow = false;
};

// A rounded panel: `fill` with a 1-px stroke inside its edge.
class Panel : public QWidget {
    Q_OBJECT
public:
    Panel(const QColor& fill, qreal radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    qreal m_radius;
};

// Lets `widget` paint its whole background in `colour`.
void fillBackground(QWidget* widget, const QColor& colour);

// A kit button that can show a spinner: in place of its text (keeping its
// size) or before a busy text.
class SpinningButton : public KavriButton {
    Q_OBJECT
public:
    SpinningButton(const QString& title, Kind kind, const QColor& tint, QWidget* parent = nullptr);

    bool isSpinning() const { return m_spinning; }
    // The text hides and the spinner takes its place.
    void setSpinning(bool on);
    // The spinner, then `busyTitle`; an empty text shows the title again.
    void setBusy(const QString& busyTitle);
    QString title() const { return m_title; }
    ActivitySpinner* spinner() const { return m_spinner; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeSpinner();

    QString m_title;
    QString m_busyTitle;
    bool m_spinning = false;
    ActivitySpinner* m_spinner;
};

// Small layout helpers: a box layout on `owner` with the given spacing and
// margins.
QBoxLayout* column(QWidget* owner, int spacing, int margin = 0);
QBoxLayout* row(QWidget* owner, int spacing, int margin = 0);

} // namespace kavri::account
