/*
 * Checks the timing of a parsed FCPXML document: asset starts must agree with the media timecodes
 * in the export plan, time attributes must parse, and spine clips must sit on whole frames. Each
 * check walks the element list, gathers problem texts and counts what it examined. It passes when
 * no problem was found, so a document with nothing to examine passes with a count of zero. Times
 * that do not parse are skipped by the frame check because the format check reports them. The
 * checks share no changing state and may run in any order.
 */
#include "export/fcpxml_validation.h"

#include "export/fcpxml_validation_internal.h"
#include "model/media_facts.h"

#include <QHash>

#include <cmath>

namespace kavri {

using namespace fcpxml_check;

namespace {

__extension__ typedef __int128 Wide;

View firstMediaRepSrc(const Element& asset)
{
    // The first media-rep decides, even when it has no src; later ones are not tried.
    for (const Element* child : asset.children)
        if (child->name == u"media-rep") return child->attribute(u"src");
    return std::nullopt;
}

std::optional<QString> keyOfSrc(const View& src)
{
    // A missing or malformed src gives no key, and timecodeCheck then passes over the asset
    // instead of failing it.
    if (!src) return std::nullopt;
    const QUrl url(src->toString(), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return FCPXMLValidation::mediaKey(url);
}

} // namespace

const QSet<QString>& FCPXMLValidation::timeAttributes()
{
    static const QSet<QString> names{QStringLiteral("offset"),       QStringLiteral("start"),
                                     QStringLiteral("duration"),     QStringLiteral("frameDuration"),
                                     QStringLiteral("tcStart"),      QStringLiteral("audioStart"),
                                     QStringLiteral("audioDuration")};
    return names;
}

FCPXMLValidation::Check FCPXMLValidation::timecodeCheck(const Elements& elements, const ExportPlan& plan)
{
    QHash<QString, std::optional<MediaTimecode>> timecodes;
    // Clips with the same key overwrite each other, so the last one's timecode counts. The
    // external audio goes in last and wins over a clip with its key.
    for (const ExportPlan::Clip& clip : plan.clips)
        if (const auto key = mediaKey(clip.url)) timecodes.insert(*key, clip.media.startTimecode);
    if (plan.externalAudio)
        if (const auto key = mediaKey(plan.externalAudio->url))
            timecodes.insert(*key, plan.externalAudio->startTimecode);

    QStringList problems;
    qsizetype examined = 0, timecoded = 0;
    for (const Element* e : elements) {
        if (e->name != u"asset") continue;
        const auto key = keyOfSrc(firstMediaRepSrc(*e));
        if (!key) continue;
        const auto entry = timecodes.constFind(*key);
        // An asset that matches no media of the plan has nothing to be compared with, so it is
        // neither counted nor reported.
        if (entry == timecodes.cend()) continue;

        ++examined;
        const double declared = secondsOr0(*e, u"start");
        const std::optional<MediaTimecode>& timecode = *entry;
        // Media without a usable timecode is expected to start at 0. With value 90000 and
        // timescale 25 the expected start is 3600 s, so an asset declaring 0s is reported.
        const double expected =
            timecode && timecode->timescale >= 1 ? double(timecode->value) / double(timecode->timescale) : 0.0;
        if (expected > 0) ++timecoded;
        // The slack is half of a 1/48000 s step, enough to absorb floating-point error in the two
        // divisions.
        if (std::fabs(declared - expected) > 1.0 / 96000) {
            const View labelText = e->attribute(u"name") ? e->attribute(u"name") : e->attribute(u"id");
            const QString label = labelText ? labelText->toString() : QStringLiteral("?");
            const QString text = timecode && timecode->text ? *timecode->text : MediaTimecode::label(expected);
            problems.append(QStringLiteral("%1 declares start %2s but its media timecode is %3s (%4) — every "
                                           "reference into it points at time the file does not contain")
                                .arg(label, f3(declared), f3(expected), text));
        }
    }
    const QString name = QStringLiteral("asset start matches the media's timecode");
    if (problems.isEmpty())
        return makeCheck(name, true,
                         QString::number(examined) + QStringLiteral(" asset(s), ") + QString::number(timecoded)
                             + QStringLiteral(" timecoded"));
    return makeCheck(name, false, firstLines(problems, 5, QStringLiteral(", ")));
}

FCPXMLValidation::Check FCPXMLValidation::timeFormatCheck(const Elements& elements)
{
    // Views of the names in the set itself, which lives as long as the process.
    static const QSet<QStringView> names = [] {
        QSet<QStringView> views;
        for (const QString& name : timeAttributes()) views.insert(QStringView(name));
        return views;
    }();
    QStringList problems;
    qsizetype counted = 0;
    for (const Element* e : elements) {
        for (const Element::Attribute& a : e->attributes) {
            if (!names.contains(a.name)) continue;
            // Counted before parsing, so the total covers every time attribute met, whatever
            // element carries it.
            ++counted;
            if (!FCPXMLTime::parse(a.value))
                problems.append(orQuestionMark(e->name) + u'@' + a.name.toString() + u'=' + a.value.toString());
        }
    }
    const QString name = QStringLiteral("times are rational seconds");
    if (problems.isEmpty()) return makeCheck(name, true, QString::number(counted) + QStringLiteral(" time attributes"));
    return makeCheck(name, false, firstLines(problems, 5, QStringLiteral(", ")));
}

QList<FCPXMLValidation::Check> FCPXMLValidation::frameAlignmentChecks(const Element& root, const Elements& elements)
{
    Q_UNUSED(root);
    // Both maps hold views, not copies, so the text of the elements must outlive them. They are
    // filled in a pass of their own, so a clip may come before the format or asset it refers to.
    QHash<QStringView, FCPXMLTime> frameDurations; // format id → one frame
    QHash<QStringView, QStringView> assetFormats;  // asset id → format id
    for (const Element* e : elements) {
        const View id = e->attribute(u"id");
        if (!id || e->name.isEmpty()) continue;
        if (e->name == u"format") {
            if (const View fd = e->attribute(u"frameDuration")) {
                // For a repeated id the last readable frameDuration wins. An unreadable one
                // removes the earlier entry, so clips of that format go unexamined instead of
                // being measured against a stale frame.
                if (const auto t = FCPXMLTime::parse(*fd))
                    frameDurations.insert(*id, *t);
                else
                    frameDurations.remove(*id);
            }
        } else if (e->name == u"asset") {
            if (const View format = e->attribute(u"format"))
                assetFormats.insert(*id, *format);
            else
                assetFormats.remove(*id);
        }
    }

    View sequenceFormat;
    for (const Element* e : elements) {
        if (e->name != u"sequence") continue;
        sequenceFormat = e->attribute(u"format");
        break;
    }

    QStringList problems;
    qsizetype examined = 0;
    for (const Element* e : elements) {
        // Only direct children of a spine are examined; clips connected to another clip have that
        // clip as parent and are left out.
        if (e->name != u"asset-clip" || !e->parent || e->parent->name != u"spine") continue;
        View own = e->attribute(u"format");
        // A clip without a format of its own takes the format of the asset it refers to.
        if (!own)
            if (const View ref = e->attribute(u"ref"); ref && assetFormats.contains(*ref))
                own = assetFormats.value(*ref);

        for (const char16_t* attribute : {u"offset", u"start", u"duration"}) {
            const QStringView attributeName(attribute);
            const View text = e->attribute(attributeName);
            if (!text) continue;
            const auto time = FCPXMLTime::parse(*text);
            if (!time) continue;
            // An offset is a position on the sequence's timeline, so the sequence's frame governs
            // it, with the clip's format as fallback. Start and duration count in the clip's own
            // frames.
            const View governing = attributeName == u"offset" ? (sequenceFormat ? sequenceFormat : own) : own;
            if (!governing) continue;
            const auto frame = frameDurations.constFind(*governing);
            if (frame == frameDurations.cend()) continue;

            ++examined;
            // a/b is a whole number of frames c/d exactly when a·d is a
            // multiple of b·c; worked in 128 bits, so nothing overflows.
            const Wide ad = Wide(time->value) * frame->timescale;
            const Wide bc = Wide(time->timescale) * frame->value;
            // With a frame of 1001/24000, the time 2002/24000 leaves no remainder and is aligned,
            // while 1/25 gives 24000 % 25025 = 24000 and is not. The zero test comes first because
            // a remainder by zero is undefined.
            const bool aligned = bc != 0 && ad % bc == 0;
            if (!aligned) {
                const View name = e->attribute(u"name");
                problems.append((name ? name->toString() : QStringLiteral("?")) + u'@' + attributeName.toString() + u'='
                                + text->toString());
            }
        }
    }
    const QString name = QStringLiteral("spine times frame-aligned");
    if (problems.isEmpty()) return {makeCheck(name, true, QString::number(examined) + QStringLiteral(" values"))};
    return {makeCheck(name, false, firstLines(problems, 5, QStringLiteral(", ")))};
}

} // namespace kavri
