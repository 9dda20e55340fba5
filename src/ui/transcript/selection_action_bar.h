#pragma once

#include "review/cut_boundary.h"
#include "review/review_selection.h"
#include "review/wordless_cuts.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QShortcut;

namespace kavri {
class KavriButton;
class PlayerController;
class ReviewState;
class SymbolButton;
} // namespace kavri

namespace kavri::transcript {

// The texts of the selection action bar, as pure functions of the model.
namespace ActionBarText {
QString count(qsizetype words);
QString range(const std::optional<ClosedRange>& range); // empty without a range
QString playTooltip(bool auditioning);
// Before: "Cut before"; else "Cut after".
QString airTooltip(const WordlessCuts::Verdict& verdict, bool before);
QString adjustLabel(const std::optional<ReviewSelection::AdjustTarget>& target);
QString adjustTooltip(const std::optional<ReviewSelection::AdjustTarget>& target,
                      const std::optional<QString>& disabledReason);
} // namespace ActionBarText

// The floating capsule of commands over a transcript selection. Holds no
// state: every text and enablement is read from the review and the player,
// every button calls one model operation.
class SelectionActionBar : public QWidget {
    Q_OBJECT

public:
    // `player` may be null (no playable cut).
    SelectionActionBar(ReviewState& review, PlayerController* player, QWidget* parent = nullptr);

    QLabel* countLabel() const { return m_count; }
    QLabel* rangeLabel() const { return m_range; }
    SymbolButton* playButton() const { return m_play; }
    KavriButton* cutBeforeButton() const { return m_before; }
    KavriButton* cutAfterButton() const { return m_after; }
    KavriButton* adjustButton() const { return m_adjust; }
    KavriButton* cutButton() const { return m_cut; }
    KavriButton* restoreButton() const { return m_restore; }
    SymbolButton* closeButton() const { return m_close; }
    QShortcut* playShortcut() const { return m_playShortcut; }

    // Space kept free around the bar in the pane.
    static constexpr int kInset = 16;

    // Reads every value again.
    void refresh();
    // Bottom centre of the pane, wrapped onto more lines where one does not fit.
    void place();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double capsuleRadius(const QRectF& r) const;
    void play();
    void refreshShortcut();

    ReviewState& m_review;
    QPointer<PlayerController> m_player;
    QLabel* m_count = nullptr;
    QLabel* m_range = nullptr;
    SymbolButton* m_play = nullptr;
    KavriButton* m_before = nullptr;
    KavriButton* m_after = nullptr;
    KavriButton* m_adjust = nullptr;
    KavriButton* m_cut = nullptr;
    KavriButton* m_restore = nullptr;
    SymbolButton* m_close = nullptr;
    QShortcut* m_playShortcut = nullptr;
};

} // namespace kavri::transcript
