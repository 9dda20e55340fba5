#include "review/review_edits.h"

#include "review/project_workspace.h"

#include "model/atomic_write.h"
#include "model/decimal_text.h"
#include "model/logging.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <span>

namespace kavri {

namespace {

using Edge = ReviewEdits::BoundaryOverride::Edge;

// Extends the last span of the list when the new one-word span continues it
// with the same clip and reason; appends otherwise.
void appendMerged(std::vector<ReviewEdits::Span>& list, ReviewEdits::Span span)
{
    if (!list.empty()) {
        auto& last = list.back();
        if (last.clip == span.clip && last.reason == span.reason && last.wordEnd == span.wordStart) {
            last.wordEnd = span.wordEnd;
            return;
        }
    }
    list.push_back(std::move(span));
}

// The words of the transcript by address, and how far each clip's addresses
// reach, so a stored span is never walked beyond its clip.
struct AddressIndex {
    QHash<ReviewEdits::Span::Key, const TranscriptWord*> words;
    QHash<QString, qint64> clipEnd; // one past the highest clip index of each clip

    explicit AddressIndex(const Transcript& transcript)
    {
        const auto& all = transcript.words();
        words.reserve(all.size());
        for (const auto& w : all) {
            if (w.clipIndex < 0) continue;
            words.insert({w.clipID, w.clipIndex}, &w); // the later word wins a shared address
            auto& end = clipEnd[w.clipID];
            end = std::max(end, w.clipIndex + 1);
        }
    }
};

// Identifies the words an edit was made on (ReviewEdits::Span::fingerprint).
class Fingerprint {
public:
    void add(const TranscriptWord& w, const std::optional<CutReason>& machine)
    {
        // Separators no text or number holds keep the fields apart.
        m_hash.addData(w.text.toUtf8());
        m_hash.addData(QByteArrayView("\x1f"));
        m_hash.addData(shortestDecimal(w.rawStart).toLatin1());
        m_hash.addData(QByteArrayView("\x1f"));
        m_hash.addData(shortestDecimal(w.rawEnd).toLatin1());
        m_hash.addData(QByteArrayView("\x1f"));
        if (machine) m_hash.addData(enumText(*machine).toLatin1());
        m_hash.addData(QByteArrayView("\x1e"));
    }
    QString text() const { return QString::fromLatin1(m_hash.result().left(8).toHex()); }

private:
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
};

// The fingerprint of the words at clip indices from..<to of `clip`, each
// with the reason `machine` gives it; nothing when one of them is missing.
template <typename Machine>
std::optional<QString> fingerprintAt(const AddressIndex& index, const QString& clip, qint64 from, qint64 to,
                                     const Machine& machine)
{
    if (from < 0 || to <= from || to > index.clipEnd.value(clip, 0)) return std::nullopt;
    Fingerprint fingerprint;
    for (qint64 i = from; i < to; ++i) {
        const TranscriptWord* w = index.words.value({clip, i});
        if (!w) return std::nullopt;
        fingerprint.add(*w, machine(*w));
    }
    return fingerprint.text();
}

// The reason a transcript as built gives its words: the machine's.
std::optional<CutReason> asBuilt(const TranscriptWord& w) { return w.cutReason; }

struct Group {
    std::optional<CutReason> reason;
    QSet<QUuid> ids;
};

// Gathers the words of the spans into one group per distinct reason, in order
// of first appearance; adds a note for each span naming missing words. With
// `unfingerprinted`, a span without a fingerprint goes there whole instead of
// its missing words into `missingSpans`; `lacking` counts such spans that
// name missing words.
std::vector<Group> resolve(const std::vector<ReviewEdits::Span>& spans, const AddressIndex& index, QStringList& notes,
                           std::vector<ReviewEdits::Span>* missingSpans,
                           std::vector<ReviewEdits::Span>* unfingerprinted, qsizetype& lacking)
{
    std::vector<Group> groups;
    for (const auto& span : spans) {
        // A reversed span names no word; it stays in the file as written,
        // as a span naming missing words does.
        if (span.wordEnd < span.wordStart) {
            if (missingSpans) missingSpans->push_back(span);
            notes.append(QStringLiteral("review_edits: %1[%2..<%3] is reversed — kept as stored")
                             .arg(span.clip, QString::number(span.wordStart), QString::number(span.wordEnd)));
            continue;
        }
        if (span.wordEnd == span.wordStart) continue;
        // Made on other words than this build lays at the span's indices:
        // applied here it would change those, and the next save would drop
        // it. It stays as stored, whole.
        if (span.fingerprint
            && fingerprintAt(index, span.clip, span.wordStart, span.wordEnd, asBuilt) != span.fingerprint) {
            if (missingSpans) missingSpans->push_back(span);
            notes.append(QStringLiteral("review_edits: %1[%2..<%3] was made on other words than this build has there — "
                                        "kept as stored")
                             .arg(span.clip, QString::number(span.wordStart), QString::number(span.wordEnd)));
            continue;
        }
        const bool whole = unfingerprinted && !span.fingerprint;
        if (whole) unfingerprinted->push_back(span);
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.reason == span.reason; });
        if (g == groups.end()) {
            groups.push_back({span.reason, {}});
            g = groups.end() - 1;
        }
        // A corrupt file may name indices far beyond the clip; only the
        // clip's own indices are looked up, the rest count as missing.
        const qint64 lo = std::max<qint64>(span.wordStart, 0);
        const qint64 hi = std::min(span.wordEnd, index.clipEnd.value(span.clip, 0));
        quint64 found = 0;
        // Runs of the span's missing words, for the caller to keep.
        qint64 missingFrom = span.wordStart;
        const auto keepMissing = [&](qint64 upTo) {
            if (missingSpans && !whole && upTo > missingFrom)
                missingSpans->push_back({span.clip, missingFrom, upTo, span.reason});
        };
        for (qint64 i = lo; i < hi; ++i) {
            const TranscriptWord* w = index.words.value({span.clip, i});
            if (!w) continue;
            keepMissing(i);
            missingFrom = i + 1;
            g->ids.insert(w->id);
            ++found;
        }
        keepMissing(span.wordEnd);
        // Unsigned arithmetic: the length of any forward span fits.
        const quint64 length = quint64(span.wordEnd) - quint64(span.wordStart);
        const quint64 missing = length - found;
        if (missing > 0) {
            if (whole) ++lacking;
            notes.append(QStringLiteral("review_edits: %1 word(s) of %2[%3..<%4] are not in this build — skipped")
                             .arg(QString::number(missing), span.clip, QString::number(span.wordStart),
                                  QString::number(span.wordEnd)));
        }
    }
    return groups;
}

