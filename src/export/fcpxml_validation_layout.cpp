/*
 * Compares the clips of a parsed document with the export plan. layoutChecks adds up the storyline
 * and the disabled clips above it and holds the sums against the plan's durations and counts, in
 * exact rational time. ghostAudioCheck works in seconds as doubles: it gathers the removed source
 * ranges of each media file from the plan, then looks for audible elements that read from them.
 * Both walk the flattened element list and rely on its document order when they take the first
 * match. The helper tables hold pointers and views into the parsed document, so they must not
 * outlive it.
 */
#include "export/fcpxml_validation.h"

#include "export/fcpxml_validation_internal.h"

#include <QHash>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace kavri {

using namespace fcpxml_check;

namespace {

QString layoutLabel(const Element& e)
{
    if (const View v = e.attribute(u"name")) return v->toString();
    return orQuestionMark(e.name);
}

// Whether an element plays: a disabled element does not; a clip on a lane
// of its own plays unless it is itself disabled; otherwise its container
// decides. Answers are remembered for every element on the way up, so a
// deeply nested document costs one visit per element, not one per ancestor.
class EnabledStates {
public:
    // Climbs from the element until something settles the answer: a remembered ancestor, a
    // disabled element, a clip on a non-zero lane, or the root, which counts as playing. Nothing
    // passed on the way decided for itself, so the whole path shares the result and is stored with
    // it.
    bool operator()(const Element& element)
    {
        QVarLengthArray<const Element*, 16> path;
        bool result = true;
        for (const Element* e = &element; e; e = e->parent) {
            if (const auto it = m_known.constFind(e); it != m_known.cend()) {
                result = *it;
                break;
            }
            path.append(e);
            // Tested before the lane, so that a disabled clip on lane 1 does not play. An enabled
            // clip on lane 1 inside a disabled container does.
            if (attrIs(*e, u"enabled", u"0")) {
                result = false;
                break;
            }
            // Lane 0 or an unreadable lane settles nothing, and the climb goes on to the
            // container.
            if (const View lane = e->attribute(u"lane")) {
                const auto n = integer(*lane);
                if (n && *n != 0) break;
            }
        }
        for (const Element* e : path) m_known.insert(e, result);
        return result;
    }

private:
    QHash<const Element*, bool> m_known;
};

// Seconds on the media file's own clock, with its timecode origin already added.
struct Range {
    double start, end;
};

// The removed ranges of one media file in the order they were added, with
// an index by start so that a long cut finds its few candidates quickly.
struct RemovedRanges {
    QList<Range> ranges;            // in the order added
    std::vector<qsizetype> byStart; // positions in `ranges`, by start
    std::vector<double> maxEnd;     // the latest end among byStart[0…i]

    // Has to run after the last range is added and before firstOverlapping, which reads both
    // tables. Ranges added as 10–12, 0–3 and 5–6 give byStart 1, 2, 0 and maxEnd 3, 6, 12.
    void index()
    {
        byStart.resize(size_t(ranges.size()));
        for (size_t i = 0; i < byStart.size(); ++i) byStart[i] = qsizetype(i);
        std::stable_sort(byStart.begin(), byStart.end(),
                         [&](qsizetype a, qsizetype b) { return ranges[a].start < ranges[b].start; });
        maxEnd.resize(byStart.size());
        double latest = -std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < byStart.size(); ++i) maxEnd[i] = latest = std::max(latest, ranges[byStart[i]].end);
    }

    // The first range added that overlaps [start, end] by more than 0.01 s.
    const Range* firstOverlapping(double start, double end) const
    {
        // Only ranges that begin before `end` and end after `start` can
        // overlap at all; the exact test below decides.
        size_t i = size_t(std::lower_bound(byStart.begin(), byStart.end(), end,
                                           [&](qsizetype k, double t) { return ranges[k].start < t; })
                          - byStart.begin());
        // A position in `ranges`, not in byStart: the smallest one wins, which makes the answer
        // follow the order of adding. With the ranges 10–12, 0–3 and 5–6, a query for 5.5–11 meets
        // 10–12 first, then 5–6, and still returns 10–12 because it was added first.
        qsizetype best = -1;
        // Walks back from the last range that starts before `end`. maxEnd never falls as i grows,
        // so once it is no later than `start`, no earlier range can reach the query either and the
        // walk can stop.
        while (i-- > 0 && maxEnd[i] > start) {
            const Range& r = ranges[byStart[i]];
            // The 0.01 s margin lets neighbours touch despite rounding: a clip that ends at 10.005
            // s passes beside a removal that begins at 10 s.
            if (std::min(end, r.end) - std::max(start, r.start) > 0.01 && (best < 0 || byStart[i] < best))
                best = byStart[i];
        }
        return best < 0 ? nullptr : &ranges[best];
    }
};

