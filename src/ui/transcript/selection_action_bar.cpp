/*
 * Builds a row of selection commands and keeps it in step with the review and the player. The
 * constructor creates the controls and connects model signals to refresh(), which reads the
 * current values, turns them into strings through ActionBarText, sets what is enabled and finally
 * calls place(). Clicks go the other way, straight to the model, and the bar changes when a signal
 * comes back. WrappingRow supplies both the one-line size and the height for a narrower width, and
 * place() needs the two together. The one-line height also fixes the corner radius used for
 * painting and for the shadow.
 */
#include "ui/transcript/selection_action_bar.h"

#include "review/review_state.h"
#include "review/timecode.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/key_names.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/shadow.h"
#include "ui/kit/symbol_button.h"
#include "ui/kit/theme.h"
#include "ui/review/player/player_controller.h"
#include "ui/transcript/pane_fonts.h"

#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

#include <algorithm>

namespace kavri::transcript {

namespace ActionBarText {

QString count(qsizetype words) { return QString::number(words) + QStringLiteral(" selected"); }

QString range(const std::optional<ClosedRange>& range)
{
    if (!range) return {};
    return Timecode::string(range->lower) + QStringLiteral(" – ") + Timecode::string(range->upper);
}

QString playTooltip(bool auditioning)
{
    // The keys named here are written out separately from the QShortcut in the constructor, so a
    // change to one needs the same change in the other.
    const QString keys = QStringLiteral(" (") + KeyNames::of(Qt::SHIFT | Qt::Key_Space) + QLatin1Char(')');
    return (auditioning ? QStringLiteral("Stop") : QStringLiteral("Play selection")) + keys;
}

QString airTooltip(const WordlessCuts::Verdict& verdict, bool before)
{
    using Kind = WordlessCuts::Verdict::Kind;
    // Without a default case, compilers can warn when a new kind is added. The empty string after
    // the switch covers a value outside these four.
    switch (verdict.kind) {
    case Kind::air:
        return QStringLiteral("Remove the sound in the gap ")
               + (before ? QStringLiteral("before") : QStringLiteral("after")) + QStringLiteral(" this");
    case Kind::clipEdge:
        return QStringLiteral("Nothing recorded on that side");
    case Kind::alreadyCut:
        return QStringLiteral("There is already a cut here — resize it instead");
    case Kind::noAir:
        return QStringLiteral("No air between these words");
    }
    return {};
}

namespace {
QString targetNoun(const std::optional<ReviewSelection::AdjustTarget>& target)
{
    // No target also gives "segment", so the button reads "Adjust segment" while it is disabled.
    return target && target->kind == ReviewSelection::AdjustTarget::Kind::cut ? QStringLiteral("cut")
                                                                              : QStringLiteral("segment");
}
} // namespace

QString adjustLabel(const std::optional<ReviewSelection::AdjustTarget>& target)
{
    return QStringLiteral("Adjust ") + targetNoun(target);
}

QString adjustTooltip(const std::optional<ReviewSelection::AdjustTarget>& target,
                      const std::optional<QString>& disabledReason)
{
    // A reason takes precedence over the drag hint, whatever the target is.
    if (disabledReason) return *disabledReason;
    return QStringLiteral("Drag where this ") + targetNoun(target) + QStringLiteral(" starts and ends");
}

} // namespace ActionBarText

namespace {

// The bar's row: one line while it fits, further lines (each centred) in a
// narrower pane instead of controls cut off at its sides.
class WrappingRow : public QLayout {
public:
    explicit WrappingRow(QWidget* parent) : QLayout(parent) {}
    ~WrappingRow() override
    {
        while (QLayoutItem* item = WrappingRow::takeAt(0)) delete item;
    }

