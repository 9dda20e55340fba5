#include "review/review_edits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

namespace kavri {

namespace {

Q_LOGGING_CATEGORY(lcReviewEdits, "kavri.review_edits")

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
    QHash<ReviewEdits::Span::Key, QUuid> ids;
    QHash<QString, qint64> clipEnd; // one past the highest clip index of each clip

    explicit AddressIndex(const Transcript& transcript)
    {
        const auto& words = transcript.words();
        ids.reserve(words.size());
        for (const auto& w : words) {
            if (w.clipIndex < 0) continue;
            ids.insert({w.clipId, w.clipIndex}, w.id); // the later word wins a shared address
            auto& end = clipEnd[w.clipId];
            end = std::max(end, w.clipIndex + 1);
        }
    }
};

struct Group {
    std::optional<CutReason> reason;
    QSet<QUuid> ids;
};

// Gathers the words of the spans into one group per distinct reason, in order
// of first appearance; adds a note for each span naming missing words.
std::vector<Group> resolve(const std::vector<ReviewEdits::Span>& spans, const AddressIndex& index, QStringList& notes)
{
    std::vector<Group> groups;
    for (const auto& span : spans) {
        // A reversed span names no word.
        if (span.wordEnd <= span.wordStart) continue;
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
        for (qint64 i = lo; i < hi; ++i) {
            const auto it = index.ids.constFind({span.clip, i});
            if (it == index.ids.constEnd()) continue;
            g->ids.insert(it.value());
            ++found;
        }
        // Unsigned arithmetic: the length of any forward span fits.
        const quint64 length = quint64(span.wordEnd) - quint64(span.wordStart);
        const quint64 missing = length - found;
        if (missing > 0) {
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
    return cuts.empty() && restores.empty() && boundaryOverrides.empty() && (!clipOrder || clipOrder->empty()) &&
           (!wordlessCuts || wordlessCuts->empty());
}

ReviewEdits ReviewEdits::diff(const Transcript& transcript, const QHash<QUuid, CutReason>& baseline,
                              const std::vector<BoundaryOverride>& boundaryOverrides,
                              const std::optional<std::vector<QString>>& clipOrder,
                              const std::optional<std::vector<WordlessCut>>& wordlessCuts,
                              const std::optional<QString>& jobId)
{
    ReviewEdits out;
    out.schema = 1;
    out.jobId = jobId;
    for (const auto& w : transcript.words()) {
        if (w.clipIndex < 0) continue;
        const auto& r = w.cutReason;
        const auto machine = baseline.constFind(w.id);
        if (machine != baseline.constEnd()) {
            if (!r)
                appendMerged(out.restores, {w.clipId, w.clipIndex, w.clipIndex + 1, std::nullopt});
            else if (*r != machine.value())
                appendMerged(out.cuts, {w.clipId, w.clipIndex, w.clipIndex + 1, r});
        } else if (r) {
            appendMerged(out.cuts, {w.clipId, w.clipIndex, w.clipIndex + 1, r});
        }
    }
    out.boundaryOverrides = boundaryOverrides;
    std::stable_sort(out.boundaryOverrides.begin(), out.boundaryOverrides.end(), overrideLess);
    out.clipOrder = clipOrder;
    out.wordlessCuts = wordlessCuts;
    return out;
}

QStringList ReviewEdits::apply(Transcript& transcript) const
{
    const AddressIndex index(transcript);
    QStringList notes;
    const auto restoreGroups = resolve(restores, index, notes);
    const auto cutGroups = resolve(cuts, index, notes);

    // A restore's reason means nothing: all its words are cleared at once.
    QSet<QUuid> restored;
    for (const auto& g : restoreGroups) restored.unite(g.ids);
    if (!restored.isEmpty()) transcript.setCutReason(std::nullopt, restored);

    for (const auto& g : cutGroups) {
        if (g.ids.isEmpty()) continue;
        transcript.setCutReason(g.reason.value_or(CutReason::manual), g.ids);
    }
    return notes;
}

ReviewEdits::BoundaryApplication ReviewEdits::applyBoundaryOverrides(const std::vector<BoundaryOverride>& overrides,
                                                                     QList<TranscriptWord>& words, const QString& clip,
                                                                     double timelineStart)
{
    BoundaryApplication result;
    std::vector<BoundaryOverride> mine;
    for (const auto& o : overrides)
        if (o.clip == clip) mine.push_back(o);
    if (mine.empty()) return result;
    std::stable_sort(mine.begin(), mine.end(), [](const BoundaryOverride& a, const BoundaryOverride& b) {
        if (a.wordIndex != b.wordIndex) return a.wordIndex < b.wordIndex;
        return edgeLess(a.edge, b.edge);
    });

    QSet<BoundaryOverride::Key> seen;
    for (const auto& o : mine) {
        const auto drop = [&](const QString& why) {
            result.notes.append(QStringLiteral("review_edits: boundary %1[%2].%3 dropped — %4")
                                    .arg(clip, QString::number(o.wordIndex), enumText(o.edge), why));
        };
        // Counted even when this record is dropped below, so a second record
        // of the same edge is always a duplicate.
        const auto key = o.key();
        if (seen.contains(key)) {
            drop(QStringLiteral("duplicate record"));
            continue;
        }
        seen.insert(key);
        if (o.wordIndex < 0 || o.wordIndex >= words.size()) {
            drop(QStringLiteral("no word at that index in this build"));
            continue;
        }
        if (!std::isfinite(o.seconds) || o.seconds < 0) {
            drop(shortestText(o.seconds) + QStringLiteral(" is not a time"));
            continue;
        }
        const auto range = CutBoundary::legalRange(o.edge, o.wordIndex,
                                                   std::span<const TranscriptWord>(words.constData(), words.size()),
                                                   std::nullopt);
        if (!range) {
            drop(QStringLiteral("the word is too short to have two edges"));
            continue;
        }
        if (o.seconds < range->lower || o.seconds > range->upper) {
            drop(QStringLiteral("%1 is outside [%2, %3]")
                     .arg(fixed3(o.seconds), fixed3(range->lower), fixed3(range->upper)));
            continue;
        }
        auto& w = words[o.wordIndex];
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
    return result;
}

const json::Encoder& ReviewEdits::encoder() { return json::documentEncoder; }
const json::Decoder& ReviewEdits::decoder() { return json::documentDecoder; }

void ReviewEditsStore::save(const ReviewEdits& edits) const
{
    if (!url) return;
    const QString path = url->toLocalFile();
    if (path.isEmpty()) {
        qCWarning(lcReviewEdits) << "not a file location:" << url->toString();
        return;
    }
    if (edits.isEmpty()) {
        // Nothing differs from the machine cut: no file at all. A missing
        // file is the usual case here and not worth a line.
        QFile file(path);
        if (file.exists() && !file.remove())
            qCWarning(lcReviewEdits) << "could not delete" << path << file.errorString();
        return;
    }
    QByteArray bytes;
    try {
        bytes = ReviewEdits::encoder().encode(edits);
    } catch (const Error& e) {
        qCWarning(lcReviewEdits) << "could not encode the review edits:" << e.message();
        return;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) qCWarning(lcReviewEdits) << "could not create" << folder;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        qCWarning(lcReviewEdits) << "could not write" << path << file.errorString();
}

} // namespace kavri