// The media's starting time in seconds, for example 90000 / 25 = 3600. A missing timecode, or one
// whose value or timescale is below 1, counts as zero, which also keeps the division away from a
// zero timescale.
double originSeconds(const std::optional<MediaTimecode>& timecode)
{
    if (timecode && timecode->value >= 1 && timecode->timescale >= 1)
        return double(timecode->value) / double(timecode->timescale);
    return 0;
}

} // namespace

QList<FCPXMLValidation::Check> FCPXMLValidation::layoutChecks(const Elements& elements, const ExportPlan& plan)
{
    // The first spine in document order is the storyline. Without one there is nothing to measure,
    // so a single failed check replaces the whole list.
    const auto spineIt =
        std::find_if(elements.cbegin(), elements.cend(), [](const Element* e) { return e->name == u"spine"; });
    if (spineIt == elements.cend())
        return {makeCheck(QStringLiteral("spine present"), false, QStringLiteral("missing"))};
    const Element& spine = **spineIt;

    // Tolerances and sums are exact: the writer's times are rational, and a
    // difference of exactly half a frame (25 + 50 fps) must pass, which
    // doubles get wrong in the last bit.
    const FCPXMLFrameRate rate(plan.clips.isEmpty() ? 25.0 : plan.clips.first().media.fps.value_or(25.0));
    // The first clip's rate sets the tolerance for the entire document, even when later clips run
    // at other rates; at 25 fps it is 0.04 s.
    const RationalTime frame = RationalTime::frames(1, rate);

    // The storyline.
    QStringList disabledOnSpine, holes;
    qsizetype spineCount = 0;
    RationalTime cursor;
    for (const Element* child : spine.children) {
        // Other children neither count nor move the cursor. A gap does both, and so enters the
        // clip counts below.
        if (child->name != u"asset-clip" && child->name != u"clip" && child->name != u"gap") continue;
        ++spineCount;
        if (attrIs(*child, u"enabled", u"0")) disabledOnSpine.append(layoutLabel(*child));
        // A missing or unreadable offset reads as 0, which fits only a clip at the very start. At
        // 25 fps a clip at 10.02 s after a cursor of 10 s compares 20.04 with 20 and just passes.
        const RationalTime offset = exactOr0(*child, u"offset");
        // |offset − cursor| ≤ half a frame, doubled on both sides.
        if (!within(offset * 2, cursor * 2, frame))
            holes.append(QStringLiteral("%1 starts at %2s, the clip before it ends at %3s")
                             .arg(layoutLabel(*child), f3(offset.seconds()), f3(cursor.seconds())));
        // The cursor follows the durations, not the offsets. Small offset differences therefore
        // cannot add up unnoticed, but one real hole also shows on the clips after it.
        cursor += exactOr0(*child, u"duration");
    }
    const RationalTime spineDuration = cursor;

    // The removed clips.
    QStringList laneLines;
    std::set<qint64> lanes;
    qsizetype rideCount = 0;
    RationalTime rideDuration;
    // Looks at elements of any depth, since ride-alongs need not be direct children of the spine.
    // A disabled media clip in the storyline has no lane, reads as lane 0 and lands in laneLines,
    // so it fails this check as well as the one on kept clips.
    for (const Element* e : elements) {
        if (!isMediaElement(*e) || !attrIs(*e, u"enabled", u"0")) continue;
        const qint64 lane = laneOf(*e);
        if (lane >= 1) {
            ++rideCount;
            lanes.insert(lane);
            rideDuration += exactOr0(*e, u"duration");
        } else {
            laneLines.append(layoutLabel(*e) + QStringLiteral(" is disabled on lane ") + QString::number(lane));
        }
    }

    // Pass or fail rests on these exact values; the doubles below are for the text, so a detail
    // can show equal figures for times that differ slightly.
    const RationalTime kept = plan.exactKeptDuration();
    const RationalTime source = plan.exactSourceDuration();
    // The details show the plan's own figures.
    const double keptS = plan.timelineDuration();
    const double sourceS = plan.sourceDuration();
    const qsizetype disabled = plan.disabledCount();
    const qsizetype segments = plan.segmentCount();

    QList<Check> checks;
    checks.append(disabledOnSpine.isEmpty() ? makeCheck(QStringLiteral("spine holds kept clips only"), true,
                                                        QString::number(spineCount) + QStringLiteral(" kept clip(s)"))
                                            : makeCheck(QStringLiteral("spine holds kept clips only"), false,
                                                        QString::number(disabledOnSpine.size())
                                                            + QStringLiteral(" disabled clip(s) in the storyline: ")
                                                            + firstLines(disabledOnSpine, 5, QStringLiteral(", "))));
    checks.append(holes.isEmpty() ? makeCheck(QStringLiteral("spine is contiguous"), true,
                                              QString::number(spineCount) + QStringLiteral(" clip(s), no holes"))
                                  : makeCheck(QStringLiteral("spine is contiguous"), false,
                                              firstLines(holes, 5, QStringLiteral("; "))));
    // Totals may differ by a whole frame, while each clip start above may be off by only half of
    // one.
    checks.append(makeCheck(QStringLiteral("kept duration matches plan"), within(spineDuration, kept, frame),
                            QStringLiteral("xml %1s vs plan %2s").arg(f3(spineDuration.seconds()), f3(keptS))));
    // A document without ride-alongs passes here with a count of 0; whether there should have been
    // some is left to the count check that follows.
    if (laneLines.isEmpty()) {
        QStringList laneTexts;
        for (qint64 lane : lanes) laneTexts.append(QString::number(lane));
        checks.append(makeCheck(QStringLiteral("removed segments ride above the storyline"), true,
                                QString::number(rideCount) + QStringLiteral(" ride-along(s) on lane(s) ")
                                    + laneTexts.join(QStringLiteral(", "))));
    } else {
        checks.append(makeCheck(QStringLiteral("removed segments ride above the storyline"), false,
                                firstLines(laneLines, 5, QStringLiteral(", "))));
    }
    checks.append(makeCheck(QStringLiteral("ride-along count matches plan"), rideCount == disabled,
                            QStringLiteral("xml %1 vs plan %2").arg(rideCount).arg(disabled)));
    // What the plan removed is the source less the kept part: 60 s of source with 45 s kept calls
    // for 15 s of ride-alongs.
    checks.append(
        makeCheck(QStringLiteral("ride-along duration matches plan"), within(rideDuration, source - kept, frame),
                  QStringLiteral("xml %1s vs plan %2s").arg(f3(rideDuration.seconds()), f3(sourceS - keptS))));
    checks.append(makeCheck(QStringLiteral("segment count matches plan"), spineCount + rideCount == segments,
                            QStringLiteral("xml %1 + %2 vs plan %3").arg(spineCount).arg(rideCount).arg(segments)));

    const auto sequenceIt =
        std::find_if(elements.cbegin(), elements.cend(), [](const Element* e) { return e->name == u"sequence"; });
    if (sequenceIt != elements.cend()) {
        // Without a readable sequence duration no check is added, so the length of the list can
        // vary. The duration has to agree with both the spine and the plan, as those two may each
        // be a frame off in opposite directions.
        if (const auto sequenceDuration = exactTime(**sequenceIt, u"duration")) {
            const bool passed =
                within(*sequenceDuration, spineDuration, frame) && within(*sequenceDuration, kept, frame);
            checks.append(makeCheck(
                QStringLiteral("sequence duration is the kept cut"), passed,
                QStringLiteral("sequence %1s, spine %2s, plan kept %3s (raw material %4s)")
                    .arg(f3(sequenceDuration->seconds()), f3(spineDuration.seconds()), f3(keptS), f3(sourceS))));
        }
    }
    return checks;
}

