/*
 * Paints a transcript as wrapped words in a scroll area and turns mouse, keyboard and assistive
 * input into changes of the shared review state. Edits are not applied here: a click or key goes
 * to the selection, the actions or the document, and their signals come back to repaint or lay out
 * anew. Layout is lazy: ensureLayout runs first in the methods that need positions and reaches at
 * least the bottom of the viewport, while a timer lays out the rest in short slices. Positions
 * inside the layout are content coordinates; toContent and toViewport convert by the scroll value.
 * What assistive technology must hear about new words is gathered and sent from a second timer.
 */
#include "ui/transcript/transcript_view.h"

#include "review/review_state.h"
#include "review/review_view_state.h"
#include "ui/kit/accessibility.h"
#include "ui/kit/motion.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"
#include "ui/transcript/transcript_accessibility.h"
#include "ui/transcript/word_look.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kavri::transcript {

namespace {

// Above this many changed words one repaint of the viewport is cheaper than
// many small ones.
constexpr qsizetype kManyChanges = 256;
// Words laid out in one idle slice: a few milliseconds when none is measured yet.
constexpr qsizetype kSliceWords = 1500;
// One deadline made from this is shared by all the work of a slice, so estimating for both cut
// modes together still aims at 4 ms, not 4 ms each.
constexpr std::chrono::milliseconds kSliceTime{4};
// Slices wait this long after the last change the view took in: a frame
// that already did work is not made longer by one.
constexpr std::chrono::milliseconds kQuietTime{40};

// The ids found in exactly one of the sets, which are the words whose look changes between two
// states: {A, B} against {B, C} gives {A, C}.
QSet<QUuid> symmetricDifference(const QSet<QUuid>& a, const QSet<QUuid>& b)
{
    QSet<QUuid> out;
    for (const auto& id : a)
        if (!b.contains(id)) out.insert(id);
    for (const auto& id : b)
        if (!a.contains(id)) out.insert(id);
    return out;
}

} // namespace

// The initializers feed each other: the line height handed to m_layout reads m_metrics, which is
// built from m_font. Members are initialized in the order the class declares them, so m_font,
// m_metrics and m_layout have to stay in that order there.
TranscriptView::TranscriptView(ReviewState& review, ReviewViewState& view, QWidget* parent)
    : QAbstractScrollArea(parent),
      m_review(review),
      m_view(view),
      m_actions(review),
      m_font(Theme::Typography::system(WordLook::kPointSize)),
      m_metrics(m_font),
      m_layout({[this](const QString& text) { return tokenWidth(text); },
                [this](const QString& text) { return estimatedWidth(text); },
                m_metrics.height() + 2 * WordLook::kInsetY})
{
    installTranscriptAccessibility();
    setAccessibleName(QStringLiteral("Transcript"));
    // A negative advance marks a character not measured yet; estimatedWidth fills in the real one
    // on first use.
    m_asciiAdvances.fill(-1);
    // Starting a QTimer with a time also replaces its stored interval. After holdRest has started
    // this one with kQuietTime, an immediate slice therefore needs start(0), not a bare start().
    m_rest.setSingleShot(true);
    m_rest.setInterval(0);
    connect(&m_rest, &QTimer::timeout, this, &TranscriptView::layOutRest);
    // Zero and single shot: several layout passes within one turn of the event loop end in a
    // single announcement.
    m_announce.setSingleShot(true);
    m_announce.setInterval(0);
    connect(&m_announce, &QTimer::timeout, this, &TranscriptView::announceLaidOut);
    m_presentSoon.setSingleShot(true);
    connect(&m_presentSoon, &QTimer::timeout, this, &TranscriptView::presentPending);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, move events arrive only while a button is held, and the hover highlight
    // would not follow the pointer.
    viewport()->setMouseTracking(true);
    // paintEvent fills the exposed area with the panel colour itself.
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);

    // A child, so tests find the scroll by name.
    m_scroll.setParent(this);
    m_scroll.setObjectName(QStringLiteral("scroll"));
    // The animation moves the scroll bar, so its steps take the same route as a scroll by hand,
    // through scrollContentsBy. That method keeps quiet about geometryMoved while the animation
    // runs; the finished signal sends it once at the end.
    connect(&m_scroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { verticalScrollBar()->setValue(qRound(v.toDouble())); });
    connect(&m_scroll, &QVariantAnimation::finished, this, &TranscriptView::geometryMoved);

    // An edit of the transcript may keep the layout, so it gets its own slot. Showing or hiding
    // cuts and changing direction move words, so they drop the layout outright.
    connect(&review.document(), &ReviewDocument::transcriptChanged, this, &TranscriptView::onTranscriptChanged);
    connect(&review, &ReviewState::showsCutsChanged, this, &TranscriptView::invalidateLayout);
    connect(&review.document(), &ReviewDocument::isRTLChanged, this, &TranscriptView::invalidateLayout);

    auto& selection = review.selection();
    // m_shownSelection is the selection as last painted. It is replaced after the comparisons
    // because they need the old set; updateWords merely schedules a paint, so the paint itself
    // already sees the new one.
    connect(&selection, &ReviewSelection::selectionChanged, this, [this] {
        const QSet<QUuid> now = m_review.selection().selection();
        updateWords(m_shownSelection, now);
        if (Accessibility::isHeard()) {
            // The focus first: what changes about the focused word is heard of it.
            if (m_focusWord && now.contains(*m_focusWord)) announceWordFocus(*this, *m_focusWord);
            announceWordChanges(*this, symmetricDifference(m_shownSelection, now).values());
        }
        m_shownSelection = now;
        holdRest();
    });
    connect(&review.find(), &ReviewFind::searchHighlightChanged, this, [this] {
        const QSet<QUuid> now = m_review.find().searchHighlight();
        updateWords(m_shownMatches, now);
        m_shownMatches = now;
        holdRest();
    });
    // The marks are read live while painting and no earlier set is kept, so there is nothing to
    // compare with and the whole viewport repaints.
    connect(&review.suggestions(), &ReviewSuggestions::suggestionMarksChanged, viewport(),
            qOverload<>(&QWidget::update));
    // A selection made elsewhere brings its paragraph into view; one made here never scrolls.
    connect(&selection, &ReviewSelection::selectionApplied, this,
            [this](const QSet<QUuid>&, ReviewSelection::SelectionOrigin origin) {
                if (origin == ReviewSelection::SelectionOrigin::transcript) return;
                if (const auto paragraph = m_review.selection().selectedParagraphID())
                    scrollToParagraph(*paragraph, Motion::kScrollMs);
            });
    connect(&view, &ReviewViewState::scrollRequested, this,
            [this](const QUuid& paragraph) { scrollToParagraph(paragraph, Motion::kScrollMs); });

    // Start from what is already selected and matched, so that the first change signal is compared
    // with what the first paint showed.
    m_shownSelection = selection.selection();
    m_shownMatches = review.find().searchHighlight();
}

