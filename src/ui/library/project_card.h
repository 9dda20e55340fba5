#pragma once

#include "model/project.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLineEdit;
class QMenu;

namespace kavri {
namespace Motion {
class Ease;
}
class KavriButton;
class StatusBadge;
} // namespace kavri

namespace kavri::library {

// What the grid hands a card.
struct ProjectCardInput {
    Project project;
    QImage thumbnail;
    QString styleNote;
    bool styleIsMissing = false;
    bool isSelected = false;
};

// One tile of the projects grid: thumbnail, name, date, status, a status line
// (progress, Resume or a note) and the style chip. Painted in one piece; only
// the status badge, a paused project's Resume button and the rename field are
// widgets. It changes no model: every action leaves through a signal.
class ProjectCard : public QWidget {
    Q_OBJECT
public:
    enum class ClickAction { open, toggleSelect, extendSelect };

    explicit ProjectCard(ProjectCardInput input, QWidget* parent = nullptr);

    const ProjectCardInput& input() const { return m_input; }
    // Repaints only when something shown changed.
    void setInput(ProjectCardInput input);

    // Ctrl wins over Shift; other modifiers are ignored.
    static ClickAction clickAction(Qt::KeyboardModifiers modifiers);
    static QString statusLabel(ProjectStatus status);
    static QColor statusColour(ProjectStatus status);
    // The one-line note under the date; none for a processing project or a
    // ready one made with a profile.
    static std::optional<QString> subtitle(const Project& project);
    static QString resumeToolTip(const Project& project);
    static QString accessibleValue(const Project& project);
    // Day, abbreviated month and year in the user's locale.
    static QString dateText(const QDateTime& date);
    // The card's height at any width: it only depends on whether the style
    // chip shows.
    static int cardHeight(bool showsStyleChip);
    // The transparent rim around the card face where the focus ring goes.
    static constexpr int kRim = 3;

    bool isHovering() const { return m_hovering; }
    bool isRenaming() const { return m_renaming; }
    QLineEdit* renameField() const { return m_renameField; }
    KavriButton* resumeButton() const { return m_resume; }
    StatusBadge* statusBadge() const { return m_badge; }
    bool showsSelectionBadge() const { return m_input.isSelected || m_hovering; }
    QString selectionBadgeToolTip() const;
    QRect selectionBadgeRect() const;
    QRect styleChipRect() const;
    QRectF statusRect() const;
    // The status line's note when the card's width cuts it: its tooltip
    // shows it whole.
    std::optional<QString> cutStatusNote() const;

    void startRename();
    // The context menu as the card would show it; the caller owns it.
    QMenu* makeContextMenu();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void openRequested();
    void toggleSelectRequested();
    void extendSelectRequested();
    void renameRequested(const QString& name);
    void deleteRequested();
    void resumeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A text cut to a width with an ellipsis, kept until either changes.
    struct FittedText {
        QString text;
        int width = -1;
        QString fitted;
    };
    static const QString& fit(FittedText& memo, const QString& text, const QFont& font, int width);

    QRectF faceRect() const;
    QRectF thumbnailRect() const;
    int nameTop() const;
    int dateTop() const;
    int statusTop() const;
    int chipTop() const;
    void rebuildChildren();
    void layoutChildren();
    void endRename(bool commit);
    void setHovering(bool hovering);
    QImage thumbnailPiece(QSizeF size, const QColor& face, qreal ratio);

    ProjectCardInput m_input;
    bool m_hovering = false;
    Motion::Ease* m_hover;
    Motion::Ease* m_selection;
    bool m_renaming = false;
    bool m_pressed = false;
    StatusBadge* m_badge = nullptr;
    KavriButton* m_resume = nullptr;
    QLineEdit* m_renameField = nullptr;
    // The project's own image as last drawn, and what it was drawn for.
    QImage m_thumbnailPiece;
    QString m_thumbnailPieceKey;
    FittedText m_fittedName;
    FittedText m_fittedStatus;
    FittedText m_fittedNote;
    // The style note's width in its font, for the chip.
    mutable QString m_noteMeasured;
    mutable int m_noteAdvance = 0;
};

} // namespace kavri::library
