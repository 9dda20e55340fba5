/*
 * Shows both ends of the cut or segment being resized, takes typed times for them and offers play,
 * reset, cancel and done. The review's cut adjustment holds the session; the bar itself keeps only
 * unfinished text and which field is being edited. Buttons, clicks and committed text call the
 * adjustment, and its signals lead to refresh(), which sets the whole bar from the model. Keyboard
 * focus drives the rest: entering a field makes its end active and switches the window-wide keys
 * off, and leaving it commits the text.
 */
#include "ui/review/bars/cut_adjust_bar.h"

#include "review/review_state.h"
#include "review/timecode.h"
#include "ui/kit/icons.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/key_names.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/symbol_button.h"
#include "ui/kit/theme.h"
#include "ui/review/bars/bar_look.h"
#include "ui/review/player/player_controller.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

#include <cmath>

namespace kavri {

namespace bars {

// Lays out the dash and the time field side by side; the bar's refresh() shows one or the other,
// depending on whether that end has a time.
EdgeGroup::EdgeGroup(CutBoundary::Side side, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(5, 1, 5, 1);
    row->setSpacing(4);
    m_side = PlainText::label(side == CutBoundary::Side::in ? QStringLiteral("IN") : QStringLiteral("OUT"),
                              Theme::Typography::system(9, QFont::DemiBold), Theme::textFaint, this);
    row->addWidget(m_side, 0, Qt::AlignVCenter);
    m_dash = PlainText::label(QStringLiteral("—"), monospaced(11), Theme::textFaint, this);
    row->addWidget(m_dash, 0, Qt::AlignVCenter);

    m_field = new QLineEdit(this);
    m_field->setFrame(false);
    m_field->setFont(monospaced(11));
    m_field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_field->setFixedWidth(68);
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::Text, Theme::textSecondary);
    palette.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(palette);
    m_field->setTextMargins(0, 0, 0, 0);
    row->addWidget(m_field, 0, Qt::AlignVCenter);

    m_moved = PlainText::label(QString(), monospaced(10), Theme::accent, this);
    row->addWidget(m_moved, 0, Qt::AlignVCenter);
}

void EdgeGroup::setActive(bool active)
{
    // Returning early saves a repaint, as the bar sets this on every refresh.
    if (m_active == active) return;
    m_active = active;
    PlainText::setColour(m_side, active ? Theme::accent : Theme::textFaint);
    update();
}

void EdgeGroup::paintEvent(QPaintEvent*)
{
    if (!m_active) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::accentMuted);
    p.drawRoundedRect(QRectF(rect()), 4, 4);
}

// Presses on the labels pass through to here, but the line edit keeps its own. Clicking into the
// field therefore activates the end through the focus change instead.
void EdgeGroup::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) Q_EMIT clicked();
    QWidget::mousePressEvent(event);
}

bool EdgeGroup::event(QEvent* event)
{
    if (PlainText::showToolTip(this, event)) return true;
    return QWidget::event(event);
}

} // namespace bars