TranscriptView::~TranscriptView() = default;

// Drops the layout and rebuilds it at once: with the key invalid, the ensureLayout inside
// refreshScrollRange lays out afresh, so refreshSpoken already works on the new boxes. The hover
// is cleared without repainting its word, since the whole viewport repaints anyway.
void TranscriptView::invalidateLayout()
{
    m_key.valid = false;
    m_hovered.reset();
    refreshScrollRange();
    refreshSpoken();
    viewport()->update();
    holdRest();
}

// Pushes the next idle slice back to a full quiet time from now. Changes at 0, 10 and 20 ms thus
// let the slice run at about 60 ms. With the layout complete and no slice pending there is nothing
// to delay, and the timer stays off.
void TranscriptView::holdRest()
{
    if (m_rest.isActive() || !isLayoutComplete()) m_rest.start(kQuietTime);
}

void TranscriptView::onTranscriptChanged()
{
    holdRest();
    // Most edits move no word (a cut with cuts shown, say): the layout takes
    // the new words and only their paragraphs repaint.
    const auto changed = m_key.valid ? m_layout.adopt(m_review.selection().visibleParagraphs()) : std::nullopt;
    // No list comes either from an invalid layout or from adopt declining the new paragraphs; both
    // need a full layout.
    if (!changed) {
        invalidateLayout();
        return;
    }
    if (const auto hovered = std::exchange(m_hovered, std::nullopt)) updateWord(*hovered);
    refreshSpoken();
    if (Accessibility::isHeard()) {
        // Cut or restored words keep their places: their state changed.
        QList<QUuid> words;
        // Paragraphs past the laid-out part are skipped, as their words have not been announced
        // yet. noteLaidOut reports them once they get their places.
        for (const qsizetype i : *changed) {
            if (i >= m_layout.laidOutParagraphs()) continue;
            const auto& p = m_layout.paragraphs()[size_t(i)];
            for (qsizetype w = p.firstWord; w < p.endWord; ++w) words.append(m_layout.words()[size_t(w)].word->id);
        }
        announceWordChanges(*this, words);
    }
    const QRect shown = viewport()->rect();
    for (const qsizetype i : *changed) {
        const auto& p = m_layout.paragraphs()[size_t(i)];
        // The strip spans the full viewport width so that it takes in the paragraph's coloured
        // stripe along with its words.
        const QRect r = toViewport(QRectF(0, p.top, shown.width(), p.height)).toAlignedRect().adjusted(0, -1, 0, 1);
        if (!r.intersects(shown)) continue;
        // Below the laid-out part the place is only estimated.
        if (i >= m_layout.laidOutParagraphs()) {
            viewport()->update();
            return;
        }
        viewport()->update(r);
    }
}