    void addItem(QLayoutItem* item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    // Gives null past the end, which is how Qt's walks over a layout know where to stop.
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override
    {
        // QList::takeAt needs a valid index, while QLayout expects null for a bad one, so the
        // range is tested first.
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    // Without this, QWidget::heightForWidth would answer -1 and place() would get no usable
    // height.
    bool hasHeightForWidth() const override { return true; }
    // A measuring pass: the rectangle's height of 0 does not matter, since arrange() reads only
    // its width and top left.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    // Everything on one line.
    QSize sizeHint() const override
    {
        int width = 0;
        int height = 0;
        for (const QLayoutItem* item : shown()) {
            // Spacing is added from the second item on. Items 50 and 60 wide with a spacing of 10
            // give 120, and side margins of 16 make it 152.
            width += (width > 0 ? spacing() : 0) + item->sizeHint().width();
            height = std::max(height, item->sizeHint().height());
        }
        const QMargins m = contentsMargins();
        return {width + m.left() + m.right(), height + m.top() + m.bottom()};
    }
    QSize minimumSize() const override
    {
        QSize widest;
        // Lines can break between items but not inside one, so the widest item sets the least
        // width.
        for (const QLayoutItem* item : shown()) widest = widest.expandedTo(item->sizeHint());
        const QMargins m = contentsMargins();
        return widest.grownBy(m);
    }

private:
    // A hidden widget's item counts as empty, so the range label takes neither width nor spacing
    // while it is hidden.
    QList<QLayoutItem*> shown() const
    {
        QList<QLayoutItem*> out;
        for (QLayoutItem* item : m_items)
            if (!item->isEmpty()) out.append(item);
        return out;
    }

    // Lays the items out in `rect` when `apply`; the height it takes.
    int arrange(const QRect& rect, bool apply) const
    {
        // With an area 200 wide, a spacing of 10 and items of 90, 80 and 60, the first two make
        // 180 and stay together. The third would make 250, so it starts a second line.
        const QRect area = rect.marginsRemoved(contentsMargins());
        const QList<QLayoutItem*> items = shown();
        int y = area.top();
        for (qsizetype first = 0; first < items.size();) {
            // As many items as fit, at least one.
            qsizetype end = first;
            int width = 0;
            int height = 0;
            while (end < items.size()) {
                const QSize hint = items[end]->sizeHint();
                const int wider = width + (end > first ? spacing() : 0) + hint.width();
                // The first item of a line is taken even when it is too wide. Otherwise end would
                // stay equal to first and the outer loop would never finish.
                if (end > first && wider > area.width()) break;
                width = wider;
                height = std::max(height, hint.height());
                ++end;
            }
            if (apply) {
                // A line of 180 in an area of 200 starts 10 in. A line wider than the area starts
                // at its left edge instead of left of it.
                int x = area.left() + std::max(0, (area.width() - width) / 2);
                for (qsizetype i = first; i < end; ++i) {
                    const QSize hint = items[i]->sizeHint();
                    // Lower items are centred in the line's height: one 16 high in a line of 24
                    // sits 4 down.
                    items[i]->setGeometry(QRect(QPoint(x, y + (height - hint.height()) / 2), hint));
                    x += hint.width() + spacing();
                }
            }
            // The gap goes between lines only. Two lines of 20 with a spacing of 10 take 50, to
            // which the return adds the top and bottom margins.
            y += height + (end < items.size() ? spacing() : 0);
            first = end;
        }
        return y - area.top() + contentsMargins().top() + contentsMargins().bottom();
    }

    QList<QLayoutItem*> m_items;
};

KavriButton* smallButton(const QString& text, QWidget* parent)
{
    auto* b = new KavriButton(text, KavriButton::Kind::secondary, KavriButton::Size::small, parent);
    // Clicking a command leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QWidget* divider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedSize(1, 14);
    // A plain QWidget paints no background by itself. This fills it with the palette's Window
    // colour, which is set below.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, Theme::stroke);
    line->setPalette(pal);
    return line;
}

} // namespace

SelectionActionBar::SelectionActionBar(ReviewState& review, PlayerController* player, QWidget* parent)
    : QWidget(parent), m_review(review), m_player(player)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new WrappingRow(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);

