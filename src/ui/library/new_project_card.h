#pragma once

#include <QWidget>

namespace kavri::Motion {
class Ease;
}

namespace kavri::library {

// The "New Project" tile, the first cell of the projects grid.
class NewProjectCard : public QWidget {
    Q_OBJECT
public:
    explicit NewProjectCard(QWidget* parent = nullptr);
    bool isHovering() const { return m_hovering; }
    QSize sizeHint() const override { return {250, kMinimumHeight}; }
    static constexpr int kMinimumHeight = 234;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hovering = false;
    Motion::Ease* m_hover;
};

// A small on/off switch: a track and a knob, tinted with the accent when on.
class MiniSwitch : public QWidget {
    Q_OBJECT
public:
    explicit MiniSwitch(bool on, QWidget* parent = nullptr);
    bool isOn() const { return m_on; }
    void setOn(bool on);
    // How far the look has come toward on (1) from off (0).
    double level() const;
    QSize sizeHint() const override { return {26, 15}; }

Q_SIGNALS:
    void toggled(bool on);
    // The look moved; what the switch governs follows it.
    void eased(double level);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_on;
    Motion::Ease* m_ease;
};

} // namespace kavri::library
