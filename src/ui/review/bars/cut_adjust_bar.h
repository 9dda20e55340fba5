#pragma once

#include "review/cut_boundary.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>

class QLabel;
class QLineEdit;
class QShortcut;

namespace kavri {

class KavriButton;
class PlayerController;
class ReviewState;
class SymbolButton;
namespace bars {
class EdgeGroup;
} // namespace bars

// The controls of a live boundary adjustment, shown under the timeline: both
// ends as editable precise timecodes with how far each has moved, the
// audition of the span, and Reset, Cancel and Done. Every change goes through
// the review's adjustment operations; the bar keeps only the text typed and
// not yet committed, per end. A typed end is committed on Return in its field
// or when the focus leaves the field.
//
// Shift+Space and Return act on the window only while neither field (nor any
// other text field of the review) is being edited, Esc also from the bar's
// own fields; Return stands aside while a suggestion is in focus, which it
// accepts. Which field has the focus is mirrored into isEditingBoundary;
// hiding the bar clears it. The timeline strip creates the bar
// while an adjustment is live.
class CutAdjustBar : public QWidget {
    Q_OBJECT
public:
    using Side = CutBoundary::Side;

    CutAdjustBar(ReviewState& review, PlayerController& player, QWidget* parent = nullptr);
    ~CutAdjustBar() override;

    // "cut" or "segment", as the live adjustment says.
    QString noun() const;
    // The moved label of a moved amount; empty below half a hundredth.
    static QString movedText(std::optional<double> delta);

    std::optional<Side> editing() const { return m_editing; }
    QLabel* titleLabel() const { return m_title; }
    bars::EdgeGroup* edge(Side side) const { return m_edges[index(side)]; }
    QLineEdit* field(Side side) const;
    SymbolButton* playButton() const { return m_play; }
    KavriButton* resetButton() const { return m_reset; }
    KavriButton* cancelButton() const { return m_cancel; }
    KavriButton* doneButton() const { return m_done; }
    // Whether the window-wide keys are live right now.
    bool shortcutsEnabled() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static std::size_t index(Side side) { return side == Side::in ? 0 : 1; }

    void refresh();
    void refreshShortcuts();
    void onFocusChanged(QWidget* now);
    void setEditing(std::optional<Side> editing);
    void commit(Side side);
    void togglePlay();

    QPointer<ReviewState> m_review;
    QPointer<PlayerController> m_player;
    std::optional<Side> m_editing;
    std::array<std::optional<QString>, 2> m_draft;

    QLabel* m_title;
    std::array<bars::EdgeGroup*, 2> m_edges{};
    SymbolButton* m_play;
    KavriButton* m_reset;
    KavriButton* m_cancel;
    KavriButton* m_done;
    std::array<QShortcut*, 4> m_shortcuts{};
};

namespace bars {

// One end of the span under adjustment: its label, then its time field and
// moved label, or a dash when nothing is kept on that side. A click anywhere
// on it makes its end the active one.
class EdgeGroup : public QWidget {
    Q_OBJECT
public:
    EdgeGroup(CutBoundary::Side side, QWidget* parent);

    QLabel* sideLabel() const { return m_side; }
    QLabel* dash() const { return m_dash; }
    QLineEdit* field() const { return m_field; }
    QLabel* movedLabel() const { return m_moved; }
    bool isActive() const { return m_active; }
    void setActive(bool active);

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool m_active = false;
    QLabel* m_side;
    QLabel* m_dash;
    QLineEdit* m_field;
    QLabel* m_moved;
};

} // namespace bars

} // namespace kavri