// Finishes the whole layout before returning, which can be slow on a long transcript. Callers
// content with the part done so far use laidOutFrames.
const WordFrameStore& TranscriptView::frames()
{
    ensureLayout();
    if (!m_layout.isComplete()) {
        const qsizetype before = m_layout.frames().count();
        m_layout.layOutAll();
        refreshScrollRange();
        noteLaidOut(before);
    }
    return m_layout.frames();
}

const WordFrameStore& TranscriptView::laidOutFrames()
{
    ensureLayout();
    return m_layout.frames();
}

bool TranscriptView::isShownWord(const QUuid& id)
{
    ensureLayout();
    if (m_layout.wordIndex(id)) return true;
    // Not laid out yet: the word's paragraph, holding a shown word, is one of the list's.
    const TranscriptWord* w = m_review.document().transcript().find(id);
    return w && TranscriptLayout::isShown(*w, m_review.showsCuts());
}

// The focus is stored before anything is announced, so a listener that asks back finds the new
// word focused. Setting the first focus, or the same word again, announces nothing here.
void TranscriptView::setFocusWord(const QUuid& id)
{
    const auto before = std::exchange(m_focusWord, id);
    // The word that had the focus no longer has it.
    if (before && *before != id) announceWordChanges(*this, {*before, id});
}

// Records what to announce; `before` is the number of word frames before the pass. The earliest
// start is kept: passes from 100 to 150 and from 150 to 200 before the timer fires are told as 100
// to 200. A fresh layout of 300 words is told as a replacement instead, and additions then count
// from 300.
void TranscriptView::noteLaidOut(qsizetype before, bool afresh)
{
    if (!Accessibility::isHeard()) return;
    if (afresh) {
        m_announceReplaced = true;
        m_announceFrom = m_layout.frames().count();
    } else if (!m_announceFrom) {
        m_announceFrom = before;
    }
    // Told after the layout that made them, which may run inside a paint.
    m_announce.start();
}

// The replacement goes first, because the added range counts on from the words it brought. Both
// notes are cleared as they are read, and if no word came after a fresh layout the range is empty
// and nothing is added.
void TranscriptView::announceLaidOut()
{
    if (std::exchange(m_announceReplaced, false)) announceWordsReplaced(*this);
    const auto from = std::exchange(m_announceFrom, std::nullopt);
    const qsizetype count = m_layout.frames().count();
    if (from && *from < count) announceWordsAdded(*this, *from, count);
}

double TranscriptView::contentHeight()
{
    ensureLayout();
    return m_layout.contentHeight();
}

// Brings the layout up to date for the current width and down to the viewport's bottom edge. It
// costs next to nothing once the layout is complete, so methods call it freely before touching
// boxes or frames. A new width or an invalid key means starting over.
void TranscriptView::ensureLayout()
{
    const double width = viewport()->width();
    const double bottom = verticalScrollBar()->value() + viewport()->height();
    if (m_key.valid && m_key.width == width) {
        if (m_layout.isComplete()) return;
        layOutThrough(bottom);
        return;
    }
    // The key must be valid before layoutNow runs: that calls refreshScrollRange, which calls
    // ensureLayout again, and an invalid key there would recurse without end.
    m_key = {width, true};
    layoutNow();
}

void TranscriptView::layOutThrough(double y)
{
    const qsizetype before = m_layout.laidOutParagraphs();
    const qsizetype words = m_layout.frames().count();
    m_layout.layOutThrough(y);
    // This also ends the recursion through refreshScrollRange and ensureLayout: the nested call
    // finds no further paragraph to lay out and returns here.
    if (m_layout.laidOutParagraphs() == before) return;
    refreshScrollRange();
    noteLaidOut(words);
}

// One idle slice. While words are missing it lays out more of them; once the layout is complete,
// later slices estimate widths for both cut modes, and the timer rests when both report they are
// done.
void TranscriptView::layOutRest()
{
    ensureLayout();
    const auto until = std::chrono::steady_clock::now() + kSliceTime;
    if (m_layout.isComplete()) {
        // All laid out: what showing or hiding the cuts will estimate is
        // estimated now, so that the frame of the switch guesses no word.
        const Transcript& t = m_review.document().transcript();
        // The second estimate starts only when the first has finished; if either returns false,
        // another slice follows.
        if (!m_layout.estimateAhead(t.paragraphsHidingCuts(), false, until)
            || !m_layout.estimateAhead(t.paragraphsShowingCuts(), true, until))
            m_rest.start(0);
        return;
    }
    // Bounded in time too: words never measured before cost far more than
    // known ones, and this runs between frames.
    const qsizetype before = m_layout.frames().count();
    m_layout.layOutMore(kSliceWords, until);
    refreshScrollRange();
    noteLaidOut(before);
    // While words remain, refreshScrollRange has already started the timer again. This start is
    // for the moment the layout completes, to go on to the estimates.
    if (m_layout.isComplete()) m_rest.start(0);
}

