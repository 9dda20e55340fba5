#pragma once

#include "app/app_state.h"
#include "ui/shell/screen_factories.h"
#include "ui/shell/shell_context.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

namespace kavri {
namespace Motion {
class Ease;
}
class KavriButton;
class KavriWordmark;
} // namespace kavri

namespace kavri::shell {

class AccountChip;

// The tab of each section: its stored text, title and symbol.
namespace Sections {
inline constexpr app::AppSection all[] = {app::AppSection::projects, app::AppSection::yourStyle};
QString raw(app::AppSection section);
// Only the exact stored texts make a section.
std::optional<app::AppSection> fromRaw(const QString& raw);
QString title(app::AppSection section);
QString symbolName(app::AppSection section);
} // namespace Sections

// A borderless capsule-shaped button of the bar: the pointing hand, a look
// while the pointer is over it, a ring while it has the keyboard focus.
class CapsuleButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CapsuleButton(QWidget* parent = nullptr);
    bool isHovering() const { return m_hovering; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // The capsule filled with `fill` (none when invalid), then the ring.
    void paintCapsule(QPainter& painter, const QColor& fill) const;
    // How far the hover look has come in.
    const Motion::Ease& hover() const { return *m_hover; }

private:
    bool m_hovering = false;
    Motion::Ease* m_hover;
};

// One tab of the tab bar; the bar draws the selection pill behind it.
class TabButton : public CapsuleButton {
    Q_OBJECT
public:
    explicit TabButton(app::AppSection section, QWidget* parent = nullptr);
    app::AppSection section() const { return m_section; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    app::AppSection m_section;
    bool m_selected = false;
};

// The pill-shaped switch between the sections.
class TabBar : public QWidget {
    Q_OBJECT
public:
    explicit TabBar(QWidget* parent = nullptr);
    app::AppSection selection() const { return m_selection; }
    void setSelection(app::AppSection section);
    TabButton* tab(app::AppSection section) const;
    // Where the pill is drawn now.
    QRectF pillRect() const { return m_pill; }

Q_SIGNALS:
    void chosen(kavri::app::AppSection section);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF targetPill() const;
    QList<TabButton*> m_tabs;
    app::AppSection m_selection = app::AppSection::projects;
    QRectF m_pill;
    QVariantAnimation m_glide;
};

// "‹ Projects" beside the wordmark while a project is reviewed.
class BackButton : public CapsuleButton {
    Q_OBJECT
public:
    explicit BackButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The 48 px strip at the top of the window: wordmark, back button, the tabs
// or the reviewed project's name in the centre, feedback and the account
// chip. Its empty parts move the window; a double click on them maximises
// or restores it (the window manager keeps its own title bar).
class TopBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 48;
    static constexpr int kLeadingInset = 16;

    TopBar(ShellContext context, ScreenFactories factories, QWidget* parent = nullptr);

    void setSelection(app::AppSection section);
    // The title replaces the tabs; the back button shows only with `hasBack`.
    void setReview(const std::optional<QString>& title, bool hasBack);

    TabBar* tabBar() const { return m_tabs; }
    BackButton* backButton() const { return m_back; }
    KavriButton* feedbackButton() const { return m_feedback; }
    AccountChip* accountChip() const { return m_chip; }
    const std::optional<QString>& reviewTitle() const { return m_title; }
    // The title as drawn (elided to the room it has).
    QString shownTitle() const;
    QDialog* feedbackSheet() const { return m_sheet; }

Q_SIGNALS:
    void sectionChosen(kavri::app::AppSection section);
    void backRequested();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void placeCentre();
    QRect titleRect() const;
    void updateFeedback();
    void openFeedback();

    ShellContext m_context;
    ScreenFactories m_factories;
    KavriWordmark* m_wordmark;
    BackButton* m_back;
    TabBar* m_tabs;
    KavriButton* m_feedback;
    AccountChip* m_chip;
    std::optional<QString> m_title;
    QPointer<QDialog> m_sheet;
    std::optional<QPoint> m_pressAt;
};

} // namespace kavri::shell