CutAdjustBar::CutAdjustBar(ReviewState& review, PlayerController& player, QWidget* parent)
    : QWidget(parent), m_review(&review), m_player(&player)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 3, 10, 3);
    row->setSpacing(10);

    m_title = PlainText::label(QString(), Theme::Typography::system(11, QFont::Medium), Theme::accent, this);
    row->addWidget(m_title, 0, Qt::AlignVCenter);

    for (Side side : {Side::in, Side::out}) {
        auto* group = new bars::EdgeGroup(side, this);
        m_edges[index(side)] = group;
        connect(group, &bars::EdgeGroup::clicked, this, [this, side] {
            if (m_review) m_review->cutAdjustment().focusAdjustHandle(side);
        });
        QLineEdit* field = group->field();
        // textEdited reports typing only, not setText(), so the times refresh() writes into the
        // field are never mistaken for a draft.
        connect(field, &QLineEdit::textEdited, this,
                [this, side](const QString& text) { m_draft[index(side)] = text; });
        // Return leaves the focus in the field. When the field is left later, commit() finds no
        // draft and changes nothing more.
        connect(field, &QLineEdit::returnPressed, this, [this, side] { commit(side); });
        row->addWidget(group, 0, Qt::AlignVCenter);
        if (side == Side::in)
            row->addWidget(new SymbolView(QStringLiteral("arrow.right"), 8, Theme::textFaint, this), 0,
                           Qt::AlignVCenter);
    }

    auto* separator = new QWidget(this);
    separator->setFixedSize(1, 14);
    separator->setAutoFillBackground(true);
    QPalette separatorPalette = separator->palette();
    separatorPalette.setColor(QPalette::Window, Theme::stroke);
    separator->setPalette(separatorPalette);
    row->addWidget(separator, 0, Qt::AlignVCenter);

    m_play = new SymbolButton(QStringLiteral("play.fill"), 10, QSize(18, 16), this);
    connect(m_play, &QAbstractButton::clicked, this, &CutAdjustBar::togglePlay);
    row->addWidget(m_play, 0, Qt::AlignVCenter);

    m_reset = new KavriButton(QStringLiteral("Reset"), KavriButton::Kind::secondary, KavriButton::Size::small, this);
    m_cancel = new KavriButton(QStringLiteral("Cancel"), KavriButton::Kind::secondary, KavriButton::Size::small, this);
    m_done = new KavriButton(QStringLiteral("Done"), KavriButton::Kind::primary, KavriButton::Size::small, this);
    for (KavriButton* button : {m_reset, m_cancel, m_done}) {
        button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    m_cancel->setToolTip(QStringLiteral("Undo this session's moves and close (Esc)"));
    connect(m_reset, &QAbstractButton::clicked, this, [this] {
        if (m_review) m_review->cutAdjustment().resetAdjustBoundaries();
    });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        if (m_review) m_review->cutAdjustment().cancelAdjust();
    });
    connect(m_done, &QAbstractButton::clicked, this, [this] {
        if (m_review) m_review->cutAdjustment().commitAdjust();
    });

    // Window-wide, like the buttons' keys; off while a field is edited.
    const std::array<std::pair<QKeySequence, QAbstractButton*>, 4> keys{{
        {QKeySequence(Qt::SHIFT | Qt::Key_Space), m_play},
        {QKeySequence(Qt::Key_Escape), m_cancel},
        {QKeySequence(Qt::Key_Return), m_done},
        {QKeySequence(Qt::Key_Enter), m_done},
    }};
    // refreshShortcuts() addresses these by position: 0 plays, 1 cancels, 2 and 3 are Return and
    // Enter. The order of the table and those indices must change together. Going through click()
    // means that a key does nothing while its button is disabled.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto* shortcut = new QShortcut(keys[i].first, this, nullptr, nullptr, Qt::WindowShortcut);
        QAbstractButton* button = keys[i].second;
        connect(shortcut, &QShortcut::activated, button, &QAbstractButton::click);
        m_shortcuts[i] = shortcut;
    }

    ReviewCutAdjustment& adjustment = review.cutAdjustment();
    connect(&adjustment, &ReviewCutAdjustment::adjustSessionChanged, this, &CutAdjustBar::refresh);
    connect(&adjustment, &ReviewCutAdjustment::adjustPlayPointChanged, this, &CutAdjustBar::refresh);
    connect(&review.document(), &ReviewDocument::transcriptChanged, this, &CutAdjustBar::refresh);
    connect(&review.document(), &ReviewDocument::boundaryOverridesChanged, this, &CutAdjustBar::refresh);
    connect(&review, &ReviewState::isEditingTextChanged, this, &CutAdjustBar::refreshShortcuts);
    connect(&review.suggestions(), &ReviewSuggestions::focusedSuggestionIDChanged, this,
            &CutAdjustBar::refreshShortcuts);
    connect(&review.suggestions(), &ReviewSuggestions::openSuggestionsChanged, this, &CutAdjustBar::refreshShortcuts);
    connect(&player, &PlayerController::isAuditioningChanged, this, &CutAdjustBar::refresh);
    // A line edit has no signal for gaining focus, so the application's is used; it reports every
    // focus change, and onFocusChanged() picks out the two fields.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { onFocusChanged(now); });
    refresh();
    refreshShortcuts();
}