double TranscriptView::estimatedWidth(const QString& text)
{
    // A word measured before is known exactly; else its characters' advances
    // add up to within kerning of its width.
    if (const auto it = m_widths.constFind(text); it != m_widths.cend()) return *it;
    double w = 2 * WordLook::kInsetX;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < m_asciiAdvances.size()) {
            double& advance = m_asciiAdvances[u];
            if (advance < 0) advance = m_metrics.horizontalAdvance(c);
            w += advance;
            continue;
        }
        auto it = m_otherAdvances.constFind(u);
        if (it == m_otherAdvances.cend()) it = m_otherAdvances.insert(u, m_metrics.horizontalAdvance(c));
        w += *it;
    }
    return w;
}

// The exact width of a word's box: the measured text plus the inset on both sides. The cache is
// keyed by the text alone, so its widths hold only as long as m_font stays the same.
double TranscriptView::tokenWidth(const QString& text)
{
    auto it = m_widths.constFind(text);
    if (it != m_widths.cend()) return *it;
    const double w = m_metrics.horizontalAdvance(text) + 2 * WordLook::kInsetX;
    m_widths.insert(text, w);
    // The guess for this text was its characters' advances; from now on it is this width.
    m_layout.forgetEstimates();
    return w;
}

// Lays out from the top for the width in m_key, which ensureLayout has to set first. At scroll
// value 500 in a viewport 600 high, the depth asked for is 500 + 1200 = 1700, while the visible
// part ends at 1100.
void TranscriptView::layoutNow()
{
    ++m_layoutCount;
    // The page below the visible one too, so that a page down finds it ready.
    const double needed = verticalScrollBar()->value() + 2.0 * viewport()->height();
    m_layout.reset(m_review.selection().visibleParagraphs(), m_key.width, m_review.document().isRTL(),
                   m_review.showsCuts(), needed);
    refreshScrollRange();
    noteLaidOut(0, true);
}

// Fits the scroll bar to the content height, which is partly an estimate until the layout is
// complete, so the range may shift as slices finish. A height of 1000.2 in a viewport of 600
// rounds up to 1001 and gives a range of 0 to 401; shorter content gives 0 to 0.
void TranscriptView::refreshScrollRange()
{
    ensureLayout();
    auto* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, int(std::ceil(m_layout.contentHeight())) - viewport()->height()));
    // A timer already running is left alone, so a quiet wait set by holdRest is not cut short.
    if (!m_layout.isComplete() && !m_rest.isActive()) m_rest.start(0);
}

// With the bar at 300, a viewport y of 50 is 350 in the content; toViewport is the inverse.
QPointF TranscriptView::toContent(QPointF viewportPoint) const
{
    return viewportPoint + QPointF(0, verticalScrollBar()->value());
}

QRectF TranscriptView::toViewport(const QRectF& content) const
{
    return content.translated(0, -verticalScrollBar()->value());
}

// The word's box in viewport coordinates, possibly off screen and good only until the next scroll
// or layout. A word further down makes the layout run through its paragraph first; a word the
// layout does not know gives nothing.
std::optional<QRectF> TranscriptView::wordRect(const QUuid& id)
{
    ensureLayout();
    auto index = m_layout.wordIndex(id);
    if (!index && !m_layout.isComplete())
        if (const auto paragraph = m_layout.paragraphOfWord(id)) {
            const qsizetype before = m_layout.frames().count();
            m_layout.layOutThroughParagraph(*paragraph);
            refreshScrollRange();
            noteLaidOut(before);
            // The first lookup failed because the word had no box; with its paragraph laid out it
            // is asked for again.
            index = m_layout.wordIndex(id);
        }
    if (!index) return std::nullopt;
    return toViewport(m_layout.wordRect(*index));
}

// Like wordRect, lays out down to the paragraph when needed, since its top and height are
// estimates until then. The side insets are left out of the box.
std::optional<QRectF> TranscriptView::paragraphRect(const QUuid& id)
{
    ensureLayout();
    const auto index = m_layout.paragraphIndex(id);
    if (!index) return std::nullopt;
    if (*index >= m_layout.laidOutParagraphs()) {
        const qsizetype before = m_layout.frames().count();
        m_layout.layOutThroughParagraph(*index);
        refreshScrollRange();
        noteLaidOut(before);
    }
    const auto& p = m_layout.paragraphs()[size_t(*index)];
    return toViewport(QRectF(kSideInset, p.top, viewport()->width() - 2 * kSideInset, p.height));
}

