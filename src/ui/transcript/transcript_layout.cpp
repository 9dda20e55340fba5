/*
 * Stacks a transcript's paragraphs from top to bottom and gives each shown word a rectangle.
 * reset() makes one box per paragraph and guesses the heights of a long transcript; the layOut
 * calls then go through layOutNext(), which measures the next paragraph and moves m_y down, and
 * placeRest() restacks the boxes still guessed. m_laidOut marks the border between the two parts.
 * m_words and m_frames grow together and share one numbering, and m_words points into m_source, so
 * that list may be replaced only where the pointers are renewed too.
 */
#include "ui/transcript/transcript_layout.h"

#include "ui/transcript/word_look.h"

#include <algorithm>
#include <utility>

namespace kavri::transcript {

TranscriptLayout::TranscriptLayout(Measure measure, qsizetype wholeBelowWords)
    : m_measure(std::move(measure)), m_wholeBelowWords(wholeBelowWords)
{}

void TranscriptLayout::reset(const QList<TranscriptParagraph>& paragraphs, double width, bool isRTL, bool showsCuts,
                             double needed)
{
    m_source = paragraphs;
    m_isRTL = isRTL;
    m_showsCuts = showsCuts;
    // At width 400 the content is 400 - 48 = 352 wide and the words get 352 - 3 - 10 = 339. They
    // start at 37 left to right, after stripe and gap, and at 24 right to left, where the stripe
    // stands on the right. A very narrow view gives 0, never a negative width.
    const double contentWidth = std::max(0.0, width - 2 * kSideInset);
    m_wordsWidth = std::max(0.0, contentWidth - kStripeWidth - kStripeGap);
    m_wordsLeft = isRTL ? kSideInset : kSideInset + kStripeWidth + kStripeGap;
    m_paragraphs.clear();
    m_words.clear();
    m_frames.clear();
    m_paragraphIndex.clear();
    m_laidOut = 0;
    m_y = kTopInset;
    m_anyWordsAbove = false;

    // Read as const: walking a shared QList as mutable could detach it, and the addresses of the
    // words serve as estimate keys and as the pointers in m_words.
    const auto& source = std::as_const(m_source);
    qsizetype total = 0;
    for (const auto& p : source) total += p.words.size();
    const bool whole = total <= m_wholeBelowWords;
    m_paragraphs.reserve(size_t(source.size()));
    m_paragraphIndex.reserve(source.size());
    // The keys hold neither width nor direction, so a change of either makes both tables useless.
    // The width starts at -1, which no words' width equals, so the first reset always comes
    // through here.
    if (m_estimatesWidth != m_wordsWidth || m_estimatesRTL != isRTL) {
        forgetEstimates();
        m_estimatesWidth = m_wordsWidth;
        m_estimatesRTL = isRTL;
    }
    QHash<EstimateKey, Estimate> estimates;
    if (!whole) estimates.reserve(source.size());
    qsizetype shown = 0;
    for (const auto& p : source) {
        ParagraphBox box;
        box.id = p.id;
        box.sourceID = p.sourceID;
        if (!p.words.isEmpty()) {
            box.spanStart = p.words.front().start;
            box.spanEnd = p.words.back().end;
        }
        // A short transcript is measured exactly below, so only the count is needed here, to
        // reserve room for the words.
        if (whole) {
            for (const auto& w : p.words)
                if (isShown(w)) ++box.shownWords;
        } else {
            const EstimateKey key{p.words.constData(), showsCuts};
            const Estimate* known = knownEstimate(key, p.words.size());
            const Estimate made = known ? *known : estimate(p, showsCuts);
            box.shownWords = made.shownWords;
            box.height = made.height;
            // Reused estimates are carried into the new table too, or they would be lost two
            // resets later.
            estimates.insert(key, made);
        }
        shown += box.shownWords;
        m_paragraphIndex.insert(box.id, qsizetype(m_paragraphs.size()));
        m_paragraphs.push_back(box);
    }
    // The table of the last reset becomes the earlier one, and the one before it is dropped. A
    // reset that lays out everything leaves an empty current table.
    m_earlierEstimates = std::exchange(m_estimates, std::move(estimates));
    // Grown in place as paragraphs are reached, never copied.
    m_words.reserve(size_t(shown));
    m_frames.reserve(shown);
    if (whole) {
        layOutAll();
        return;
    }
    // Needed even though layOutThrough() also places the rest: that one does so only after laying
    // something out. With `needed` at 0 the first paragraph, at 16, is not reached, and the tops
    // and content height would stay unset.
    placeRest();
    layOutThrough(needed);
}

// The pointer leads into one of the tables and holds only until that table changes. The word count
// must agree as well as the address.
const TranscriptLayout::Estimate* TranscriptLayout::knownEstimate(const EstimateKey& key, qsizetype words) const
{
    for (const auto* earlier : {&m_estimates, &m_earlierEstimates})
        if (const auto it = earlier->constFind(key); it != earlier->cend() && it->words.size() == words) return &*it;
    return nullptr;
}

// Flows the guessed word widths through the same spacing and line width as the exact layout, so
// the two heights differ only by the guesses. The cut setting is a parameter because
// estimateAhead() may ask for the one not in force.
TranscriptLayout::Estimate TranscriptLayout::estimate(const TranscriptParagraph& p, bool showsCuts)
{
    Estimate out{p.words, 0, 0};
    m_tokens.clear();
    for (const auto& w : p.words) {
        if (!isShown(w, showsCuts)) continue;
        ++out.shownWords;
        m_tokens.push_back({QSizeF(m_measure.estimate(WordLook::shownText(w)), m_measure.tokenHeight)});
    }
    const FlowLayout flow(kWordSpacing, kLineSpacing, m_isRTL);
    if (out.shownWords > 0) out.height = flow.height(m_tokens, m_wordsWidth) + 2 * kWordsInsetY;
    return out;
}

bool TranscriptLayout::estimateAhead(const QList<TranscriptParagraph>& paragraphs, bool showsCuts,
                                     std::chrono::steady_clock::time_point until)
{
    // Before the first reset there is no width to estimate at. True tells the caller there is
    // nothing to go on with.
    if (m_estimatesWidth != m_wordsWidth || m_estimatesRTL != m_isRTL) return true;
    qsizetype total = 0;
    for (const auto& p : paragraphs) total += p.words.size();
    if (total <= m_wholeBelowWords) return true;
    for (const auto& p : paragraphs) {
        const EstimateKey key{p.words.constData(), showsCuts};
        if (knownEstimate(key, p.words.size())) continue;
        m_estimates.insert(key, estimate(p, showsCuts));
        // Checked after the work, so even a call whose time is already up moves on by one
        // paragraph. Finished paragraphs are found in the tables by the next call and skipped.
        if (std::chrono::steady_clock::now() >= until) return false;
    }
    return true;
}

void TranscriptLayout::forgetEstimates()
{
    m_estimates.clear();
    m_earlierEstimates.clear();
}

// Compares everything before changing anything, so a refusal halfway leaves no trace. Paragraphs
// must match one to one, in order and by id.
std::optional<QList<qsizetype>> TranscriptLayout::adopt(const QList<TranscriptParagraph>& paragraphs)
{
    const auto& source = std::as_const(m_source);
    if (paragraphs.size() != source.size()) return std::nullopt;
    QList<qsizetype> changed;
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        const auto& now = paragraphs.at(i);
        const auto& was = source.at(i);
        // An edit copies only the paragraphs it touches; the others still share their words.
        if (now.words.constData() == was.words.constData() && now.words.size() == was.words.size() && now.id == was.id
            && now.sourceID == was.sourceID)
            continue;
        if (now.id != was.id || !sameShownWords(was.words, now.words)) return std::nullopt;
        changed.append(i);
    }
    // `source` refers to m_source and reads the new paragraphs from here on. Words of the changed
    // paragraphs may be freed by this, so their pointers must be renewed below; unchanged
    // paragraphs share their words and need nothing.
    m_source = paragraphs;
    for (const qsizetype i : std::as_const(changed)) {
        const auto& p = source.at(i);
        auto& box = m_paragraphs[size_t(i)];
        box.sourceID = p.sourceID;
        box.spanStart = p.words.isEmpty() ? 0 : p.words.front().start;
        box.spanEnd = p.words.isEmpty() ? 0 : p.words.back().end;
        // A paragraph not yet laid out has no entries in m_words, and its firstWord means nothing
        // yet.
        if (i >= m_laidOut) continue;
        auto word = m_words.begin() + box.firstWord;
        for (const auto& w : p.words)
            if (isShown(w)) (word++)->word = &w;
    }
    return changed;
}