CutAdjustBar::~CutAdjustBar()
{
    // Tearing down moves the focus; no bookkeeping may reach a half-destroyed bar.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

// Without a session, or without a review, this falls back to "segment".
QString CutAdjustBar::noun() const
{
    const auto& session = m_review ? m_review->cutAdjustment().adjustSession() : std::nullopt;
    return session && session->isCut ? QStringLiteral("cut") : QStringLiteral("segment");
}

// Formats how far an end has moved, to two decimals: 0.25 gives "+0.25s" and -0.12 gives "−0.12s".
// A move below 0.005, which would read as 0.00, gives an empty text, as do no value and one that
// is not finite.
QString CutAdjustBar::movedText(std::optional<double> delta)
{
    if (!delta || !std::isfinite(*delta) || std::abs(*delta) < 0.005) return {};
    const QString sign = *delta < 0 ? QStringLiteral("\u2212") : QStringLiteral("+");
    return sign + QString::number(std::abs(*delta), 'f', 2) + QStringLiteral("s");
}

QLineEdit* CutAdjustBar::field(Side side) const { return edge(side)->field(); }

// The first key stands for all of them, since it follows the typing rule alone; Return and Enter
// may also be off because of a suggestion.
bool CutAdjustBar::shortcutsEnabled() const { return m_shortcuts[0]->isEnabled(); }

// Sets every part from the model, so it can be run after any change and in any order with the
// signals. It changes nothing in the model.
void CutAdjustBar::refresh()
{
    if (!m_review) return;
    const ReviewCutAdjustment& adjustment = m_review->cutAdjustment();
    const QString n = noun();
    m_title->setText(QStringLiteral("Resizing ") + n);
    const auto& session = adjustment.adjustSession();

    for (Side side : {Side::in, Side::out}) {
        bars::EdgeGroup* group = edge(side);
        group->setActive(session && session->active == side);
        // An end without a time has nothing to edit: the field gives way to the dash and the moved
        // label is emptied and hidden.
        const std::optional<double> time = adjustment.adjustTime(side);
        group->dash()->setVisible(!time);
        group->field()->setVisible(time.has_value());
        const QString moved = time ? movedText(adjustment.adjustDelta(side)) : QString();
        group->movedLabel()->setText(moved);
        group->movedLabel()->setVisible(!moved.isEmpty());
        if (time) {
            // Unfinished text wins over the model's time. Without this, a signal arriving in the
            // middle of typing would overwrite what the user has entered.
            const QString shown = m_draft[index(side)].value_or(Timecode::precise(*time));
            // Setting the same text again would still move the text cursor to the end, so it is
            // written only when it differs.
            if (group->field()->text() != shown) group->field()->setText(shown);
            group->setToolTip(QStringLiteral("The ") + n + QStringLiteral("'s ")
                              + (side == Side::in ? QStringLiteral("IN") : QStringLiteral("OUT"))
                              + QStringLiteral(" point — type it, or ←/→ to nudge a frame, ")
                              + KeyNames::of(Qt::Key_Shift) + QStringLiteral(" ten"));
        } else {
            group->setToolTip(QStringLiteral("Nothing is kept on that side of this ") + n);
        }
    }

    const bool auditioning = m_player && m_player->isAuditioning();
    // No spans means nothing to play, which disables the button and, through it, its key.
    const bool canPlay = !adjustment.adjustSegmentSpans().isEmpty();
    m_play->setSymbol(auditioning ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"));
    m_play->setEnabled(canPlay);
    m_play->setColour(canPlay ? Theme::textPrimary : Theme::textTertiary);
    m_play->setToolTip(adjustment.adjustPlayPoint()
                           ? QStringLiteral("Play from the point you clicked to the end of the ") + n
                                 + QStringLiteral(" (") + KeyNames::of(Qt::SHIFT | Qt::Key_Space)
                                 + QStringLiteral(") — click its start to play all of it")
                           : QStringLiteral("Play this ") + n + QStringLiteral(" as it stands, both handles included (")
                                 + KeyNames::of(Qt::SHIFT | Qt::Key_Space) + QLatin1Char(')'));
    // Offered only while it would move something.
    m_reset->setEnabled(adjustment.canResetAdjustBoundaries());
    m_reset->setToolTip(QStringLiteral("Put both ends of the ") + n + QStringLiteral(" back on Kavri's cut"));
    m_done->setToolTip(QStringLiteral("Keep the ") + n + QStringLiteral(" as it stands and close (")
                       + KeyNames::of(Qt::Key_Return) + QLatin1Char(')'));
    // The texts above change the size the bar asks for, and with a fixed size policy the
    // surrounding layout has to be told to fetch it again.
    updateGeometry();
}

void CutAdjustBar::refreshShortcuts()
{
    // While any field of the review is typed in, the bar's own included,
    // every key is the field's: Esc there never throws the moves away.
    const bool on = !m_editing && !(m_review && m_review->isEditingText());
    // Return accepts a suggestion in focus, the screen's key, before it ends the adjustment.
    const bool suggestionTakesReturn = m_review && m_review->suggestions().focusedOpenSuggestion();
    // While a field is typed in, all four are off. With a focused open suggestion and no typing,
    // play and cancel stay on and only Return and Enter are off.
    m_shortcuts[0]->setEnabled(on);
    m_shortcuts[1]->setEnabled(on);
    m_shortcuts[2]->setEnabled(on && !suggestionTakesReturn);
    m_shortcuts[3]->setEnabled(on && !suggestionTakesReturn);
}

// Works out which of the two fields has the focus now. It is null when the application loses the
// focus, so switching to another program also ends the editing and commits the text. Moves between
// other widgets change nothing and stop here.
void CutAdjustBar::onFocusChanged(QWidget* now)
{
    std::optional<Side> editing;
    if (now && now == field(Side::in)) editing = Side::in;
    if (now && now == field(Side::out)) editing = Side::out;
    if (editing != m_editing) setEditing(editing);
}

void CutAdjustBar::setEditing(std::optional<Side> editing)
{
    const std::optional<Side> old = m_editing;
    // Stored before the model is called, so a slot that runs during those calls already sees the
    // new state.
    m_editing = editing;
    if (m_review) m_review->cutAdjustment().setIsEditingBoundary(editing.has_value());
    // Moving from IN to OUT commits IN and then makes OUT the active end; leaving OUT for some
    // other widget only commits OUT.
    for (Side side : {Side::in, Side::out}) {
        if (editing == side) {
            if (m_review) m_review->cutAdjustment().focusAdjustHandle(side);
        } else if (old == side) {
            commit(side);
        }
    }
    refreshShortcuts();
}

// Hands typed text to the model, if there is some. Text that does not parse as a time is dropped,
// and the refresh puts the model's time back into the field.
void CutAdjustBar::commit(Side side)
{
    std::optional<QString> draft;
    // Takes the draft out before the model is called. A refresh set off by the new boundary then
    // shows the model's time, not the typed text, and a second commit finds nothing to do.
    std::swap(draft, m_draft[index(side)]);
    if (draft && m_review) {
        if (const std::optional<double> seconds = Timecode::parse(*draft))
            m_review->cutAdjustment().setAdjustBoundary(side, *seconds);
    }
    // Shows where the model put the end (or left it).
    refresh();
}

// One button for both directions: it stops a running audition or plays the spans as they stand at
// this moment.
void CutAdjustBar::togglePlay()
{
    if (!m_player || !m_review) return;
    if (m_player->isAuditioning())
        m_player->endAudition();
    else
        m_player->playSelection(m_review->cutAdjustment().adjustSegmentSpans());
}

void CutAdjustBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    bars::paintCapsule(p, QRectF(rect()), Theme::toQColor(Theme::cardRaised), Theme::withOpacity(Theme::accent, 0.45));
}

void CutAdjustBar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A field hidden with the focus may never report losing it; what was
    // typed and never committed moves nothing.
    m_draft = {};
    // Ending the edit commits the field, but the drafts are already empty, so that commit only
    // refreshes the bar. It also tells the model that no boundary is being edited and lets the
    // keys be enabled again.
    if (m_editing) setEditing(std::nullopt);
}

} // namespace kavri