// The shortest decimal text that reads back as the same value.
QString shortestText(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, r.ptr - buf);
}

QString fixed3(double v) { return QString::number(v, 'f', 3); }

bool overrideLess(const ReviewEdits::BoundaryOverride& a, const ReviewEdits::BoundaryOverride& b)
{
    if (const int c = QString::compare(a.clip, b.clip); c != 0) return c < 0;
    if (a.wordIndex != b.wordIndex) return a.wordIndex < b.wordIndex;
    return edgeLess(a.edge, b.edge);
}

} // namespace

bool ReviewEdits::isEmpty() const
{
    return cuts.empty() && restores.empty() && boundaryOverrides.empty() && (!clipOrder || clipOrder->empty())
           && (!wordlessCuts || wordlessCuts->empty());
}

ReviewEdits ReviewEdits::diff(const Transcript& transcript, const QHash<QUuid, CutReason>& baseline,
                              const std::vector<BoundaryOverride>& boundaryOverrides,
                              const std::optional<std::vector<QString>>& clipOrder,
                              const std::optional<std::vector<WordlessCut>>& wordlessCuts,
                              const std::optional<QString>& jobID)
{
    ReviewEdits out;
    out.schema = 1;
    out.jobID = jobID;
    for (const auto& w : transcript.words()) {
        if (w.clipIndex < 0) continue;
        const auto& r = w.cutReason;
        const auto machine = baseline.constFind(w.id);
        if (machine != baseline.constEnd()) {
            if (!r)
                appendMerged(out.restores, {w.clipID, w.clipIndex, w.clipIndex + 1, std::nullopt});
            else if (*r != machine.value())
                appendMerged(out.cuts, {w.clipID, w.clipIndex, w.clipIndex + 1, r});
        } else if (r) {
            appendMerged(out.cuts, {w.clipID, w.clipIndex, w.clipIndex + 1, r});
        }
    }
    out.boundaryOverrides = boundaryOverrides;
    std::stable_sort(out.boundaryOverrides.begin(), out.boundaryOverrides.end(), overrideLess);

    out.clipOrder = clipOrder;
    out.wordlessCuts = wordlessCuts;
    return out;
}

