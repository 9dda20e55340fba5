#pragma once

#include "ui/shell/shell_context.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;

namespace kavri::Motion {
class Ease;
}

namespace kavri {
class SymbolView;
}

namespace kavri::shell {

// "How minutes work": a small popover under the account menu.
class MinutesHelpPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    explicit MinutesHelpPopover(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// The borderless button that opens the account menu: person symbol and the
// shortened e-mail.
class AccountMenuButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit AccountMenuButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    Motion::Ease* m_hover;
};

// The right end of the top bar: the spendable minutes (coloured when low,
// explained in the tool tip) and the account menu. Draws nothing while
// signed out.
class AccountChip : public QWidget {
    Q_OBJECT
public:
    explicit AccountChip(ShellContext context, QWidget* parent = nullptr);

    QWidget* minutesIndicator() const { return m_indicator; }
    QLabel* minutesLabel() const { return m_minutes; }
    SymbolView* clockSymbol() const { return m_clock; }
    AccountMenuButton* menuButton() const { return m_menuButton; }
    // The menu as it would open now (rebuilt from the model on each open).
    QMenu* menu() const { return m_menu; }
    MinutesHelpPopover* minutesHelp() const { return m_help; }

    void openMenu();
    void showMinutesHelp();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void rebuildMenu();

    ShellContext m_context;
    QWidget* m_indicator;
    SymbolView* m_clock;
    QLabel* m_minutes;
    AccountMenuButton* m_menuButton;
    QMenu* m_menu;
    QPointer<MinutesHelpPopover> m_help;
};

} // namespace kavri::shell