// Walks both lists at once and steps over words that are not shown. With cuts hidden, A, cut B, C
// matches A, C; with cuts shown it does not. The lists must also run out together.
bool TranscriptLayout::sameShownWords(const QList<TranscriptWord>& a, const QList<TranscriptWord>& b) const
{
    auto i = a.cbegin();
    auto j = b.cbegin();
    while (true) {
        while (i != a.cend() && !isShown(*i)) ++i;
        while (j != b.cend() && !isShown(*j)) ++j;
        if (i == a.cend() || j == b.cend()) return i == a.cend() && j == b.cend();
        if (i->id != j->id || WordLook::shownText(*i) != WordLook::shownText(*j)) return false;
        ++i;
        ++j;
    }
}

// Must not be called once the layout is complete. Callers run placeRest() afterwards, since the
// boxes below still stand where the old guess put them.
void TranscriptLayout::layOutNext()
{
    const qsizetype index = m_laidOut;
    auto& box = m_paragraphs[size_t(index)];
    const auto& p = std::as_const(m_source).at(index);
    box.firstWord = qsizetype(m_words.size());
    m_tokens.clear();
    for (const auto& w : p.words) {
        if (!isShown(w)) continue;
        m_tokens.push_back(
            {QSizeF(m_measure.exact(WordLook::shownText(w)), m_measure.tokenHeight), WordLook::direction(w, m_isRTL)});
        m_words.push_back({&w, index});
    }
    box.endWord = qsizetype(m_words.size());
    ++m_laidOut;
    // A paragraph without shown words takes no height and no spacing, so its neighbours stand as
    // if it were not there.
    if (m_tokens.empty()) {
        box.top = m_y;
        box.height = 0;
        return;
    }
    if (m_anyWordsAbove) m_y += kParagraphSpacing;
    m_anyWordsAbove = true;
    box.top = m_y;
    const FlowLayout flow(kWordSpacing, kLineSpacing, m_isRTL);
    const auto lines = flow.lines(m_tokens, m_wordsWidth);
    const auto rects = flow.place(m_tokens, lines, QRectF(m_wordsLeft, m_y + kWordsInsetY, m_wordsWidth, 0));
    box.height = flow.height(m_tokens, lines) + 2 * kWordsInsetY;
    const double stripeX = m_isRTL ? kSideInset + m_wordsWidth + kStripeGap : kSideInset;
    box.stripe = QRectF(stripeX, m_y, kStripeWidth, box.height);
    // Lines hold consecutive tokens, so frames keep the words' numbering.
    for (const auto& l : lines) {
        m_line.clear();
        for (const qsizetype i : l) m_line.push_back({m_words[size_t(box.firstWord + i)].word->id, rects[size_t(i)]});
        m_frames.addLine(m_line);
    }
    Q_ASSERT(m_frames.count() == box.endWord);
    m_y += box.height;
}

