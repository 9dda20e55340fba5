/*
 * Builds the encoded JSON documents that a job hands out, from a clip's length, its silences and,
 * where there is one, its sample entry. Both builders start from wordsOf, which takes the sample's
 * words or makes one placeholder word per run of speech. processArtifacts walks the submitted
 * clips once and fills seven documents side by side, so that word indices, takes, cuts and seams
 * agree with one another. analysisArtifact describes a single video from the same words plus its
 * measured entry. Nothing is kept between calls: the results depend on the arguments alone.
 */
#include "documents.h"

#include "model/analysis.h"
#include "model/clip_order_document.h"
#include "model/cuts_document.h"
#include "model/json_coding.h"
#include "model/plan_document.h"
#include "model/seams_document.h"
#include "model/suggestions_document.h"
#include "model/takes_document.h"
#include "model/transcript_document.h"

#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>

namespace kavri::local {
namespace {

const QString kPlaceholder = QStringLiteral("speech");
const QString kNote = QStringLiteral("Stand-in words: the local service does not transcribe; each word covers one run "
                                     "of speech between measured silences.");
// Seconds of slack at a kept edge next to a cut. It goes into each seam and, as 40 ms, into the
// parameters of the cuts document, so both change together.
constexpr double kSeamS = 0.04;

// Every document says that its words are stand-ins.
Extraction extraction(Extraction::Status status)
{
    Extraction e;
    e.signals.emplace(QStringLiteral("words"),
                      Extraction::Signal{QStringLiteral("kavri-local-service"), QStringLiteral("1"), status, kNote});
    return e;
}

// Two half-open word ranges within one clip: an end is the index after the last word. With first 0
// to 5 and second 5 to 11, words 0 to 4 are the earlier attempt and 5 to 10 the later one.
struct Retake {
    qint64 firstStart = 0, firstEnd = 0, secondStart = 0, secondEnd = 0;
};

// Reads the sample's retake into `t`; false when it has none that fits.
bool retakeOf(const QJsonObject& sample, qint64 wordCount, Retake& t)
{
    // A missing or mistyped retake turns into empty arrays here, so the size check below rejects
    // it without a separate test.
    const QJsonObject r = sample.value(QStringLiteral("retake")).toObject();
    const QJsonArray first = r.value(QStringLiteral("first")).toArray();
    const QJsonArray second = r.value(QStringLiteral("second")).toArray();
    if (first.size() != 2 || second.size() != 2) return false;
    t = Retake{first[0].toInteger(), first[1].toInteger(), second[0].toInteger(), second[1].toInteger()};
    // These bounds are what lets processArtifacts index words[from] and words[to - 1] without
    // checking again. The ranges must be non-empty, lie within the clip's words and not overlap;
    // they may touch. With 11 words, 0-5 and 5-11 fit, while 0-6 and 5-11 do not. On failure `t`
    // may already hold the rejected numbers, so it counts only when the result is true.
    const auto ok = [&](qint64 a, qint64 b) { return a >= 0 && a < b && b <= wordCount; };
    return ok(t.firstStart, t.firstEnd) && ok(t.secondStart, t.secondEnd) && t.firstEnd <= t.secondStart;
}

// A sample entry wins even if its word list is empty; the silences are then not consulted. The
// order of the result matters: processArtifacts uses positions in it as word indices and reads the
// gap between neighbours as silence.
std::vector<TimedWord> wordsOf(const ClipInput& clip)
{
    std::vector<TimedWord> words;
    if (clip.sample) {
        for (const QJsonValue& v : clip.sample->value(QStringLiteral("words")).toArray()) {
            const QJsonObject o = v.toObject();
            TimedWord w;
            w.text = o.value(QStringLiteral("text")).toString();
            w.start = o.value(QStringLiteral("start")).toDouble();
            w.end = o.value(QStringLiteral("end")).toDouble();
            w.confidence = 1.0;
            w.isFiller = o.value(QStringLiteral("is_filler")).toBool();
            if (w.isFiller) w.fillerConfidence = 1.0;
            words.push_back(std::move(w));
        }
        return words;
    }
    // Placeholder words get no confidence and no filler mark, so the filler policy finds nothing
    // to cut in a clip without a sample.
    for (const Span& run : speechRuns(clip.durationS, clip.silences)) {
        TimedWord w;
        w.text = kPlaceholder;
        w.start = run.start;
        w.end = run.end;
        words.push_back(std::move(w));
    }
    return words;
}

// Joins the words from `from` up to but not including `to`; a range that runs past the end is cut
// short there.
QString excerpt(const std::vector<TimedWord>& words, qint64 from, qint64 to)
{
    QStringList parts;
    for (qint64 i = from; i < to && i < qint64(words.size()); ++i) parts.append(words[size_t(i)].text);
    return parts.join(QLatin1Char(' '));
}

// The fields every stage document but the plan opens with.
template <typename Document>
Document stageDocument(qint64 version, const QString& projectID, const QDateTime& createdAt, Extraction::Status status)
{
    Document doc;
    doc.schemaVersion = version;
    doc.projectID = projectID;
    doc.createdAt = createdAt;
    doc.extraction = extraction(status);
    return doc;
}

} // namespace

// Works by sweeping the sorted silences and collecting what lies between them. For a clip of 10 s
// with silences 2-3, 2.5-4 and 9-12, the last is clipped to 9-10 and the runs are 0-2 and 4-9.
// Without silences the whole clip is one run; without a positive duration there is none.
std::vector<Span> speechRuns(double durationS, const std::vector<Span>& silences)
{
    std::vector<Span> sorted;
    for (Span s : silences) {
        // Clipping comes before the test, so a silence wholly outside the clip ends up empty or
        // reversed and is dropped.
        s.start = std::max(0.0, s.start);
        s.end = std::min(durationS, s.end);
        if (s.end > s.start) sorted.push_back(s);
    }
    // The sweep below needs rising starts: an unsorted silence would be stepped over and counted
    // as speech.
    std::sort(sorted.begin(), sorted.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    std::vector<Span> runs;
    double t = 0;
    for (const Span& s : sorted) {
        if (s.start > t) runs.push_back({t, s.start});
        // The maximum matters for nested silences. After 2-6, a silence 3-4 must not pull `t` back
        // to 4, or 4-6 would come out as speech.
        t = std::max(t, s.end);
    }
    if (durationS > t) runs.push_back({t, durationS});
    // Slivers between touching silences are not speech.
    std::erase_if(runs, [](const Span& r) { return r.end - r.start < 0.05; });
    return runs;
}

std::vector<QString> timelineOrder(const std::vector<ClipInput>& clips, const QJsonArray& measured)
{
    std::vector<QString> order;
    // The first mention of an id fixes its place and later ones are ignored. That is why submitted
    // clips can all be added at the end without doubling the measured ones.
    const auto add = [&](const QString& id) {
        if (std::find(order.begin(), order.end(), id) == order.end()) order.push_back(id);
    };
    for (const QJsonValue& v : measured) {
        const QJsonObject clip = v.toObject().value(QStringLiteral("clip")).toObject();
        if (clip.value(QStringLiteral("role")).toString() != QLatin1String("a_roll")
            || clip.value(QStringLiteral("state")).toString() == QLatin1String("failed"))
            continue;
        add(clip.value(QStringLiteral("clip_id")).toString());
    }
    for (const ClipInput& in : clips) add(in.clipID);
    return order;
}

// Clips are handled in the order submitted; `timeline` goes into the order document alone. Word
// indices in the takes, cuts, seams and suggestions count from 0 within their clip, whereas the
// plan's sections count across the clips.
std::map<QString, QByteArray> processArtifacts(const QString& projectID, const std::vector<ClipInput>& clips,
                                               const std::vector<QString>& timeline, const CutPolicy& policy,
                                               const QDateTime& createdAt)
{
    const auto& enc = json::documentEncoder;
    using Status = Extraction::Status;
    auto transcript = stageDocument<C1Transcript>(1, projectID, createdAt, Status::fallback);

    C1Plan plan;
    plan.schemaVersion = PlanSections::supportedSchemaVersion;
    plan.subject = QStringLiteral("Sections follow the clips: the local service does not plan.");

    auto order = stageDocument<ClipOrder>(1, projectID, createdAt, Status::skipped);
    order.source = ClipOrder::Source::shootingOrderFallback;
    order.reason = QStringLiteral("The clips keep the order they were submitted in.");
    order.shootingOrder = order.timelineOrder = timeline;
    for (const QString& id : timeline) order.roles.emplace(id, ClipOrder::Role::body);

    auto takes = stageDocument<C2Takes>(C2Takes::supportedSchemaVersion, projectID, createdAt, Status::ok);

    auto cuts = stageDocument<C3Cuts>(1, projectID, createdAt, Status::ok);
    cuts.params.pauseBandMs = 300;
    cuts.params.pauseThresholdMs = kSilenceCutS * 1000;
    cuts.params.seamTightnessMs = kSeamS * 1000;
    cuts.params.minClipS = 0.5;
    cuts.params.source = QStringLiteral("default");

    auto seams = stageDocument<C3Seams>(C3Seams::supportedSchemaVersion, projectID, createdAt, Status::ok);
    auto suggestions = stageDocument<C4Suggestions>(1, projectID, createdAt, Status::ok);

    // Index of the current clip's first word, counted over the clips before it. With clips of 4
    // and 3 words the sections are 0-4 and 4-7, and totalWords ends at 7. A clip without words
    // gets no section but still appears in clipOrder.
    qint64 global = 0;
    qint64 clusterID = 0;
    for (const ClipInput& in : clips) {
        const std::vector<TimedWord> words = wordsOf(in);
        const qint64 n = qint64(words.size());

        C1Transcript::Clip tc;
        tc.clipID = in.clipID;
        tc.filename = in.filename;
        tc.words = words;
        tc.audioSource = C1Transcript::AudioSource::camera;
        if (!in.sample) tc.note = kNote;
        transcript.clips.push_back(tc);

        plan.clipOrder.push_back(in.clipID);

        if (n > 0) plan.sections.push_back({global, global + n, QFileInfo(in.filename).completeBaseName(), {}});
        global += n;

        // Which words go, so the seams sit at the edges of what is kept.
        std::vector<bool> cut(size_t(n), false);
        C3Cuts::Clip cc;
        cc.clipID = in.clipID;
        cc.filename = in.filename;
        cc.fillerSource = LabelSource::lexicon;

        // One take per clip, or the sample's retake.
        Retake rt;
        // The pointer is null when the clip has no usable retake, and otherwise points at `rt`,
        // which lives until the end of this pass. Later steps test the pointer and leave `rt`
        // alone.
        const Retake* retake = in.sample && retakeOf(*in.sample, n, rt) ? &rt : nullptr;
        C2Takes::Cluster cluster;
        // The number goes up for a clip without words too, although no cluster is stored for it,
        // so cluster ids can have gaps.
        cluster.clusterID = ++clusterID;
        cluster.similarity = 1.0;
        // Needs from < to <= n, since it reads the first and the last word of the range. retakeOf
        // ensures this for a retake, and the n > 0 test for the single take.
        const auto take = [&](qint64 from, qint64 to, qint64 index) {
            return C2Takes::Take{QStringLiteral("%1-t%2").arg(in.clipID).arg(index),
                                 in.clipID,
                                 index,
                                 from,
                                 to,
                                 words[size_t(from)].start,
                                 words[size_t(to - 1)].end,
                                 excerpt(words, from, to)};
        };
        if (retake) {
            cluster.takes = {take(retake->firstStart, retake->firstEnd, 0),
                             take(retake->secondStart, retake->secondEnd, 1)};
            // The later attempt wins. The policy decides just whether the first one is cut; with
            // it off, the cluster still lists both takes and the winner.
            cluster.winnerByRule = cluster.takes[1].takeID;
            cluster.similarity = 0.9;
            cluster.confirmation = C2Takes::Confirmation::confirmed;
            if (policy.retake) {
                takes.cuts.push_back({in.clipID, retake->firstStart, retake->firstEnd,
                                      words[size_t(retake->firstStart)].start, words[size_t(retake->firstEnd - 1)].end,
                                      QStringLiteral("retake"), cluster.clusterID});
                // Marking the words here, before the filler pass, keeps a filler inside the
                // dropped take from being cut a second time in the cuts document.
                for (qint64 i = retake->firstStart; i < retake->firstEnd; ++i) cut[size_t(i)] = true;
            }
            takes.clusters.push_back(cluster);
        } else if (n > 0) {
            cluster.takes = {take(0, n, 0)};
            cluster.winnerByRule = cluster.takes[0].takeID;
            takes.clusters.push_back(cluster);
        }

        if (policy.filler) {
            for (qint64 i = 0; i < n; ++i) {
                if (!words[size_t(i)].isFiller || cut[size_t(i)]) continue;
                cc.fillerCuts.push_back(
                    {i, i + 1, words[size_t(i)].start, words[size_t(i)].end, words[size_t(i)].text});
                cut[size_t(i)] = true;
            }
        }

        // Silences between words (and before the first, after the last).
        if (policy.silence) {
            // Index i stands for the gap after word i, so -1 is the gap before the first word and
            // n - 1 the one after the last. If word 3 ends at 4.0 and word 4 starts at 4.9, the
            // gap of 0.9 s is cut with i = 3; one of 0.5 s stays. Without words the single pass
            // spans the whole clip.
            for (qint64 i = -1; i < n; ++i) {
                const double from = i < 0 ? 0.0 : words[size_t(i)].end;
                const double to = i + 1 < n ? words[size_t(i + 1)].start : in.durationS;
                if (to - from < kSilenceCutS) continue;
                cc.silenceCuts.push_back({i, from, to, (to - from) * 1000, CutReason::silence});
            }
        }
        cuts.clips.push_back(cc);

        // A seam where kept speech meets a cut: a word before a removed
        // stretch keeps a little of it, and so does the word after.
        C3Seams::Clip sc;
        sc.clipID = in.clipID;
        std::set<std::pair<qint64, int>> seen;
        // Skips neighbours outside the clip or themselves cut, so callers can pass i - 1 and i + 1
        // unchecked. The set removes repeats: if word 2 is cut and a silence follows word 1, both
        // loops ask for a trailing seam on word 1, and one is stored.
        const auto seam = [&](qint64 word, C3Seams::Edge edge) {
            if (word < 0 || word >= n || cut[size_t(word)]) return;
            if (!seen.insert({word, int(edge)}).second) return;
            sc.seams.push_back({word, edge, kSeamS});
        };
        for (qint64 i = 0; i < n; ++i) {
            if (!cut[size_t(i)]) continue;
            seam(i - 1, C3Seams::Edge::trailing);
            seam(i + 1, C3Seams::Edge::leading);
        }
        for (const auto& g : cc.silenceCuts) {
            seam(g.afterWord, C3Seams::Edge::trailing);
            seam(g.afterWord + 1, C3Seams::Edge::leading);
        }
        // The seams come from two passes, words first and silences second, so they are out of
        // order until sorted by word and then by edge.
        std::sort(sc.seams.begin(), sc.seams.end(), [](const auto& a, const auto& b) {
            return std::pair(a.wordIndex, int(a.edge)) < std::pair(b.wordIndex, int(b.edge));
        });
        seams.clips.push_back(sc);

        // One suggestion on the take that opens the video. Of a kind the
        // review presents: it leaves out the slow-stretch, runtime and
        // few-cuts kinds, so such a suggestion would never show.
        if (retake && suggestions.suggestions.empty()) {
            C4Suggestions::Suggestion s;
            s.id = QStringLiteral("s1");
            s.kind = C4Suggestions::Kind::hookLength;
            s.clipID = in.clipID;
            s.wordStart = retake->secondStart;
            s.wordEnd = retake->secondEnd;
            s.startS = words[size_t(retake->secondStart)].start;
            s.endS = words[size_t(retake->secondEnd - 1)].end;
            s.reason = QStringLiteral("The opening could come to the point sooner.");
            s.evidence.emplace(QStringLiteral("words"), double(retake->secondEnd - retake->secondStart));
            s.source = QStringLiteral("local");
            suggestions.suggestions.push_back(s);
        }
    }
    plan.totalWords = global;

    // The names must match those in artifactsOfStage, which decides when each becomes visible. A
    // name left out there would first appear when the job is done.
    return {
        {QStringLiteral("c1_transcript"), enc.encode(transcript)},
        {QStringLiteral("c1_plan"), enc.encode(plan)},
        {QStringLiteral("c15_order"), enc.encode(order)},
        {QStringLiteral("c2_takes"), enc.encode(takes)},
        {QStringLiteral("c3_cuts"), enc.encode(cuts)},
        {QStringLiteral("c3_seams"), enc.encode(seams)},
        {QStringLiteral("c4_suggestions"), enc.encode(suggestions)},
    };
}

// `measuredClip` is one entry of the measurements list and may be empty: the path then falls back
// to the filename, the numbers to 0, and the codecs and the cuts block are left unset.
QByteArray analysisArtifact(const ClipInput& clip, const QJsonObject& measuredClip,
                            const std::optional<QDateTime>& publishedAt, const QDateTime& ingestedAt)
{
    const QJsonObject probe = measuredClip.value(QStringLiteral("clip")).toObject();
    const QJsonObject media = probe.value(QStringLiteral("media")).toObject();
    Analysis a;
    a.schemaVersion = 1;
    a.videoID = clip.clipID;
    a.meta.filename = clip.filename;
    a.meta.path = probe.value(QStringLiteral("path")).toString(clip.filename);
    a.meta.durationS = clip.durationS;
    a.meta.fps = media.value(QStringLiteral("fps")).toDouble(0);
    a.meta.width = media.value(QStringLiteral("width")).toInteger(0);
    a.meta.height = media.value(QStringLiteral("height")).toInteger(0);
    if (media.contains(QStringLiteral("video_codec")))
        a.meta.videoCodec = media.value(QStringLiteral("video_codec")).toString();
    if (media.contains(QStringLiteral("audio_codec")))
        a.meta.audioCodec = media.value(QStringLiteral("audio_codec")).toString();
    a.meta.sizeBytes = measuredClip.value(QStringLiteral("size_bytes")).toInteger(0);
    a.meta.publishedAt = publishedAt;
    a.meta.ingestedAt = ingestedAt;

    Analysis::TranscriptBlock t;
    t.words = wordsOf(clip);
    double speech = 0;
    for (const auto& w : t.words) speech += w.end - w.start;
    const double minutes = clip.durationS / 60.0;
    t.activeSpeechS = speech;
    // Both rates are guarded because a duration of 0 would divide by zero. A clip of 90 s is 1.5
    // minutes, so 30 words give 20 per minute; placeholder words count like real ones.
    t.speechDensity = clip.durationS > 0 ? speech / clip.durationS : 0;
    t.wpm = minutes > 0 ? double(t.words.size()) / minutes : 0;
    t.fillers.source = LabelSource::lexicon;
    a.transcript = t;

    const QJsonObject measuredCuts = measuredClip.value(QStringLiteral("cuts")).toObject();
    if (!measuredCuts.isEmpty()) {
        Analysis::CutsBlock c;
        for (const QJsonValue& v : measuredCuts.value(QStringLiteral("events")).toArray()) {
            const QJsonObject e = v.toObject();
            c.events.push_back({e.value(QStringLiteral("t")).toDouble(), e.value(QStringLiteral("score")).toDouble(),
                                e.value(QStringLiteral("confidence")).toDouble()});
        }
        c.thresholdScore = measuredCuts.value(QStringLiteral("threshold")).toDouble();
        // Cuts separate shots, so there is one shot more than there are events, and the division
        // below never meets 0. Three events in 60 s make 4 shots of 15 s on average.
        c.shotCount = qint64(c.events.size()) + 1;
        c.cutsPerMin = minutes > 0 ? double(c.events.size()) / minutes : 0;
        c.aslS = clip.durationS / double(c.shotCount);
        c.mslS = c.aslS;
        c.minClipS = 0.5;
        a.cuts = c;
    }
    a.extraction = extraction(Extraction::Status::fallback);
    return json::documentEncoder.encode(a);
}

} // namespace kavri::local
