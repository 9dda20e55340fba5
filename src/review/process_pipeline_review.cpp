#include "review/process_pipeline.h"

#include "model/clip_order_document.h"
#include "model/cuts_document.h"
#include "model/decimal_text.h"
#include "model/seams_document.h"
#include "model/takes_document.h"
#include "model/transcript_document.h"
#include "review/cutlist.h"
#include "review/paragraph_slicing.h"
#include "review/process_pipeline_internal.h"

#include "media/background_work.h"
#include "model/logging.h"

#include <QUrl>

#include <algorithm>
#include <cmath>
#include <map>
#include <span>

namespace kavri {

using pipeline_detail::readDocument;

namespace {

// Used when the folder has no cleanup document.
constexpr double kDefaultSeamS = 0.150;

TranscriptWord wordFromEntry(const Cutlist::Entry& entry, qint64 clipIndex, double t, const QUuid& sourceID,
                             const QString& clipID)
{
    TranscriptWord w;
    w.id = QUuid::createUuid();
    w.text = entry.text;
    w.start = t + entry.start;
    w.end = t + entry.end;
    w.localStart = entry.start;
    w.localEnd = entry.end;
    w.rawStart = entry.rawStart;
    w.rawEnd = entry.rawEnd;
    w.sourceID = sourceID;
    w.clipID = clipID;
    w.clipIndex = clipIndex;
    w.wordIndex = entry.wordIndex;
    w.cutReason = entry.reason;
    w.isPauseToken = !entry.isHiddenTrim
                     && (entry.isPause || (!entry.wordIndex && Cutlist::Entry::silenceGlyphs().contains(entry.text)));
    w.isKeptTic = entry.isKeptTic;
    w.isHiddenTrim = entry.isHiddenTrim;
    w.isUserCut = false;
    return w;
}

// The stored cuts between words of one clip, put back as tokens where they
// still lie in the transcribed silence between two entries.
void reinsertWordlessCuts(const std::vector<WordlessCut>& stored, const QString& clipID, const QUuid& sourceID,
                          double t, QList<TranscriptWord>& words, QList<WordlessCuts::Insertion>& insertions,
                          QStringList& notes)
{
    std::vector<WordlessCut> candidates;
    for (const WordlessCut& c : stored)
        if (c.clip == clipID) candidates.push_back(c);
    // NaN sorts last, so the order stays strict for whatever the file holds.
    std::stable_sort(candidates.begin(), candidates.end(), [](const WordlessCut& a, const WordlessCut& b) {
        if (std::isnan(a.startS)) return false;
        if (std::isnan(b.startS)) return true;
        return a.startS < b.startS;
    });

    for (const WordlessCut& cut : candidates) {
        const QUuid tokenID = QUuid::createUuid();
        // The neighbours' reasons are not asked: the live review keeps a cut
        // beside a word cut after it, so the stored edits may hold one.
        if (auto closed = WordlessCuts::insert(cut, tokenID, words, t, sourceID)) {
            insertions.append(WordlessCuts::Insertion{tokenID, cut, std::move(*closed)});
            continue;
        }
        notes.append(QStringLiteral("review_edits: wordless cut ") + clipID + QLatin1Char('[')
                     + shortestDecimal(cut.startS) + QStringLiteral("\u2026") + shortestDecimal(cut.endS)
                     + QStringLiteral("] no longer sits in a gap \u2014 skipped"));
    }
}

// The length of a footage clip the user kept for the timeline, when it has
// one to show.
std::optional<double> wordlessDuration(const std::optional<C0Probe::Clip>& clip)
{
    if (!clip || clip->role != ProjectFileRole::aRoll || clip->state == ProjectFileState::failed || !clip->media)
        return std::nullopt;
    const double d = clip->media->durationS;
    if (!(d > 0) || !std::isfinite(d)) return std::nullopt;
    return d;
}

// A kept pause over the whole of a clip without words.
TranscriptWord wholeClipToken(double duration, double t, const QUuid& sourceID, const QString& clipID)
{
    TranscriptWord w;
    w.id = QUuid::createUuid();
    w.text = QStringLiteral("\u2026");
    w.start = t;
    w.end = t + duration;
    w.localStart = w.rawStart = 0;
    w.localEnd = w.rawEnd = duration;
    w.sourceID = sourceID;
    w.clipID = clipID;
    w.clipIndex = 0;
    w.isPauseToken = true;
    return w;
}

// Where the tokens in a clip's words close the words beside them, by clip
// index.
QHash<qint64, ReviewEdits::ClosedEdges> closedEdges(const QList<TranscriptWord>& words)
{
    QHash<qint64, ReviewEdits::ClosedEdges> out;
    for (qsizetype i = 1; i + 1 < words.size(); ++i) {
        if (!words[i].isUserCut) continue;
        if (words[i - 1].clipIndex >= 0) out[words[i - 1].clipIndex].end = words[i].localStart;
        if (words[i + 1].clipIndex >= 0) out[words[i + 1].clipIndex].start = words[i].localEnd;
    }
    return out;
}

// What of `stored` is not in `used`, each element counted as often as it
// occurs.
template <typename T>
std::vector<T> leftOver(const std::vector<T>& stored, std::vector<T> used)
{
    std::vector<T> out;
    for (const T& x : stored) {
        const auto it = std::find(used.begin(), used.end(), x);
        if (it != used.end())
            used.erase(it);
        else
            out.push_back(x);
    }
    return out;
}

} // namespace

std::optional<ProcessPipeline::ReviewBundle> ProcessPipeline::reviewBundle(const QUuid& projectID) const
{
    const auto file = [&](const char* name) { return workspace.artifactPath(QString::fromLatin1(name), projectID); };

    const auto probe = readDocument<C0Probe>(file("c0_probe.json"), C0Probe::decoder);
    if (!probe) return std::nullopt;
    const auto transcriptDoc = readDocument<C1Transcript>(file("c1_transcript.json"), C1Transcript::decoder);
    if (!transcriptDoc || probe->schemaVersion != C0Probe::currentSchemaVersion) return std::nullopt;
    const auto sync = readDocument<C05Sync>(file("c05_sync.json"), C05Sync::decoder);
    const auto orderDoc = readDocument<ClipOrder>(file("c15_order.json"), ClipOrder::decoder);
    auto takes = readDocument<C2Takes>(file("c2_takes.json"), C2Takes::decoder);
    if (takes && takes->schemaVersion != C2Takes::supportedSchemaVersion) takes.reset();
    const auto cleanup = readDocument<C3Cuts>(file("c3_cuts.json"), C3Cuts::decoder);

    QStringList order;
    if (orderDoc) {
        for (const QString& id : orderDoc->timelineOrder) order.append(id);
    } else if (sync) {
        order = sync->shootingOrder();
    } else {
        for (const auto& c : transcriptDoc->clips) order.append(c.clipID);
    }
    // A clip named twice would be built twice: two sources, and two sets of
    // words with the same addresses for the stored edits. Its first place
    // counts.
    order.removeDuplicates();

    const double seamS = cleanup ? cleanup->params.seamTightnessMs / 1000.0 : kDefaultSeamS;

    std::optional<QString> unusableEditsSuffix;
    ReviewEdits edits = loadReviewEdits(projectID, &unusableEditsSuffix).value_or(ReviewEdits{});

    auto seams = readDocument<C3Seams>(file("c3_seams.json"), C3Seams::decoder);
    if (seams && seams->schemaVersion != C3Seams::supportedSchemaVersion) seams.reset();

    ReviewBundle bundle;
    QList<SourceFile> sources;
    QList<TranscriptParagraph> paragraphs;
    std::map<QString, qint64> languageWords;
    std::vector<ReviewEdits::BoundaryOverride> inForce;
    QStringList planNotes;
    double t = 0.0;

    if (const auto plan = readDocument<C1Plan>(file("c1_plan.json"), C1Plan::decoder)) {
        // Counted from the same clip a lookup by id finds, the one the
        // words below come from.
        bundle.sections = PlanSections::resolve(*plan, transcriptDoc->wordCounts(), planNotes);
    }

    const std::vector<WordlessCut> noWordlessCuts;
    const std::vector<WordlessCut>& storedWordless = edits.wordlessCuts ? *edits.wordlessCuts : noWordlessCuts;

    // Lays the clip's media on the timeline after the clips before it.
    const auto lay = [&](const QString& clipID, const QUuid& sourceID, const QUrl& url, double duration) {
        std::optional<double> offset;
        if (sync) {
            const auto syncClip = sync->clip(clipID);
            if (syncClip && syncClip->isSynced) offset = syncClip->offsetS;
        }
        bundle.media.clips.append(ReviewMedia::Clip{sourceID, clipID, url, duration, t, offset});
    };

    for (const QString& clipID : std::as_const(order)) {
        const C1Transcript::Clip* clip = transcriptDoc->clip(clipID);
        const auto probeClip = probe->clip(clipID);
        if (!clip || clip->words.empty()) {
            // The user kept this clip knowing it has no words to cut by (no
            // sound, or too short): it plays whole, as one kept pause.
            const std::optional<double> duration = wordlessDuration(probeClip);
            if (!duration) continue;
            const QUrl url = QUrl::fromLocalFile(probeClip->path);
            const SourceFile source{QUuid::createUuid(), clip ? clip->filename : probeClip->filename,
                                    qint64(sources.size()), url, SourceKind::video};
            sources.append(source);
            paragraphs.append(
                TranscriptParagraph{QUuid::createUuid(), source.id, {wholeClipToken(*duration, t, source.id, clipID)}});
            lay(clipID, source.id, url, *duration);
            t += *duration;
            continue;
        }

        if (clip->language && !clip->language->isEmpty()) languageWords[*clip->language] += qint64(clip->words.size());

        std::optional<QUrl> url;
        if (probeClip) url = QUrl::fromLocalFile(probeClip->path);

        const SourceFile source{QUuid::createUuid(), clip->filename, qint64(sources.size()), url, SourceKind::video};
        sources.append(source);

        std::vector<WordIndexRange> retakes;
        // Two transcribed clips under one id (the same footage under two
        // names): the retake cuts of that id may count the other one's
        // words, and would strike these.
        const bool sharedID = std::count_if(transcriptDoc->clips.begin(), transcriptDoc->clips.end(),
                                            [&](const C1Transcript::Clip& c) { return c.clipID == clipID; })
                              > 1;
        if (takes && sharedID && !takes->cutsFor(clipID).empty())
            planNotes.append(QStringLiteral("c2_takes: clip ") + clipID
                             + QStringLiteral(" is transcribed more than once — its retake cuts are not applied"));
        if (takes && !sharedID)
            for (const auto& cut : takes->cutsFor(clipID))
                retakes.push_back(WordIndexRange{cut.wordStart, cut.wordEnd});

        const std::optional<C3Cuts::Clip> cleanupClip = cleanup ? cleanup->clip(clipID) : std::nullopt;
        const std::optional<C3Seams::Clip> seamClip = seams ? seams->clip(clipID) : std::nullopt;
        const QList<Cutlist::Entry> entries = Cutlist::entries(*clip, retakes, {}, cleanupClip, seamS, seamClip);

        QList<TranscriptWord> words;
        words.reserve(entries.size() + 4);
        for (qsizetype k = 0; k < entries.size(); ++k) words.append(wordFromEntry(entries[k], k, t, source.id, clipID));

        const double duration = probeClip && probeClip->media ? probeClip->media->durationS : clip->words.back().end;

        // Overrides first: their word indexes count the entries only, the
        // numbering the tokens inserted below would shift. The clip's length
        // bounds them only where the review knows it, as it does live.
        if (!edits.boundaryOverrides.empty()) {
            // Where the cuts between words will close words: their fit does
            // not depend on the overrides, so a trial run tells.
            QHash<qint64, ReviewEdits::ClosedEdges> closing;
            if (std::any_of(storedWordless.begin(), storedWordless.end(),
                            [&](const WordlessCut& c) { return c.clip == clipID; })) {
                QList<TranscriptWord> trial = words;
                QList<WordlessCuts::Insertion> trialInsertions;
                QStringList trialNotes;
                reinsertWordlessCuts(storedWordless, clipID, source.id, t, trial, trialInsertions, trialNotes);
                closing = closedEdges(trial);
            }
            ReviewEdits::BoundaryApplication applied = ReviewEdits::restoreBoundaryOverrides(
                edits.boundaryOverrides, words, clipID, t, probeClip ? std::optional(duration) : std::nullopt, closing);
            inForce.insert(inForce.end(), applied.applied.begin(), applied.applied.end());
            inForce.insert(inForce.end(), applied.yielding.begin(), applied.yielding.end());
            for (auto it = applied.pristineBounds.cbegin(); it != applied.pristineBounds.cend(); ++it)
                if (!bundle.pristineBounds.contains(it.key())) bundle.pristineBounds.insert(it.key(), it.value());
            bundle.editNotes.append(applied.notes);
        }

        reinsertWordlessCuts(storedWordless, clipID, source.id, t, words, bundle.wordlessTokens, bundle.editNotes);

        for (QList<TranscriptWord>& slice : ParagraphSlicing::paragraphSlices(
                 std::span<const TranscriptWord>(words.constData(), std::size_t(words.size()))))
            paragraphs.append(TranscriptParagraph{QUuid::createUuid(), source.id, std::move(slice)});

        if (probeClip) lay(clipID, source.id, *url, duration);
        t += duration;
    }

    if (paragraphs.isEmpty()) return std::nullopt;

    if (sync && sync->externalClipID) {
        const auto externalClip = probe->clip(*sync->externalClipID);
        const bool anySynced = std::any_of(bundle.media.clips.cbegin(), bundle.media.clips.cend(),
                                           [](const ReviewMedia::Clip& c) { return c.externalOffsetS.has_value(); });
        if (externalClip && anySynced) {
            const QUrl url = QUrl::fromLocalFile(externalClip->path);
            const SourceFile external{QUuid::createUuid(), externalClip->filename, qint64(sources.size()), url,
                                      SourceKind::externalAudio};
            sources.append(external);
            bundle.media.externalURL = url;
            bundle.media.externalSourceID = external.id;
        }
    }

    // Most words first; of equal counts the language that sorts first.
    for (const auto& [language, count] : languageWords)
        if (!bundle.language || count > languageWords.at(*bundle.language)) bundle.language = language;

    for (const QString& note : std::as_const(bundle.editNotes)) writeStandardErrorLine(note);
    for (const QString& note : std::as_const(planNotes)) writeStandardErrorLine(note);

    bundle.transcript = Transcript(std::move(sources), std::move(paragraphs));
    bundle.unusableEditsSuffix = std::move(unusableEditsSuffix);
    bundle.unapplied.boundaryOverrides = leftOver(edits.boundaryOverrides, inForce);
    std::vector<WordlessCut> inserted;
    for (const auto& insertion : std::as_const(bundle.wordlessTokens)) inserted.push_back(insertion.cut);
    if (auto rest = leftOver(storedWordless, std::move(inserted)); !rest.empty())
        bundle.unapplied.wordlessCuts = std::move(rest);
    edits.boundaryOverrides = std::move(inForce);
    bundle.edits = std::move(edits);
    return bundle;
}

QCoro::Task<std::optional<ProcessPipeline::ReviewBundle>>
ProcessPipeline::reviewBundleAsync(QUuid projectID, CancellationToken cancel) const
{
    auto building = BackgroundWork::run(BackgroundWork::Pool::cpu, cancel,
                                        [pipeline = *this, projectID] { return pipeline.reviewBundle(projectID); });
    std::optional<ReviewBundle> bundle = co_await std::move(building);
    cancel.throwIfCancelled();
    co_return bundle;
}

} // namespace kavri