void TranscriptView::paintEvent(QPaintEvent* event)
{
    // The layout must reach the bottom of the viewport before painting, as the loop below stops at
    // the last laid-out paragraph.
    ensureLayout();
    QPainter p(viewport());
    p.fillRect(event->rect(), Theme::panel);
    const double offset = verticalScrollBar()->value();
    const QRectF dirty = QRectF(event->rect()).translated(0, offset);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(m_font);
    const auto& paragraphs = m_layout.paragraphs();
    const auto& words = m_layout.words();
    // Paragraphs run from top to bottom, so painting starts at the first one the exposed area
    // reaches and stops at the first one below it. The cost follows what is exposed, not the
    // transcript's length.
    for (qsizetype i = m_layout.firstParagraphBelow(dirty.top()); i < m_layout.laidOutParagraphs(); ++i) {
        const auto& para = paragraphs[size_t(i)];
        if (para.top > dirty.bottom()) break;
        if (para.height <= 0) continue;
        if (para.stripe.intersects(dirty)) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::withOpacity(Theme::toQColor(m_review.document().transcript().color(para.sourceID)), 0.7));
            p.drawRoundedRect(para.stripe.translated(0, -offset), kStripeWidth / 2, kStripeWidth / 2);
        }
        for (qsizetype w = para.firstWord; w < para.endWord; ++w) {
            const QRectF& rect = m_layout.wordRect(w);
            if (rect.intersects(dirty)) paintWord(p, *words[size_t(w)].word, rect.translated(0, -offset));
        }
    }
}

// Selection and matches come from the sets kept by this view, the same ones updateWords compares,
// so a partial repaint agrees with the words around it. Layers go from back to front: background,
// text, strike line, suggestion underline.
void TranscriptView::paintWord(QPainter& p, const TranscriptWord& w, const QRectF& r) const
{
    WordLook::Highlight h;
    h.isSelected = m_shownSelection.contains(w.id);
    h.isSpoken = m_spoken == w.id;
    h.isMatch = m_shownMatches.contains(w.id);
    h.isHovered = m_hovered == w.id;
    const QColor background = WordLook::background(h);
    if (background.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(background);
        p.drawRoundedRect(r, WordLook::kCornerRadius, WordLook::kCornerRadius);
    }
    const QString text = WordLook::shownText(w);
    const bool rtl = m_review.document().isRTL();
    p.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    p.setPen(WordLook::textColour(w));
    const QRectF textRect = r.adjusted(WordLook::kInsetX, WordLook::kInsetY, -WordLook::kInsetX, -WordLook::kInsetY);
    p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, text);
    const QFontMetricsF& fm = m_metrics;
    // The font metrics give the strike line as a distance above the baseline and the underline as
    // one below it. With a top of 10, an ascent of 12 and a strike position of 4, the baseline is
    // 22 and the strike line lies at 18.
    const double baseline = textRect.top() + fm.ascent();
    if (const auto strike = WordLook::strikeColour(w)) {
        p.setPen(QPen(*strike, 1.2));
        const double sy = baseline - fm.strikeOutPos();
        p.drawLine(QPointF(textRect.left(), sy), QPointF(textRect.right(), sy));
    }
    if (m_review.suggestions().suggestionMarks().contains(w.id)) {
        QPen pen(WordLook::underlineColour(), 1.2, Qt::DotLine);
        p.setPen(pen);
        // Fonts with a very small underline distance would put the dots against the letters, so
        // they lie at least 1.5 below the baseline.
        const double uy = baseline + std::max(1.5, fm.underlinePos());
        p.drawLine(QPointF(textRect.left(), uy), QPointF(textRect.right(), uy));
    }
}

void TranscriptView::updateWord(const QUuid& id)
{
    // A word not laid out yet is not on screen.
    const auto index = m_layout.wordIndex(id);
    if (!index) return;
    const QRectF r = toViewport(m_layout.wordRect(*index));
    // The extra pixel on each side takes in the antialiased edge of the rounded background.
    if (r.intersects(viewport()->rect())) viewport()->update(r.toAlignedRect().adjusted(-1, -1, 1, 1));
}

// Repaints the words that differ between two sets. Small sets are compared directly; large ones
// are not, and the words on screen are checked against both instead. Growing a selection from 1000
// to 1001 words therefore costs a walk over the visible words, not over the selection.
void TranscriptView::updateWords(const QSet<QUuid>& before, const QSet<QUuid>& after)
{
    // Without a valid layout the word boxes are out of date, so single words cannot be located.
    if (!m_key.valid) {
        viewport()->update();
        return;
    }
    if (before.size() + after.size() <= 2 * kManyChanges) {
        const auto changed = symmetricDifference(before, after);
        if (changed.size() <= kManyChanges) {
            for (const auto& id : changed) updateWord(id);
            return;
        }
    }
    // Many words changed: of those on screen (a few hundred at most), only
    // the ones whose look changed repaint; a drag that grows a long
    // selection below the view repaints none.
    const QRect shown = viewport()->rect();
    const double offset = verticalScrollBar()->value();
    const auto& paragraphs = m_layout.paragraphs();
    const auto& words = m_layout.words();
    QRegion dirty;
    qsizetype count = 0;
    for (qsizetype i = m_layout.firstParagraphBelow(offset); i < m_layout.laidOutParagraphs(); ++i) {
        const auto& para = paragraphs[size_t(i)];
        if (para.top > offset + shown.height()) break;
        for (qsizetype w = para.firstWord; w < para.endWord; ++w) {
            const QUuid& id = words[size_t(w)].word->id;
            // In both sets or in neither: this word looks the same as before.
            if (before.contains(id) == after.contains(id)) continue;
            const QRect r = toViewport(m_layout.wordRect(w)).toAlignedRect().adjusted(-1, -1, 1, 1);
            if (!r.intersects(shown)) continue;
            if (++count > kManyChanges) {
                viewport()->update();
                return;
            }
            dirty += r;
        }
    }
    if (!dirty.isEmpty()) viewport()->update(dirty);
}