namespace {

// Of a span stored without a fingerprint, the runs of words the user left as
// loading left them, or that this build lacks, as stored: the span itself
// when that is all of it. The one-word entries of the difference that the
// words left so stand for go into `standsFor`.
void untouchedRuns(const ReviewEdits::Span& span, bool isCut, const AddressIndex& index,
                   const QHash<ReviewEdits::Span::Key, std::optional<CutReason>>& loadedReasons,
                   std::vector<ReviewEdits::Span>& runs, QSet<ReviewEdits::Span>& standsFor)
{
    const std::optional<CutReason> applied =
        isCut ? std::optional(span.reason.value_or(CutReason::manual)) : std::nullopt;
    const qint64 lo = std::max<qint64>(span.wordStart, 0);
    const qint64 hi = std::min(span.wordEnd, index.clipEnd.value(span.clip, 0));
    qint64 from = span.wordStart;
    const auto close = [&](qint64 upTo) {
        if (upTo > from) runs.push_back({span.clip, from, upTo, span.reason});
    };
    for (qint64 i = lo; i < hi; ++i) {
        const TranscriptWord* w = index.words.value({span.clip, i});
        if (!w) continue;
        const auto loaded = loadedReasons.constFind({span.clip, i});
        // A cut span stands for a word only where its reason is the one the
        // word took: written back beside the span that won it, a losing one
        // could win the next opening (overlaps come from hand-edited files).
        if (loaded != loadedReasons.constEnd() && loaded.value() == w->cutReason
            && (!isCut || loaded.value() == applied)) {
            standsFor.insert({span.clip, i, i + 1, applied});
            continue;
        }
        close(i);
        from = i + 1;
    }
    close(span.wordEnd);
}

// The spans of the list less the words of `taken`, merged again.
std::vector<ReviewEdits::Span> spansWithout(const std::vector<ReviewEdits::Span>& list,
                                            const QSet<ReviewEdits::Span>& taken)
{
    std::vector<ReviewEdits::Span> out;
    for (const auto& span : list)
        for (qint64 i = span.wordStart; i < span.wordEnd; ++i) {
            ReviewEdits::Span one{span.clip, i, i + 1, span.reason};
            if (!taken.contains(one)) appendMerged(out, std::move(one));
        }
    return out;
}

} // namespace

void ReviewEdits::fingerprint(const Transcript& transcript, const QHash<QUuid, CutReason>& baseline,
                              const Unfingerprinted& stored)
{
    const AddressIndex index(transcript);
    // The stored spans the user left alone take the place of the entries
    // the difference made of their words.
    std::vector<Span> storedCuts;
    std::vector<Span> storedRestores;
    QSet<Span> cutsTaken;
    QSet<Span> restoresTaken;
    for (const Span& span : stored.cuts) untouchedRuns(span, true, index, stored.loadedReasons, storedCuts, cutsTaken);
    for (const Span& span : stored.restores)
        untouchedRuns(span, false, index, stored.loadedReasons, storedRestores, restoresTaken);
    if (!cutsTaken.isEmpty()) cuts = spansWithout(cuts, cutsTaken);
    if (!restoresTaken.isEmpty()) restores = spansWithout(restores, restoresTaken);

    const auto machine = [&](const TranscriptWord& w) -> std::optional<CutReason> {
        const auto it = baseline.constFind(w.id);
        return it == baseline.constEnd() ? std::nullopt : std::optional(it.value());
    };
    for (auto* list : {&cuts, &restores})
        for (Span& span : *list)
            span.fingerprint = fingerprintAt(index, span.clip, span.wordStart, span.wordEnd, machine);
    for (BoundaryOverride& o : boundaryOverrides) {
        const auto& asStored = stored.boundaryOverrides;
        if (std::find(asStored.begin(), asStored.end(), o) != asStored.end()) continue;
        o.fingerprint = fingerprintAt(index, o.clip, o.wordIndex, o.wordIndex + 1, machine);
    }

    cuts.insert(cuts.begin(), storedCuts.begin(), storedCuts.end());
    restores.insert(restores.begin(), storedRestores.begin(), storedRestores.end());
}