    QFont countFont = Theme::Typography::system(11, QFont::Medium);
    m_count = PlainText::label({}, countFont, Theme::textSecondary, this);
    m_range = PlainText::label({}, monospaced(11), Theme::textTertiary, this);
    m_play = new SymbolButton(QStringLiteral("play.fill"), 10, QSize(18, 16), this);
    m_play->setColours(Theme::textPrimary, Theme::textTertiary);
    m_before = smallButton(QStringLiteral("Cut before"), this);
    m_after = smallButton(QStringLiteral("Cut after"), this);
    m_adjust = smallButton(ActionBarText::adjustLabel(std::nullopt), this);
    m_cut = smallButton(QStringLiteral("Cut"), this);
    m_restore = smallButton(QStringLiteral("Restore"), this);
    m_close = new SymbolButton(QStringLiteral("xmark"), 9, QSize(16, 16), this);
    m_close->setColours(Theme::textTertiary, Theme::textTertiary);

    row->addWidget(m_count);
    row->addWidget(m_range);
    row->addWidget(divider(this));
    for (QWidget* w : std::initializer_list<QWidget*>{m_play, m_before, m_after, m_adjust, m_cut, m_restore, m_close})
        row->addWidget(w);

    // The shadow takes its radius from the same function as paintEvent(), so both follow the bar
    // as it wraps.
    setGraphicsEffect(new ShapeShadowEffect(
        {Theme::detail::rgbAt(0, 0, 0, 0.35), 12, {0, 4}}, [this](const QRectF& r) { return capsuleRadius(r); }, this));

    // Window-wide, because the focus is normally elsewhere. It calls play() directly and so
    // bypasses the button's disabled state, which play() checks itself.
    m_playShortcut = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Space), this, this, &SelectionActionBar::play,
                                   Qt::WindowShortcut);

    connect(m_play, &QAbstractButton::clicked, this, &SelectionActionBar::play);
    connect(m_before, &QAbstractButton::clicked, this, [this] { m_review.wordlessCuts().cutWordlessAir(true); });
    connect(m_after, &QAbstractButton::clicked, this, [this] { m_review.wordlessCuts().cutWordlessAir(false); });
    connect(m_adjust, &QAbstractButton::clicked, this, [this] {
        // The target is read at the time of the click, and its kind decides which adjustment
        // begins.
        const auto target = m_review.selection().adjustTarget();
        if (!target) return;
        if (target->kind == ReviewSelection::AdjustTarget::Kind::cut)
            m_review.cutAdjustment().beginAdjustCut(target->span);
        else
            m_review.cutAdjustment().beginAdjustSegment(target->span);
    });
    connect(m_cut, &QAbstractButton::clicked, this, [this] {
        m_review.document().setCutReason(CutReason::manual, m_review.selection().selection(),
                                         ReviewEvent::Source::user);
    });
    connect(m_restore, &QAbstractButton::clicked, this, [this] { m_review.document().restoreSelected(); });
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        auto& selection = m_review.selection();
        // Nothing happens when the selection is already empty. Otherwise the anchor is dropped
        // along with the selection.
        if (selection.selection().isEmpty()) return;
        selection.setAnchorID(std::nullopt);
        selection.apply({}, ReviewSelection::SelectionOrigin::program);
    });

    auto& selection = review.selection();
    // The list compiles only while these signals share one signature. One with other parameters
    // needs its own connect.
    for (auto signal : {&ReviewSelection::selectionChanged, &ReviewSelection::selectedRangeChanged,
                        &ReviewSelection::canRemoveChanged, &ReviewSelection::canRestoreChanged,
                        &ReviewSelection::adjustTargetChanged, &ReviewSelection::selectedSpansChanged})
        connect(&selection, signal, this, &SelectionActionBar::refresh);
    connect(&review.document(), &ReviewDocument::transcriptChanged, this, &SelectionActionBar::refresh);
    connect(&review.cutAdjustment(), &ReviewCutAdjustment::adjustSessionChanged, this, &SelectionActionBar::refresh);
    // Text editing affects only the shortcut, so the full refresh is not needed.
    connect(&review, &ReviewState::isEditingTextChanged, this, &SelectionActionBar::refreshShortcut);
    if (player) {
        connect(player, &PlayerController::keptDurationChanged, this, &SelectionActionBar::refresh);
        connect(player, &PlayerController::isAuditioningChanged, this, &SelectionActionBar::refresh);
    }
    // Must come last, as it uses the controls and the shortcut created above.
    refresh();
}