// The new id is stored before the updates so that the paint they schedule draws the old word plain
// and the new one highlighted. Moves within the same word return early and repaint nothing.
void TranscriptView::setHovered(const std::optional<QUuid>& id)
{
    if (m_hovered == id) return;
    const auto old = m_hovered;
    m_hovered = id;
    if (old) updateWord(*old);
    if (id) updateWord(*id);
    viewport()->setCursor(id ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// A negative time means no playhead. Following scrolls only when the playhead enters another
// paragraph, so a user who scrolls away is not pulled back with each tick inside the same one.
void TranscriptView::setPlayheadTime(double timelineSeconds, bool follow)
{
    m_playhead = timelineSeconds;
    const auto before = m_playheadParagraph;
    refreshSpoken();
    if (follow && m_playheadParagraph && m_playheadParagraph != before)
        scrollToParagraph(*m_playheadParagraph, Motion::kFollowMs, QEasingCurve::InOutCubic);
}

// Works out the playhead's paragraph, used for following, and the spoken word, used for painting.
// The two are found separately: in a pause between spans there may be a paragraph to follow and
// still no spoken word.
void TranscriptView::refreshSpoken()
{
    ensureLayout();
    std::optional<QUuid> spoken;
    std::optional<QUuid> paragraph;
    if (m_playhead >= 0) {
        paragraph = Transcript::paragraph(m_review.selection().visibleParagraphs(), m_playhead);
        // Only the paragraph whose span holds the playhead shows the spoken word.
        const auto& paragraphs = m_layout.paragraphs();
        // The search relies on the boxes being sorted by spanStart and finds the first that starts
        // after the playhead; the one before it is the candidate. With spans 0 to 4 and 5 to 9, a
        // playhead at 4.5 picks the first, and its end at 4 rules the word out.
        const auto it = std::upper_bound(paragraphs.begin(), paragraphs.end(), m_playhead,
                                         [](double t, const ParagraphBox& p) { return t < p.spanStart; });
        if (it != paragraphs.begin()) {
            const auto& p = *(it - 1);
            if (m_playhead <= p.spanEnd) {
                const auto word = m_review.selection().wordAtTimeline(m_playhead);
                if (word && m_layout.paragraphOfWord(*word) == qsizetype(it - 1 - paragraphs.begin())) spoken = word;
            }
        }
    }
    // Stored before the early return, since the paragraph can change while the spoken word stays
    // the same, for example none both times.
    m_playheadParagraph = paragraph;
    if (spoken == m_spoken) return;
    const auto old = m_spoken;
    m_spoken = spoken;
    if (old) updateWord(*old);
    if (spoken) updateWord(*spoken);
}

// Centres the paragraph in the viewport as far as the range allows. A top of 1000 and height of
// 100 in a viewport 600 high give 1050 - 300 = 750. An id the layout does not hold is ignored.
void TranscriptView::scrollToParagraph(const QUuid& id, int milliseconds, QEasingCurve::Type easing)
{
    ensureLayout();
    const auto index = m_layout.paragraphIndex(id);
    if (!index) return;
    // Below the laid-out part both the place and the scroll range are estimates; laying out
    // through the paragraph first gives the target real numbers.
    if (*index >= m_layout.laidOutParagraphs()) {
        const qsizetype before = m_layout.frames().count();
        m_layout.layOutThroughParagraph(*index);
        refreshScrollRange();
        noteLaidOut(before);
    }
    const auto& p = m_layout.paragraphs()[size_t(*index)];
    auto* bar = verticalScrollBar();
    const int target =
        std::clamp(int(std::lround(p.top + p.height / 2 - viewport()->height() / 2.0)), bar->minimum(), bar->maximum());
    // Stopping comes before the bar is read, so a new scroll starts from where a running one has
    // got to.
    m_scroll.stop();
    // Nothing will move, so no animation would send the signal; those waiting for the scroll to
    // settle still get it.
    if (target == bar->value()) {
        Q_EMIT geometryMoved();
        return;
    }
    m_scroll.setStartValue(double(bar->value()));
    m_scroll.setEndValue(double(target));
    if (!Motion::run(m_scroll, milliseconds, easing)) {
        bar->setValue(target);
        Q_EMIT geometryMoved();
    }
}

bool TranscriptView::isScrolling() const { return m_scroll.state() == QAbstractAnimation::Running; }

// A changed width leads to a fresh layout through ensureLayout; a changed height alters the page
// step and range, and may call for more words at the bottom.
void TranscriptView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    refreshScrollRange();
}

void TranscriptView::scrollContentsBy(int, int)
{
    ensureLayout();
    // The pointer stays while the words move under it.
    if (m_hovered && viewport()->underMouse())
        setHovered(m_layout.frames().hit(toContent(viewport()->mapFromGlobal(QCursor::pos()))));
    viewport()->update();
    holdRest();
    // During an animated scroll the signal waits for the animation's end, so listeners do not
    // place themselves anew at each step.
    if (!isScrolling()) Q_EMIT geometryMoved();
}

bool TranscriptView::viewportEvent(QEvent* event)
{
    // The viewport is one widget for all words, so its tooltip is set for the word under the
    // pointer just before it is shown, and emptied between words.
    if (event->type() == QEvent::ToolTip) {
        ensureLayout();
        const auto* help = static_cast<QHelpEvent*>(event);
        const auto id = m_layout.frames().hit(toContent(help->pos()));
        const auto index = id ? m_layout.wordIndex(*id) : std::nullopt;
        viewport()->setToolTip(index ? WordLook::helpText(*m_layout.words()[size_t(*index)].word) : QString());
        return PlainText::showToolTip(viewport(), event);
    }
    // No move event follows once the pointer has left, so the hover would otherwise stay lit.
    if (event->type() == QEvent::Leave) setHovered(std::nullopt);
    return QAbstractScrollArea::viewportEvent(event);
}

void TranscriptView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    press(*event, false);
}