QStringList ReviewEdits::apply(Transcript& transcript, ReviewEdits* missing, Unfingerprinted* unfingerprinted) const
{
    const AddressIndex index(transcript);
    QStringList notes;
    qsizetype lacking = 0;
    const auto restoreGroups = resolve(restores, index, notes, missing ? &missing->restores : nullptr,
                                       unfingerprinted ? &unfingerprinted->restores : nullptr, lacking);
    const auto cutGroups = resolve(cuts, index, notes, missing ? &missing->cuts : nullptr,
                                   unfingerprinted ? &unfingerprinted->cuts : nullptr, lacking);

    // A restore's reason means nothing: all its words are cleared at once.
    QSet<QUuid> restored;
    for (const auto& g : restoreGroups) restored.unite(g.ids);
    if (!restored.isEmpty()) transcript.setCutReason(std::nullopt, restored);

    for (const auto& g : cutGroups) {
        if (g.ids.isEmpty()) continue;
        transcript.setCutReason(g.reason.value_or(CutReason::manual), g.ids);
    }

    if (unfingerprinted) {
        unfingerprinted->lackingWords += lacking;
        for (const auto& o : boundaryOverrides)
            if (!o.fingerprint) unfingerprinted->boundaryOverrides.push_back(o);
        const AddressIndex applied(transcript);
        for (const auto* list : {&unfingerprinted->cuts, &unfingerprinted->restores})
            for (const Span& span : *list) {
                const qint64 hi = std::min(span.wordEnd, applied.clipEnd.value(span.clip, 0));
                for (qint64 i = std::max<qint64>(span.wordStart, 0); i < hi; ++i)
                    if (const TranscriptWord* w = applied.words.value({span.clip, i}))
                        unfingerprinted->loadedReasons.insert({span.clip, i}, w->cutReason);
            }
    }
    return notes;
}

namespace {

// The overrides of one clip by word index, then edge (in before out); equal
// keys keep their stored order.
std::vector<ReviewEdits::BoundaryOverride> overridesOf(const std::vector<ReviewEdits::BoundaryOverride>& overrides,
                                                       const QString& clip)
{
    std::vector<ReviewEdits::BoundaryOverride> mine;
    for (const auto& o : overrides)
        if (o.clip == clip) mine.push_back(o);
    std::stable_sort(mine.begin(), mine.end(), [](const auto& a, const auto& b) {
        if (a.wordIndex != b.wordIndex) return a.wordIndex < b.wordIndex;
        return edgeLess(a.edge, b.edge);
    });
    return mine;
}

// Adds the note of a dropped override.
void noteDrop(ReviewEdits::BoundaryApplication& result, const ReviewEdits::BoundaryOverride& o, const QString& why)
{
    result.notes.append(QStringLiteral("review_edits: boundary %1[%2].%3 dropped — %4")
                            .arg(o.clip, QString::number(o.wordIndex), enumText(o.edge), why));
}

QString outsideRange(double seconds, const ClosedRange& range)
{
    return QStringLiteral("%1 is outside [%2, %3]").arg(fixed3(seconds), fixed3(range.lower), fixed3(range.upper));
}

// The checks that come before any range: one record per edge, a word at the
// index, a time. Drops with a note and returns false when one fails.
bool passesRecordChecks(ReviewEdits::BoundaryApplication& result, QSet<ReviewEdits::BoundaryOverride::Key>& seen,
                        const ReviewEdits::BoundaryOverride& o, qsizetype wordCount)
{
    // Counted even when this record is dropped below, so a second record of
    // the same edge is always a duplicate.
    const auto key = o.key();
    if (seen.contains(key)) {
        noteDrop(result, o, QStringLiteral("duplicate record"));
        return false;
    }
    seen.insert(key);
    if (o.wordIndex < 0 || o.wordIndex >= wordCount) {
        noteDrop(result, o, QStringLiteral("no word at that index in this build"));
        return false;
    }
    if (!std::isfinite(o.seconds) || o.seconds < 0) {
        noteDrop(result, o, shortestText(o.seconds) + QStringLiteral(" is not a time"));
        return false;
    }
    return true;
}

void moveEdge(ReviewEdits::BoundaryApplication& result, TranscriptWord& w, const ReviewEdits::BoundaryOverride& o,
              double timelineStart)
{
    if (!result.pristineBounds.contains(w.id))
        result.pristineBounds.insert(w.id, WordBounds{w.start, w.end, w.localStart, w.localEnd});
    if (o.edge == Edge::in) {
        w.localStart = o.seconds;
        w.start = timelineStart + o.seconds;
    } else {
        w.localEnd = o.seconds;
        w.end = timelineStart + o.seconds;
    }
    result.applied.push_back(o);
}

// Whether the word at `index` of a clip's words as built is the one a
// fingerprint names.
bool madeOn(const QString& fingerprint, const QList<TranscriptWord>& words, qint64 index)
{
    if (index < 0 || index >= words.size()) return false;
    Fingerprint actual;
    actual.add(words[index], words[index].cutReason);
    return actual.text() == fingerprint;
}

// Whether a word from `start` to `end` keeps its shortest length, as either
// order of moving its two edges would have found it. The slack admits a
// word that putting one edge back left a rounding error short.
bool keepsShortestLength(double start, double end)
{
    return start <= end - CutBoundary::minimumWordLength || end >= start + CutBoundary::minimumWordLength
           || end - start >= CutBoundary::minimumWordLength - 1e-9;
}

} // namespace

