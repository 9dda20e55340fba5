#include "review/clip_reorder.h"

#include <QSet>

#include <algorithm>

namespace kavri::ClipReorder {

namespace {

// The clip of a paragraph, or nothing for one without words or clip id.
const QString* clipOf(const TranscriptParagraph& p)
{
    if (p.words.isEmpty() || p.words.front().clipID.isEmpty()) return nullptr;
    return &p.words.front().clipID;
}

} // namespace

std::vector<QString> order(const Transcript& transcript)
{
    std::vector<QString> out;
    QSet<QString> seen;
    for (const auto& p : transcript.paragraphs()) {
        const QString* clip = clipOf(p);
        if (!clip || seen.contains(*clip)) continue;
        seen.insert(*clip);
        out.push_back(*clip);
    }
    return out;
}

QHash<QString, QUuid> sourceIDs(const Transcript& transcript)
{
    QHash<QString, QUuid> out;
    for (const auto& p : transcript.paragraphs())
        if (const QString* clip = clipOf(p)) out.insert(*clip, p.words.front().sourceID);
    return out;
}

std::vector<QString> normalized(const std::vector<QString>& requested, const std::vector<QString>& current)
{
    const QSet<QString> known(current.begin(), current.end());
    std::vector<QString> out;
    QSet<QString> kept;
    for (const auto& id : requested) {
        if (!known.contains(id) || kept.contains(id)) continue;
        kept.insert(id);
        out.push_back(id);
    }
    for (const auto& id : current)
        if (!kept.contains(id)) out.push_back(id);
    return out;
}

std::optional<Result> apply(const std::vector<QString>& requested, const Transcript& transcript,
                            const ReviewMedia& media)
{
    const auto current = order(transcript);
    const auto target = normalized(requested, current);
    if (target == current) return std::nullopt;

    // Paragraphs per clip in transcript order, and each clip's old start.
    QHash<QString, QList<TranscriptParagraph>> paragraphsOf;
    QHash<QString, double> origin;
    for (const auto& p : transcript.paragraphs()) {
        const QString* clip = clipOf(p);
        if (!clip) return std::nullopt;
        if (!origin.contains(*clip)) origin.insert(*clip, p.words.front().start - p.words.front().localStart);
        paragraphsOf[*clip].append(p);
    }

    // A clip's length reaches to the next clip's start, so a gap after a clip
    // travels with it; the last clip takes its media duration.
    QHash<QString, double> length;
    for (std::size_t i = 0; i < current.size(); ++i) {
        const QString& clip = current[i];
        if (!origin.contains(clip)) return std::nullopt;
        if (i + 1 < current.size()) {
            length.insert(clip, std::max(0.0, origin.value(current[i + 1]) - origin.value(clip)));
            continue;
        }
        const auto m = std::find_if(media.clips.begin(), media.clips.end(),
                                    [&](const ReviewMedia::Clip& c) { return c.clipID == clip; });
        if (m != media.clips.end()) {
            length.insert(clip, m->durationS);
        } else {
            double end = 0;
            for (const auto& w : transcript.words())
                if (w.clipID == clip) end = std::max(end, w.localEnd);
            length.insert(clip, end);
        }
    }

    QHash<QString, double> newStart;
    double t = 0;
    for (const auto& clip : target) {
        newStart.insert(clip, t);
        t += length.value(clip, 0);
    }

    Result result;
    for (const auto& clip : current) result.shifts.insert(clip, newStart.value(clip) - origin.value(clip));

    QList<TranscriptParagraph> paragraphs;
    paragraphs.reserve(transcript.paragraphs().size());
    for (const auto& clip : target) {
        // The clip's start plus the clip times, as the words are laid out
        // anywhere else: no rounding of a shift builds up over reorders.
        const double start = newStart.value(clip);
        for (auto p : paragraphsOf.value(clip)) {
            for (auto& w : p.words) {
                w.start = start + w.localStart;
                w.end = start + w.localEnd;
            }
            paragraphs.append(std::move(p));
        }
    }

    // The clips' sources in the new order, then every other source (the
    // external recording) as it was. A source shared by clips is listed once.
    const auto sources = sourceIDs(transcript);
    QList<SourceFile> orderedSources;
    QSet<QUuid> placed;
    for (const auto& clip : target) {
        const auto id = sources.constFind(clip);
        if (id == sources.constEnd() || placed.contains(id.value())) continue;
        const auto s = std::find_if(transcript.sources().begin(), transcript.sources().end(),
                                    [&](const SourceFile& f) { return f.id == id.value(); });
        if (s == transcript.sources().end()) continue;
        placed.insert(id.value());
        orderedSources.append(*s);
    }
    QSet<QUuid> named;
    for (const auto& clip : target)
        if (const auto id = sources.constFind(clip); id != sources.constEnd()) named.insert(id.value());
    for (const auto& s : transcript.sources())
        if (!named.contains(s.id)) orderedSources.append(s);

    result.media = media;
    result.media.clips.clear();
    for (const auto& clip : target) {
        const auto m = std::find_if(media.clips.begin(), media.clips.end(),
                                    [&](const ReviewMedia::Clip& c) { return c.clipID == clip; });
        if (m == media.clips.end()) continue;
        auto moved = *m;
        moved.timelineStartS = newStart.value(clip);
        result.media.clips.append(moved);
    }
    if (result.media.clips.size() != media.clips.size()) return std::nullopt;

    result.transcript = Transcript(std::move(orderedSources), std::move(paragraphs));
    return result;
}

} // namespace kavri::ClipReorder