void TranscriptView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends this in place of the second press of a double click.
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    press(*event, true);
}

// Records the press; the click itself is handled on release, once it is known not to be a drag.
// Three quick presses in one place arrive as press, double click, press and count 1, 2, 3.
void TranscriptView::press(QMouseEvent& event, bool doubleClick)
{
    ensureLayout();
    const QPointF p = toContent(event.position());
    // Our own count, for the third click and beyond: a press soon after the
    // last one, close to it, continues the series; a double click always does.
    const auto interval = ulong(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    const double near = QGuiApplication::styleHints()->startDragDistance();
    // Points are compared in content coordinates, so scrolling between two presses breaks the
    // series even with the pointer still.
    const bool continues = m_clickCount > 0 && event.timestamp() - m_lastPressTime <= interval
                           && (p - m_lastPressPoint).manhattanLength() <= near;
    m_clickCount = continues ? m_clickCount + 1 : (doubleClick ? 2 : 1);
    // A second press means the first was not a lone click, so the suggestion it was about to open
    // is dropped.
    if (m_clickCount > 1) {
        m_presentSoon.stop();
        m_presentWord.reset();
    }
    m_lastPressTime = event.timestamp();
    m_lastPressPoint = p;
    m_pressPoint = p;
    m_pressWord = m_layout.frames().hit(p);
    m_pressModifiers = event.modifiers();
    m_dragging = false;
    event.accept();
}

void TranscriptView::mouseMoveEvent(QMouseEvent* event)
{
    ensureLayout();
    const QPointF p = toContent(event->position());
    setHovered(m_layout.frames().hit(p));
    if (!m_pressPoint || !(event->buttons() & Qt::LeftButton)) return;
    // The threshold applies only until the drag begins; moving back near the press point
    // afterwards still adjusts the range.
    if (!m_dragging && QLineF(*m_pressPoint, p).length() < kDragDistance) return;
    m_dragging = true;
    // The press point is kept in content coordinates, so it stays with its text if the view
    // scrolls during the drag. The range is set again from that point on each move, so it can
    // shrink as well as grow.
    const auto from = m_layout.frames().word(*m_pressPoint);
    const auto to = m_layout.frames().word(p);
    if (from && to) m_review.selection().selectRange(*from, *to);
}

void TranscriptView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressPoint) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    // The press state is copied and cleared before the click is handled. The click belongs to the
    // word pressed, not to the one under the release point.
    const bool wasDrag = m_dragging;
    const auto word = m_pressWord;
    m_pressPoint.reset();
    m_pressWord.reset();
    m_dragging = false;
    if (!wasDrag && word) handleClick(*word, m_pressModifiers, m_clickCount);
}

// The cases are tried in order of precedence: Shift wins over any click count, then three or more
// clicks, then two, then a suggestion mark, and last a plain tap.
void TranscriptView::handleClick(const QUuid& id, Qt::KeyboardModifiers modifiers, int clickCount)
{
    setFocusWord(id);
    auto& selection = m_review.selection();
    if (modifiers & Qt::ShiftModifier) {
        m_actions.tap(id, true);
        return;
    }
    if (clickCount >= 3) {
        selection.selectSegment(id);
        return;
    }
    if (clickCount == 2) {
        selection.selectSentence(id);
        return;
    }
    // A single click on a marked word waits for the system's double-click interval before opening
    // the suggestion, since a second press may still turn it into a sentence selection.
    if (m_review.suggestions().suggestionMarks().contains(id)) {
        m_presentWord = id;
        m_presentSoon.start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        return;
    }
    m_actions.tap(id, false);
}