void SelectionActionBar::refresh()
{
    auto& selection = m_review.selection();
    // Comes before the reads below, which take their values from the selection.
    selection.refreshSelectionSummary();
    m_count->setText(ActionBarText::count(selection.selection().size()));
    m_range->setText(ActionBarText::range(selection.selectedRange()));
    m_range->setVisible(selection.selectedRange().has_value());

    // m_player is a QPointer and turns null if the player is destroyed, so it is tested at each
    // use.
    const bool auditioning = m_player && m_player->isAuditioning();
    m_play->setSymbol(auditioning ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"));
    m_play->setToolTip(ActionBarText::playTooltip(auditioning));
    m_play->setEnabled(m_player && m_player->keptDuration() > 0 && !selection.selectedSpans().isEmpty());

    const auto air = [](KavriButton* b, const WordlessCuts::Verdict& v, bool before) {
        b->setEnabled(v.kind == WordlessCuts::Verdict::Kind::air);
        b->setToolTip(ActionBarText::airTooltip(v, before));
    };
    air(m_before, selection.airBefore(), true);
    air(m_after, selection.airAfter(), false);

    const auto target = selection.adjustTarget();
    m_adjust->setText(ActionBarText::adjustLabel(target));
    m_adjust->setEnabled(target.has_value());
    m_adjust->setToolTip(ActionBarText::adjustTooltip(target, m_review.cutAdjustment().adjustDisabledReason()));

    m_cut->setEnabled(selection.canRemove());
    m_restore->setEnabled(selection.canRestore());
    refreshShortcut();
    // Last, because new texts and the range label's visibility change the width the row asks for.
    place();
}

void SelectionActionBar::place()
{
    const QWidget* pane = parentWidget();
    if (!pane) {
        adjustSize();
        return;
    }
    // Bottom centre, inset on every side; as wide as the texts ask while that fits.
    const int room = std::max(0, pane->width() - 2 * kInset);
    // In a pane 300 wide the room is 268. A row asking for 400 gets 268, starts at x = 16 and
    // wraps. The bottom edge stays kInset above the pane's, so extra lines grow upwards.
    const int width = std::min(sizeHint().width(), room);
    const int height = heightForWidth(width);
    setGeometry((pane->width() - width) / 2, pane->height() - kInset - height, width, height);
}

// Visibility is part of the condition, so the show and hide events have to call this again. While
// text is being edited the keys are left to the editor.
void SelectionActionBar::refreshShortcut() { m_playShortcut->setEnabled(isVisible() && !m_review.isEditingText()); }

void SelectionActionBar::play()
{
    // While auditioning, the call goes through even with the button disabled, for instance after
    // the selected spans have gone.
    if (!m_play->isEnabled() && !(m_player && m_player->isAuditioning())) return;
    // The button keeps its enabled state until the next refresh, so the player may already be gone
    // here.
    if (m_player) m_player->playSelection(m_review.selection().selectedSpans());
}

void SelectionActionBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshShortcut();
}

void SelectionActionBar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    refreshShortcut();
}

double SelectionActionBar::capsuleRadius(const QRectF& r) const
{
    // A capsule on one line; over more lines its ends keep that curve.
    return std::min(r.height(), double(sizeHint().height())) / 2;
}

void SelectionActionBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 1-pixel pen is centred on its path. Moving the path in by half a pixel keeps the stroke
    // inside the widget and on whole pixels.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = capsuleRadius(r);
    p.setPen(QPen(Theme::stroke, 1));
    p.setBrush(Theme::toQColor(Theme::cardRaised));
    p.drawRoundedRect(r, radius, radius);
}

} // namespace kavri::transcript