// Follows each playing element from its ref to the asset, from there to the file's mediaKey, and
// on to that file's removed ranges. An element for which one of these links is absent is passed
// over, not reported.
FCPXMLValidation::Check FCPXMLValidation::ghostAudioCheck(const Elements& elements, const ExportPlan& plan)
{
    QHash<QString, RemovedRanges> removed;
    for (const ExportPlan::Clip& clip : plan.clips) {
        const auto key = mediaKey(clip.url);
        if (!key) continue;
        const double origin = originSeconds(clip.media.startTimecode);
        // A segment with a reason is a removed one. The origin is added because start values in
        // the document are compared on the media's clock: with an origin of 3600 s, a segment of
        // 12–15 s becomes 3612–3615 s.
        for (const ExportPlan::Segment& segment : clip.segments)
            if (segment.reason) removed[*key].ranges.append({origin + segment.sourceStart, origin + segment.sourceEnd});
    }
    if (plan.externalAudio) {
        if (const auto key = mediaKey(plan.externalAudio->url)) {
            // Segments are timed on their clip, so the clip's offset moves them onto the external
            // recording: with origin 0 and offset 2.5 s, a removed 10–12 s becomes 12.5–14.5 s. If
            // the recording is also a clip's own file, both sets of ranges share one entry.
            const double origin = originSeconds(plan.externalAudio->startTimecode);
            for (const ExportPlan::Clip& clip : plan.clips) {
                if (!clip.externalOffsetS) continue;
                for (const ExportPlan::Segment& segment : clip.segments)
                    if (segment.reason)
                        removed[*key].ranges.append({origin + *clip.externalOffsetS + segment.sourceStart,
                                                     origin + *clip.externalOffsetS + segment.sourceEnd});
            }
        }
    }

    // Indexed once here, after both sources of ranges have been added.
    for (RemovedRanges& r : removed) r.index();

    QSet<QStringView> withSound;
    QHash<QStringView, QString> assetKeys;
    for (const Element* e : elements) {
        if (e->name != u"asset") continue;
        const View id = e->attribute(u"id");
        if (!id) continue;
        if (attrIs(*e, u"hasAudio", u"1")) withSound.insert(*id);
        for (const Element* child : e->children) {
            if (child->name != u"media-rep") continue;
            // Only the first media-rep of an asset is read. If its URL is invalid or has no
            // mediaKey, the asset gets no key and its clips are not compared.
            if (const View src = child->attribute(u"src")) {
                const QUrl url(src->toString(), QUrl::StrictMode);
                if (url.isValid())
                    if (const auto key = mediaKey(url)) assetKeys.insert(*id, *key);
            }
            break;
        }
    }

    QStringList leaks;
    qsizetype examined = 0;
    EnabledStates isEnabled;
    for (const Element* e : elements) {
        const auto demand = mediaDemand(*e);
        if (!demand || !isEnabled(*e)) continue;
        const View ref = e->attribute(u"ref");
        if (!ref) continue;
        const auto keyIt = assetKeys.constFind(*ref);
        if (keyIt == assetKeys.cend()) continue;
        const auto rangesIt = removed.constFind(*keyIt);
        if (rangesIt == removed.cend() || rangesIt->ranges.isEmpty()) continue;
        // An audio element counts as audible as it stands. Any other element must ask for more
        // than video, refer to an asset with hasAudio="1", and not have all its channel sources
        // switched off.
        if (e->name != u"audio") {
            const bool videoOnly = demand->first && !demand->second;
            if (videoOnly || !withSound.contains(*ref) || channelSourcesMuted(*e)) continue;
        }
        const auto s = seconds(*e, u"start");
        const auto d = seconds(*e, u"duration");
        if (!s || !d) continue;

        // Counted only now, so the passing detail tells how many elements were really compared
        // with a removed range.
        ++examined;
        const double start = *s, end = *s + *d;
        if (const Range* r = rangesIt->firstOverlapping(start, end)) {
            // One range is reported per element, so the leak count is a count of elements. An
            // element at 3610 s lasting 5 s against a removed 3612–3615 s overlaps by 3 s and
            // shows as 3000 ms.
            const double overlap = std::min(end, r->end) - std::max(start, r->start);
            const View name = e->attribute(u"name");
            leaks.append(QStringLiteral("%1 plays %2–%3s, which was removed (%4–%5s, %6 ms of it)")
                             .arg((name ? *name : *ref).toString(), f3(start), f3(end), f3(r->start), f3(r->end),
                                  QString::number(overlap * 1000, 'f', 0)));
        }
    }
    const QString name = QStringLiteral("no enabled audio reads removed source ranges");
    if (leaks.isEmpty())
        return makeCheck(name, true, QString::number(examined) + QStringLiteral(" audible element(s) checked"));
    return makeCheck(name, false,
                     QString::number(leaks.size()) + QStringLiteral(" leak(s): ")
                         + firstLines(leaks, 3, QStringLiteral("; ")));
}

} // namespace kavri