ReviewEdits::BoundaryApplication ReviewEdits::applyBoundaryOverrides(const std::vector<BoundaryOverride>& overrides,
                                                                     QList<TranscriptWord>& words, const QString& clip,
                                                                     double timelineStart, bool puttingBack)
{
    BoundaryApplication result;
    QSet<BoundaryOverride::Key> seen;
    for (const auto& o : overridesOf(overrides, clip)) {
        if (!passesRecordChecks(result, seen, o, words.size())) continue;
        if (puttingBack) {
            const TranscriptWord& w = words[o.wordIndex];
            const bool in = o.edge == BoundaryOverride::Edge::in;
            if (!std::isfinite(o.seconds) || o.seconds < 0
                || !keepsShortestLength(in ? o.seconds : w.localStart, in ? w.localEnd : o.seconds)) {
                noteDrop(result, o, QStringLiteral("the word would be shorter than its shortest length"));
                continue;
            }
            moveEdge(result, words[o.wordIndex], o, timelineStart);
            continue;
        }
        const auto range = CutBoundary::legalRange(
            o.edge, o.wordIndex, std::span<const TranscriptWord>(words.constData(), words.size()), std::nullopt);
        if (!range) {
            noteDrop(result, o, QStringLiteral("the word is too short to have two edges"));
            continue;
        }
        if (o.seconds < range->lower || o.seconds > range->upper) {
            noteDrop(result, o, outsideRange(o.seconds, *range));
            continue;
        }
        moveEdge(result, words[o.wordIndex], o, timelineStart);
    }
    return result;
}

ReviewEdits::BoundaryApplication ReviewEdits::restoreBoundaryOverrides(const std::vector<BoundaryOverride>& overrides,
                                                                       QList<TranscriptWord>& words,
                                                                       const QString& clip, double timelineStart,
                                                                       std::optional<double> clipDurationS,
                                                                       const QHash<qint64, ClosedEdges>& closing)
{
    BoundaryApplication result;
    QSet<BoundaryOverride::Key> seen;
    // The valid records of each word, both edges together.
    std::map<qint64, std::pair<std::optional<BoundaryOverride>, std::optional<BoundaryOverride>>> perWord;
    for (const auto& o : overridesOf(overrides, clip)) {
        // Made on another word than this build lays at its index: it stays
        // as stored, and a record of the word there is no duplicate of it.
        if (o.fingerprint && !madeOn(*o.fingerprint, words, o.wordIndex)) {
            result.notes.append(
                QStringLiteral("review_edits: boundary %1[%2].%3 kept as stored — made on another word than this "
                               "build has there")
                    .arg(o.clip, QString::number(o.wordIndex), enumText(o.edge)));
            continue;
        }
        if (!passesRecordChecks(result, seen, o, words.size())) continue;
        auto& pair = perWord[o.wordIndex];
        (o.edge == Edge::in ? pair.first : pair.second) = o;
    }

    // The latest an end may reach: past every word after it, to the clip's end.
    std::vector<double> reach(size_t(words.size()) + 1, clipDurationS.value_or(std::numeric_limits<double>::max()));
    for (qsizetype i = words.size() - 1; i >= 0; --i)
        reach[size_t(i)] = std::max({reach[size_t(i) + 1], words[i].localStart, words[i].localEnd});

    for (const auto& [index, pair] : perWord) {
        TranscriptWord& w = words[index];
        const auto& [in, out] = pair;
        const double latest = reach[size_t(index)];
        const ClosedEdges closed = closing.value(index);
        // The word from `start` to `end` keeps its length as it is now or as
        // the cuts beside it will leave it.
        const auto fits = [&](double start, double end) {
            return keepsShortestLength(start, end)
                   || keepsShortestLength(closed.start.value_or(start), closed.end.value_or(end));
        };
        if (out && out->seconds > latest) {
            noteDrop(result, *out, outsideRange(out->seconds, {w.localStart + CutBoundary::minimumWordLength, latest}));
            if (in) {
                if (fits(in->seconds, w.localEnd))
                    moveEdge(result, w, *in, timelineStart);
                else
                    result.yielding.push_back(*in);
            }
            continue;
        }
        const double start = in ? in->seconds : w.localStart;
        const double end = out ? out->seconds : w.localEnd;
        if (fits(start, end)) {
            if (in) moveEdge(result, w, *in, timelineStart);
            if (out) moveEdge(result, w, *out, timelineStart);
            continue;
        }
        // The two do not fit together: the in edge first, as a single move
        // would be checked, then the out edge against it.
        // A move that does not fit is still the user's: it stays in force
        // and yields, as it did in the review that saved it, and stands again
        // once what kept it from standing goes.
        if (in) {
            if (fits(in->seconds, w.localEnd))
                moveEdge(result, w, *in, timelineStart);
            else
                result.yielding.push_back(*in);
        }
        if (out) {
            if (fits(w.localStart, out->seconds))
                moveEdge(result, w, *out, timelineStart);
            else
                result.yielding.push_back(*out);
        }
    }
    return result;
}