// Runs when the wait is over or straight from pressWord. The mark is checked again because the
// suggestion may have gone in the meantime.
void TranscriptView::presentPending()
{
    m_presentSoon.stop();
    const auto id = std::exchange(m_presentWord, std::nullopt);
    auto& suggestions = m_review.suggestions();
    if (!id || !suggestions.suggestionMarks().contains(*id)) return;
    if (const auto suggestion = suggestions.suggestionMarking(*id)) suggestions.focus(*suggestion);
}

void TranscriptView::pressWord(const QUuid& id)
{
    handleClick(id, Qt::NoModifier, 1);
    // A press from assistive technology is one press: no second can follow.
    if (m_presentSoon.isActive()) presentPending();
}

void TranscriptView::keyPressEvent(QKeyEvent* event)
{
    auto& selection = m_review.selection();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        // The arrows step the player, a screen's key, whatever is held.
        event->ignore();
        return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // The keypad flag is masked out so that the keypad's Delete works too; with Ctrl, Shift or
        // another modifier the key goes on to the base class.
        if (event->modifiers() & ~Qt::KeypadModifier) break;
        // The selection becomes the user's own cut. During an adjustment only
        // one with a kept word: the adjusted cut's words, selected when it
        // began, keep their reasons.
        if (!m_review.cutAdjustment().isAdjustingCut() || selection.canRemove())
            m_review.document().setCutReason(CutReason::manual, selection.selection(), ReviewEvent::Source::user);
        event->accept();
        return;
    case Qt::Key_Escape:
        if (event->modifiers() & ~Qt::KeypadModifier) break;
        if (!selection.selection().isEmpty()) {
            selection.setAnchorID(std::nullopt);
            selection.apply({}, ReviewSelection::SelectionOrigin::program);
        }
        // Accepted even with nothing selected, so a plain Escape ends here either way.
        event->accept();
        return;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// Builds the menu for a word; with no word, or an id the transcript does not hold, it comes back
// empty and the caller has to deal with that. The menu belongs to `parent`.
QMenu* TranscriptView::makeContextMenu(const std::optional<QUuid>& wordID, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const auto* word = wordID ? m_review.document().transcript().find(*wordID) : nullptr;
    if (!word) return menu;
    // A copy, because the actions run later, when the transcript may have changed and a pointer
    // into it could dangle.
    const TranscriptWord w = *word;
    auto* cut = menu->addAction(QStringLiteral("Cut"), this, [this, w] { m_review.document().remove(w); });
    // restoreSelected works on the selection, so a word outside it is selected first; a word
    // already inside brings the whole selection along.
    auto* restore = menu->addAction(QStringLiteral("Restore"), this, [this, w] {
        auto& selection = m_review.selection();
        if (!selection.selection().contains(w.id)) {
            selection.setAnchorID(w.id);
            selection.apply({w.id}, ReviewSelection::SelectionOrigin::transcript);
        }
        // Refused outside an open adjustment's span: the selection there is not this word's.
        if (selection.selection().contains(w.id)) m_review.document().restoreSelected();
    });
    // Both act on the selection when it holds the word, else on the word.
    // During an adjustment a word outside its span is refused, and Cut keeps
    // the adjusted cut's reasons: there they are enabled only where they act.
    restore->setEnabled(w.cutReason.has_value());
    if (m_review.cutAdjustment().isAdjustingCut()) {
        const auto& selection = m_review.selection();
        const bool inSelection = selection.selection().contains(w.id);
        const bool reachable = inSelection || selection.accepts({w.id}, ReviewSelection::SelectionOrigin::transcript);
        // Inside the selection Cut acts on all of it, so canRemove decides; outside it acts on
        // this word alone, which must not be cut already.
        cut->setEnabled(reachable && (inSelection ? selection.canRemove() : !w.cutReason));
        restore->setEnabled(reachable && w.cutReason.has_value());
    }
    return menu;
}

void TranscriptView::contextMenuEvent(QContextMenuEvent* event)
{
    ensureLayout();
    // Delivered through the viewport, so the position is the viewport's.
    const auto id = m_layout.frames().hit(toContent(event->pos()));
    setHovered(id);
    auto* menu = makeContextMenu(id, this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // An empty menu is never shown, so it would never close and delete itself; it is deleted by
    // hand.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    // popup returns at once, while the menu is still open, which is why the menu lives on the heap
    // and deletes itself on closing.
    menu->popup(event->globalPos());
}

} // namespace kavri::transcript