// Works on copies of m_y and m_anyWordsAbove, which must keep describing the exact part. Heights
// of 24, 0 and 40 from y = 16 give tops 16, 40 and 64, and a content height of 104 + 48 = 152.
void TranscriptLayout::placeRest()
{
    double y = m_y;
    bool any = m_anyWordsAbove;
    for (size_t i = size_t(m_laidOut); i < m_paragraphs.size(); ++i) {
        auto& box = m_paragraphs[i];
        if (box.shownWords > 0) {
            if (any) y += kParagraphSpacing;
            any = true;
        }
        box.top = y;
        y += box.height;
    }
    m_contentHeight = y + kBottomInset;
}

void TranscriptLayout::layOutThrough(double y)
{
    const qsizetype before = m_laidOut;
    while (!isComplete()) {
        const auto& next = m_paragraphs[size_t(m_laidOut)];
        // Worked out from m_y and not read from next.top, which is out of date as soon as a
        // paragraph laid out in this loop differs from its estimate.
        const double top = m_y + (next.shownWords > 0 && m_anyWordsAbove ? kParagraphSpacing : 0);
        if (top > y) break;
        layOutNext();
    }
    if (m_laidOut != before) placeRest();
}

void TranscriptLayout::layOutThroughParagraph(qsizetype index)
{
    const qsizetype before = m_laidOut;
    while (!isComplete() && m_laidOut <= index) layOutNext();
    if (m_laidOut != before) placeRest();
}

void TranscriptLayout::layOutMore(qsizetype words, std::chrono::steady_clock::time_point until)
{
    const qsizetype before = m_laidOut;
    // With 250 words placed and 100 asked for, it stops at the first paragraph that reaches 350.
    // Paragraphs are never split, so it may go past that; a request of 0 or less counts as 1.
    const size_t target = m_words.size() + size_t(std::max<qsizetype>(words, 1));
    while (!isComplete() && m_words.size() < target) {
        layOutNext();
        if (std::chrono::steady_clock::now() >= until) break;
    }
    if (m_laidOut != before) placeRest();
}

void TranscriptLayout::layOutAll()
{
    while (!isComplete()) layOutNext();
    placeRest();
}

std::optional<qsizetype> TranscriptLayout::wordIndex(const QUuid& id) const { return m_frames.indexOf(id); }

std::optional<qsizetype> TranscriptLayout::paragraphIndex(const QUuid& id) const
{
    const auto it = m_paragraphIndex.constFind(id);
    if (it == m_paragraphIndex.cend()) return std::nullopt;
    return *it;
}

// Laid-out words are found by their frame. The others need a walk through the remaining
// paragraphs, so a miss costs the most. A word that is not shown gives none.
std::optional<qsizetype> TranscriptLayout::paragraphOfWord(const QUuid& id) const
{
    if (const auto i = wordIndex(id)) return m_words[size_t(*i)].paragraph;
    const auto& source = std::as_const(m_source);
    for (qsizetype p = m_laidOut; p < source.size(); ++p)
        for (const auto& w : source.at(p).words)
            if (w.id == id) return isShown(w) ? std::optional(p) : std::nullopt;
    return std::nullopt;
}

// The binary search relies on paragraph bottoms never rising down the list. A y in the gap between
// two paragraphs gives the lower one, and a y below them all gives the paragraph count.
qsizetype TranscriptLayout::firstParagraphBelow(double y) const
{
    const auto it = std::lower_bound(m_paragraphs.begin(), m_paragraphs.end(), y,
                                     [](const ParagraphBox& p, double v) { return p.top + p.height < v; });
    return qsizetype(it - m_paragraphs.begin());
}

} // namespace kavri::transcript