void ReviewEdits::keep(const ReviewEdits& unapplied)
{
    // Words missing from this build cannot be in the difference; their spans
    // go after it.
    cuts.insert(cuts.end(), unapplied.cuts.begin(), unapplied.cuts.end());
    restores.insert(restores.end(), unapplied.restores.begin(), unapplied.restores.end());

    // An edge the user has set since wins over the stored record of the
    // same word; a record made on another word than the one at its address
    // now is kept beside it, as it is beside an edge kept as stored without
    // a fingerprint, which may lie on any word.
    bool added = false;
    for (const auto& o : unapplied.boundaryOverrides) {
        const bool taken =
            std::any_of(boundaryOverrides.begin(), boundaryOverrides.end(), [&](const BoundaryOverride& x) {
                return x.key() == o.key() && (!o.fingerprint || x.fingerprint == o.fingerprint);
            });
        if (taken) continue;
        boundaryOverrides.push_back(o);
        added = true;
    }
    if (added) std::stable_sort(boundaryOverrides.begin(), boundaryOverrides.end(), overrideLess);

    // So does a cut between words made since in the same stretch of sound.
    if (unapplied.wordlessCuts) {
        std::vector<WordlessCut> all = wordlessCuts.value_or(std::vector<WordlessCut>{});
        const std::vector<WordlessCut> current = all;
        for (const auto& c : *unapplied.wordlessCuts) {
            const bool overlaps = std::any_of(current.begin(), current.end(), [&](const WordlessCut& x) {
                return x.clip == c.clip && x.startS < c.endS && c.startS < x.endS;
            });
            if (!overlaps) all.push_back(c);
        }
        std::stable_sort(all.begin(), all.end(), [](const WordlessCut& a, const WordlessCut& b) {
            if (a.clip != b.clip) return a.clip < b.clip;
            return a.startS < b.startS;
        });
        if (!all.empty()) wordlessCuts = std::move(all);
    }
}

const json::Encoder& ReviewEdits::encoder() { return json::documentEncoder; }
const json::Decoder& ReviewEdits::decoder() { return json::documentDecoder; }

void ReviewEditsStore::save(const ReviewEdits& edits) const
{
    if (!url) return;
    const QString path = url->toLocalFile();
    if (path.isEmpty()) {
        qCWarning(lcReview) << "not a file location:" << url->toString();
        return;
    }
    if (edits.isEmpty()) {
        // Nothing differs from the machine cut: no file at all. A missing
        // file is the usual case here and not worth a line.
        QFile file(path);
        if (file.exists() && !file.remove()) qCWarning(lcReview) << "could not delete" << path << file.errorString();
        return;
    }
    QByteArray bytes;
    try {
        bytes = ReviewEdits::encoder().encode(edits);
    } catch (const Error& e) {
        qCWarning(lcReview) << "could not encode the review edits:" << e.detail();
        return;
    }
    // The project's folder exists while its review is open; one removed on
    // disk meanwhile is not made again holding only the edits.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) throw ProjectWorkspace::FolderGone(folder);
    writeAtomically(path, bytes);
}

} // namespace kavri
