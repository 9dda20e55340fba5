#pragma once

#include "support/review_fixtures.h"
#include "support/test_support.h"
#include "support/ui/real_input.h"

#include <QLabel>
#include <QPalette>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace kavri::test {

// An active window holding one bar at `size`, so that focus and keys reach
// it as they reach a person's window.
class BarWindow {
public:
    BarWindow(QWidget* bar, QSize size, Qt::Alignment alignment = {}) : m_window(std::make_unique<QWidget>())
    {
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(bar, 0, alignment);
        // Somewhere for the focus to go that is not the bar.
        m_elsewhere = new QWidget(m_window.get());
        m_elsewhere->setFocusPolicy(Qt::StrongFocus);
        m_elsewhere->setFixedHeight(0);
        layout->addWidget(m_elsewhere);
        m_window->resize(size);
        m_window->show();
        m_window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    }

    QWidget& window() { return *m_window; }
    QWidget& elsewhere() { return *m_elsewhere; }
    void focusElsewhere() { m_elsewhere->setFocus(Qt::MouseFocusReason); }

private:
    std::unique_ptr<QWidget> m_window;
    QWidget* m_elsewhere = nullptr;
};

inline QString barsReference(const char* name) { return s("ui/review/bars/references/") + s(name) + s(".png"); }

inline QColor labelColour(const QLabel& label) { return label.palette().color(QPalette::WindowText); }

} // namespace kavri::test
