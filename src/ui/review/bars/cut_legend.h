#pragma once

#include "model/cut_reason.h"
#include "review/review_state.h"

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <array>

class QMenu;

namespace kavri {

namespace Motion {
class Ease;
}

// One chip of the cut legend: the reason's colour and name. With cut or
// restored passages of its reason it opens a menu of the bulk actions;
// without, it is a plain label.
class CutKeyChip : public QAbstractButton {
    Q_OBJECT
public:
    using Counts = ReviewDocument::BulkCutCounts;

    CutKeyChip(ReviewState& review, CutReason reason, QWidget* parent = nullptr);

    CutReason reason() const { return m_reason; }
    Counts counts() const { return m_counts; }
    void setCounts(const Counts& counts);
    bool offersActions() const { return m_counts.restorable > 0 || m_counts.recuttable > 0; }
    bool isHovering() const { return m_hovering; }
    // The bulk actions; empty for a plain label.
    QMenu* menu() const { return m_menu; }

    static QString helpText(CutReason reason, const Counts& counts);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void openMenu();

    QPointer<ReviewState> m_review;
    CutReason m_reason;
    Counts m_counts;
    bool m_hovering = false;
    Motion::Ease* m_hover;
    QMenu* m_menu;
};

// The key to the colours of cut passages, with the bulk actions per reason:
// six chips in a row, or, when the row does not fit the width given, one
// "Key" chip that opens the six stacked in a popover. The counts are read
// once per change of the transcript and handed to every chip.
class CutLegend : public QWidget {
    Q_OBJECT
public:
    static constexpr std::array<CutReason, 6> kReasons{CutReason::silence, CutReason::filler,    CutReason::retake,
                                                       CutReason::noise,   CutReason::offScript, CutReason::manual};

    explicit CutLegend(ReviewState& review, QWidget* parent = nullptr);

    bool isCollapsed() const;
    CutKeyChip* chip(CutReason reason) const;
    QAbstractButton* keyButton() const { return m_key; }
    // The popover of the "Key" chip; its chips are its children.
    QFrame* popover() const { return m_popover; }
    bool showsKey() const;
    CutKeyChip* popoverChip(CutReason reason) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void chooseLayout();
    void toggleKey();

    QPointer<ReviewState> m_review;
    QWidget* m_inline;
    QAbstractButton* m_key;
    QFrame* m_popover;
    std::array<CutKeyChip*, 6> m_chips{};
    std::array<CutKeyChip*, 6> m_popoverChips{};
};

} // namespace kavri
