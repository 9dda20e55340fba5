/*
 * Turns an export plan into an FCPXML document tree. One Build hands out resource ids, declares
 * formats and assets, lays kept segments end to end on the spine and sets removed ones aside,
 * which are then attached to spine clips as disabled connected clips. The order matters: the
 * sequence rate must be known before a segment is placed, camera assets must exist before segments
 * refer to them, and attaching must wait until the spine is complete. Times stay fractions of a
 * second, and doubles serve for rounding and for choosing lanes.
 */
#include "export/fcpxml_writer.h"

#include "export/microphone_range.h"
#include "export/rational_time.h"
#include "model/saturating.h"

#include <QFileInfo>

#include <cmath>

namespace kavri {

namespace {

const QString kColorSpace = QStringLiteral("1-1-1 (Rec. 709)");
// Names the microphone clips' format, and any format whose size or rate formatName can't express.
const QString kRateUndefined = QStringLiteral("FFVideoFormatRateUndefined");
const QString kDialogue = QStringLiteral("dialogue");

// Plan times come from stored documents; a damaged one must not turn into
// a wrapped, negative time.
qint64 roundHalfAway(double v) { return saturating::round(v); }

bool usableSide(const std::optional<qint64>& side) { return side && *side >= 1; }

// A clip without a known rate counts as 25 fps. Assets, segments and the sequence all get a clip's
// rate here, so their times share one frame grid.
FCPXMLFrameRate rateOf(const ClipMedia& media) { return FCPXMLFrameRate(media.fps.value_or(25.0)); }

FCPXMLTime frameTime(qint64 frames, FCPXMLFrameRate rate)
{
    // A rate holds the length of one frame as frameNum/frameDen seconds, so 48 frames of
    // 1001/24000 give 48048/24000 s.
    return {saturating::multiply(frames, rate.frameNum), rate.frameDen};
}

// The first frame of a media file: its start timecode when it has one.
FCPXMLTime originOf(const std::optional<MediaTimecode>& timecode)
{
    // A zero or negative value or timescale counts as no timecode, which also keeps a zero
    // denominator out of the sums made from it.
    if (timecode && timecode->value >= 1 && timecode->timescale >= 1) return {timecode->value, timecode->timescale};
    return {0, 1};
}

FCPXMLNode element(QString name, QList<FCPXMLNode::Attribute> attributes, QList<FCPXMLNode> children = {})
{
    return FCPXMLNode{std::move(name), std::move(attributes), std::move(children)};
}

// The state of one build: the resource counter and the caches behind it.
class Build {
public:
    // Keeps a reference, so the plan must outlive the Build. run() moves the collected nodes out,
    // so one Build makes one document.
    explicit Build(const ExportPlan& plan) : m_plan(plan) {}

    FCPXMLDocument run();

private:
    // Formats and assets draw from the same counter, so their ids (r1, r2 and so on) can't
    // collide.
    QString nextID() { return u'r' + QString::number(++m_counter); }
    QString formatID(FCPXMLFrameRate rate, std::optional<qint64> width, std::optional<qint64> height);
    QString rateUndefinedFormatID();
    QString externalAssetID();
    void addCameraAsset(const ExportPlan::Clip& clip);
    void addSegment(const ExportPlan::Clip& clip, const ExportPlan::Segment& segment);

    // What a segment needs from its asset once that is declared; start is added to each source
    // time to reach the file's own timecode.
    struct Asset {
        QString id;
        QString formatID;
        FCPXMLTime start;
    };

    const ExportPlan& m_plan;
    int m_counter = 0;
    QHash<FCPXMLWriter::FormatKey, QString> m_formats;
    std::optional<QString> m_rateUndefined;
    std::optional<QString> m_externalAsset;
    FCPXMLTime m_externalStart;
    QHash<QString, Asset> m_assets; // by clip id
    QList<FCPXMLNode> m_resources;
    FCPXMLNode m_spine{QStringLiteral("spine"), {}, {}};
    // Grows in step with the children of m_spine: entry k describes child k, and attach() relies
    // on that to find the node to hang a removed clip on.
    QList<FCPXMLWriter::SpineClip> m_storyline;
    QList<FCPXMLWriter::RideAlong> m_rideAlongs;
    // Set at the start of run(), before the first offset is worked out.
    FCPXMLFrameRate m_sequenceRate;
    // The spine's exact length. Clips of another rate than the sequence do
    // not fill whole sequence frames, so every offset is this length rounded
    // to the sequence grid rather than a sum of rounded lengths, which would
    // drift a little further from the clips with every splice.
    RationalTime m_spineEnd;
};

QString Build::formatID(FCPXMLFrameRate rate, std::optional<qint64> width, std::optional<qint64> height)
{
    const FCPXMLWriter::FormatKey key{rate, width.value_or(0), height.value_or(0)};
    // Clips of equal rate and size share one format, and a clip that matches the sequence reuses
    // the sequence's format. A missing side is keyed as 0.
    if (const auto it = m_formats.constFind(key); it != m_formats.cend()) return *it;
    QString id = nextID();
    m_formats.insert(key, id);
    QList<FCPXMLNode::Attribute> attributes{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), FCPXMLWriter::formatName(rate, width, height)},
        {QStringLiteral("frameDuration"), FCPXMLTime{rate.frameNum, rate.frameDen}.attribute()},
    };
    if (width) attributes.append({QStringLiteral("width"), QString::number(*width)});
    if (height) attributes.append({QStringLiteral("height"), QString::number(*height)});
    attributes.append({QStringLiteral("colorSpace"), kColorSpace});
    m_resources.append(element(QStringLiteral("format"), std::move(attributes)));
    return id;
}

QString Build::rateUndefinedFormatID()
{
    // One format serves all microphone clips. It has no frameDuration, as sound has no frame grid.
    if (!m_rateUndefined) {
        m_rateUndefined = nextID();
        m_resources.append(element(QStringLiteral("format"), {{QStringLiteral("id"), *m_rateUndefined},
                                                              {QStringLiteral("name"), kRateUndefined}}));
    }
    return *m_rateUndefined;
}

// Made when the first microphone clip needs it, so a recording that no
// kept clip plays leaves no unreferenced asset behind. It still lands after
// every camera asset, as the camera assets are all made before the spine.
QString Build::externalAssetID()
{
    if (m_externalAsset) return *m_externalAsset;
    // The plan must have external audio here; addSegment calls this only once microphoneRange has
    // returned a range.
    const ExportPlan::ExternalAudio& external = *m_plan.externalAudio;
    m_externalAsset = nextID();
    // Set together with the asset, so a caller must ask for the id before it reads
    // m_externalStart.
    m_externalStart = originOf(external.startTimecode);
    QList<FCPXMLNode::Attribute> attributes{
        {QStringLiteral("id"), *m_externalAsset},
        {QStringLiteral("name"), external.filename},
        {QStringLiteral("start"), m_externalStart.nativeAttribute()},
        {QStringLiteral("duration"), FCPXMLTime{roundHalfAway(external.durationS * 48000), 48000}.attribute()},
        {QStringLiteral("hasAudio"), QStringLiteral("1")},
        {QStringLiteral("audioSources"), QStringLiteral("1")},
        {QStringLiteral("audioChannels"), QString::number(external.channels.value_or(1))},
    };
    if (external.sampleRate) attributes.append({QStringLiteral("audioRate"), QString::number(*external.sampleRate)});
    m_resources.append(element(QStringLiteral("asset"), std::move(attributes), {FCPXMLWriter::mediaRep(external.url)}));
    return *m_externalAsset;
}

void Build::addCameraAsset(const ExportPlan::Clip& clip)
{
    // The first clip with an id declares the asset; later ones with the same id reuse it.
    if (m_assets.contains(clip.clipID)) return;
    const ClipMedia& media = clip.media;
    const FCPXMLFrameRate rate = rateOf(media);
    Asset asset;
    // The format is asked for before the asset takes its id, so a new format stands ahead of the
    // asset that refers to it.
    asset.formatID = formatID(rate, media.width, media.height);
    asset.id = nextID();
    asset.start = originOf(media.startTimecode);

    // Truncated, so the asset doesn't claim a last frame the file holds only in part: 10.03 s at
    // 25 fps is 250.75 and gives 250 frames. The small addend saves a product that lands just
    // below a whole number, and the minimum of 1 avoids an empty asset.
    const qint64 frames =
        std::max<qint64>(saturating::trunc(double(rate.frameDen) / double(rate.frameNum) * media.durationS + 1e-6), 1);
    QList<FCPXMLNode::Attribute> attributes{
        {QStringLiteral("id"), asset.id},
        {QStringLiteral("name"), clip.filename},
        {QStringLiteral("start"), asset.start.nativeAttribute()},
        {QStringLiteral("duration"), frameTime(frames, rate).attribute()},
        {QStringLiteral("format"), asset.formatID},
    };
    if (media.videoCodec) {
        attributes.append({QStringLiteral("hasVideo"), QStringLiteral("1")});
        attributes.append({QStringLiteral("videoSources"), QStringLiteral("1")});
    }
    // A known codec stands for the presence of the stream. The channel default of 2 has to agree
    // with the one in sourceChannels(), which lists the same channels for muting.
    if (media.audioCodec) {
        attributes.append({QStringLiteral("hasAudio"), QStringLiteral("1")});
        attributes.append({QStringLiteral("audioSources"), QStringLiteral("1")});
        attributes.append({QStringLiteral("audioChannels"), QString::number(media.audioChannels.value_or(2))});
        if (media.audioSampleRate)
            attributes.append({QStringLiteral("audioRate"), QString::number(*media.audioSampleRate)});
    }
    m_resources.append(element(QStringLiteral("asset"), std::move(attributes), {FCPXMLWriter::mediaRep(clip.url)}));
    m_assets.insert(clip.clipID, asset);
}

void Build::addSegment(const ExportPlan::Clip& clip, const ExportPlan::Segment& segment)
{
    const ClipMedia& media = clip.media;
    const FCPXMLFrameRate rate = rateOf(media);
    const double fps = double(rate.frameDen) / double(rate.frameNum);
    // Each end is rounded on its own, so two segments that meet at one time also meet at one
    // frame. At 25 fps, 1.01 s to 2.03 s becomes frames 25 to 51, which is 26 frames.
    const qint64 f0 = roundHalfAway(fps * segment.sourceStart);
    const qint64 f1 = roundHalfAway(fps * segment.sourceEnd);
    // A segment that rounds to no frames, such as 1.00 s to 1.01 s at 25 fps, is dropped whether
    // it was kept or removed, and so is one with its ends reversed.
    if (f0 >= f1) return;

    // The lookup would insert an empty asset for an unknown id, so addCameraAsset must have run
    // for this clip. Nothing below adds to m_assets, so the reference stays valid.
    const Asset& asset = m_assets[clip.clipID];
    // Source times count from the file's first frame, while the document uses the file's timecode:
    // with a timecode start of 3600 s, frame 25 at 25 fps becomes 3601 s.
    const FCPXMLTime start = frameTime(f0, rate) + asset.start;
    const qint64 frames = saturating::subtract(f1, f0);
    const FCPXMLTime duration = frameTime(frames, rate);
    const double seconds = double(frames) * double(rate.frameNum) / double(rate.frameDen);
    const bool hasAudio = media.audioCodec.has_value();

    // A reason marks a removed segment. The current storyline size is the index of the next kept
    // clip, so the removed one gets anchored where it was cut. It returns before m_spineEnd grows,
    // so it takes no time on the spine.
    if (segment.reason) {
        m_rideAlongs.append(FCPXMLWriter::RideAlong{
            m_storyline.size(), asset.id, asset.formatID,
            clip.filename + QStringLiteral(" — removed: ") + FCPXMLWriter::reasonText(*segment.reason), start, duration,
            FCPXMLTime{rate.frameNum, rate.frameDen}, hasAudio, segment.reason});
        return;
    }

    // The exact end so far, rounded to a sequence frame. After 48 frames of 1001/24000 the end is
    // 2.002 s, or 50.05 frames at 25 fps, so the next clip starts at frame 50.
    const qint64 q = m_spineEnd.framesRounded(m_sequenceRate);
    const FCPXMLTime offset = frameTime(q, m_sequenceRate);
    FCPXMLNode clipNode = element(QStringLiteral("asset-clip"), {
                                                                    {QStringLiteral("ref"), asset.id},
                                                                    {QStringLiteral("offset"), offset.attribute()},
                                                                    {QStringLiteral("name"), clip.filename},
                                                                    {QStringLiteral("start"), start.attribute()},
                                                                    {QStringLiteral("duration"), duration.attribute()},
                                                                });
    // At most half the clip, so fade-in and fade-out can't overlap: a 0.04 s clip gets two fades
    // of 0.02 s, and from 0.06 s upward they stay at 0.03 s.
    std::optional<FCPXMLNode> fade = FCPXMLWriter::audioFade(std::min(seconds * 0.5, 0.03));

    // The microphone replaces the camera sound only where the recording
    // covers this piece; elsewhere the camera is heard. The composition asks
    // the same question, so the render agrees.
    const std::optional<MicrophoneRange> microphone = microphoneRange(m_plan, clip, segment);
    if (microphone) {
        // Must come before micStart is computed, because the first call also sets m_externalStart.
        const QString externalID = externalAssetID();
        clipNode.attributes.append({QStringLiteral("srcEnable"), QStringLiteral("video")});
        // Held at 0 or above, so the clip can't begin before the recording's first sample.
        const FCPXMLTime micStart =
            FCPXMLTime{std::max<qint64>(roundHalfAway(microphone->startS * 48000), 0), 48000} + m_externalStart;
        // The offset of a connected clip is measured in its parent's time, so using the parent's
        // own start makes both begin together. Lane -1 puts the microphone below the spine, and
        // equal durations make them end together.
        FCPXMLNode micNode =
            element(QStringLiteral("asset-clip"), {
                                                      {QStringLiteral("ref"), externalID},
                                                      {QStringLiteral("lane"), QStringLiteral("-1")},
                                                      {QStringLiteral("offset"), start.attribute()},
                                                      {QStringLiteral("name"), m_plan.externalAudio->filename},
                                                      {QStringLiteral("start"), micStart.attribute()},
                                                      {QStringLiteral("duration"), duration.attribute()},
                                                      {QStringLiteral("format"), rateUndefinedFormatID()},
                                                      {QStringLiteral("audioRole"), kDialogue},
                                                  });
        // The fade belongs to the clip that is heard: the microphone here, the camera clip in the
        // other branch.
        if (fade) micNode.children.append(*fade);
        clipNode.children.append(std::move(micNode));
        if (hasAudio) clipNode.children.append(FCPXMLWriter::mutedCameraChannels(media));
    } else if (hasAudio) {
        clipNode.attributes.append({QStringLiteral("audioRole"), kDialogue});
        if (fade) clipNode.children.append(*fade);
    }

    // The start is taken from the same rounded frame as the offset, so lanes are chosen by the
    // positions written to the document.
    m_storyline.append(FCPXMLWriter::SpineClip{
        start, duration, double(q) * double(m_sequenceRate.frameNum) / double(m_sequenceRate.frameDen)});
    m_spine.children.append(std::move(clipNode));
    // Grows only after the offset was taken, and by the exact length, not the rounded one.
    m_spineEnd += RationalTime::frames(frames, rate);
}

FCPXMLDocument Build::run()
{
    // 1. The sequence takes the first clip's rate. Its size comes from the
    // first clip that has one: a sequence format without a size is not one
    // an editor can use, so a first clip without a picture size does not
    // decide it, and a plan without any sizes falls back to 1920 × 1080.
    const ExportPlan::Clip* first = m_plan.clips.isEmpty() ? nullptr : &m_plan.clips.first();
    m_sequenceRate = first ? rateOf(first->media) : FCPXMLFrameRate(25.0);
    std::optional<qint64> width, height;
    // An empty plan keeps both sides unset and still gives a document, with an empty spine and a
    // format named as undefined.
    if (first) {
        width = qint64(1920);
        height = qint64(1080);
        for (const ExportPlan::Clip& clip : m_plan.clips) {
            // Both sides must be usable in the same clip, so the width of one clip is never paired
            // with the height of another.
            if (usableSide(clip.media.width) && usableSide(clip.media.height)) {
                width = clip.media.width;
                height = clip.media.height;
                break;
            }
        }
    }
    // The first id handed out, so the sequence's format is r1 and heads the resources.
    const QString sequenceFormat = formatID(m_sequenceRate, width, height);

    // 2. Camera assets, one per clip id.
    for (const ExportPlan::Clip& clip : m_plan.clips) addCameraAsset(clip);

    // 3–4. The spine; the external asset appears with its first use.
    for (const ExportPlan::Clip& clip : m_plan.clips)
        for (const ExportPlan::Segment& segment : clip.segments) addSegment(clip, segment);

    // 5. Removed clips ride along.
    const qint64 endFrames = m_spineEnd.framesRounded(m_sequenceRate);
    // Has to run after the last segment, when the anchors and the end are final, and before
    // m_spine is moved into the sequence.
    FCPXMLWriter::attach(m_rideAlongs, m_spine, m_storyline,
                         double(endFrames) * double(m_sequenceRate.frameNum) / double(m_sequenceRate.frameDen));

    // 6. Sequence, project, event, library, root.
    FCPXMLNode sequence = element(QStringLiteral("sequence"),
                                  {
                                      {QStringLiteral("format"), sequenceFormat},
                                      {QStringLiteral("duration"), frameTime(endFrames, m_sequenceRate).attribute()},
                                      {QStringLiteral("tcStart"), QStringLiteral("0s")},
                                      {QStringLiteral("tcFormat"), QStringLiteral("NDF")},
                                      {QStringLiteral("audioLayout"), QStringLiteral("stereo")},
                                      {QStringLiteral("audioRate"), QStringLiteral("48k")},
                                  },
                                  {std::move(m_spine)});
    FCPXMLNode project =
        element(QStringLiteral("project"), {{QStringLiteral("name"), m_plan.projectName}}, {std::move(sequence)});
    FCPXMLNode event =
        element(QStringLiteral("event"), {{QStringLiteral("name"), QStringLiteral("Kavri")}}, {std::move(project)});
    FCPXMLNode library = element(QStringLiteral("library"), {}, {std::move(event)});
    FCPXMLNode resources = element(QStringLiteral("resources"), {}, std::move(m_resources));
    return FCPXMLDocument{element(QStringLiteral("fcpxml"), {{QStringLiteral("version"), QStringLiteral("1.13")}},
                                  {std::move(resources), std::move(library)})};
}

} // namespace

FCPXMLDocument FCPXMLWriter::document(const ExportPlan& plan) { return Build(plan).run(); }

std::optional<QString> FCPXMLWriter::rateToken(FCPXMLFrameRate rate)
{
    static const std::pair<double, const char*> table[] = {
        {24000.0 / 1001, "2398"}, {24, "24"}, {25, "25"}, {30000.0 / 1001, "2997"}, {30, "30"}, {50, "50"},
        {60000.0 / 1001, "5994"}, {60, "60"},
    };
    // A zero frame length would make the rate infinite.
    if (rate.frameNum == 0) return std::nullopt;
    const double fps = double(rate.frameDen) / double(rate.frameNum);
    // The tolerance of 0.01 takes in small rounding differences yet keeps neighbours apart:
    // 24000/1001 is about 23.976, which is 0.024 away from 24. A rate such as 15 matches nothing.
    for (const auto& [value, token] : table)
        if (std::fabs(value - fps) < 0.01) return QString::fromLatin1(token);
    return std::nullopt;
}

QString FCPXMLWriter::formatName(FCPXMLFrameRate rate, std::optional<qint64> width, std::optional<qint64> height)
{
    // Without a usable size and a listed rate no name can be built. Otherwise 1920 × 1080 at
    // 1001/24000 gives FFVideoFormat1080p2398, and 3840 × 2160 at 25 fps gives
    // FFVideoFormat3840x2160p25.
    if (!usableSide(width) || !usableSide(height)) return kRateUndefined;
    const auto token = rateToken(rate);
    if (!token) return kRateUndefined;
    QString size;
    if (*width == 1280 && *height == 720)
        size = QStringLiteral("720");
    else if (*width == 1920 && *height == 1080)
        size = QStringLiteral("1080");
    else
        size = QString::number(*width) + u'x' + QString::number(*height);
    return QStringLiteral("FFVideoFormat") + size + u'p' + *token;
}

QString FCPXMLWriter::sourceChannels(const ClipMedia& media)
{
    // An unknown count is taken as stereo and gives "1, 2"; a count below 1 still lists channel 1.
    const qint64 n = std::max<qint64>(media.audioChannels.value_or(2), 1);
    QString out;
    for (qint64 i = 1; i <= n; ++i) {
        if (i > 1) out += u", ";
        out += QString::number(i);
    }
    return out;
}

FCPXMLNode FCPXMLWriter::mediaRep(const QUrl& url)
{
    QUrl absolute = url;
    // Local files and bare paths become absolute file URLs, with a relative path resolved against
    // the working directory; other URLs pass through unchanged.
    if (url.isLocalFile() || url.scheme().isEmpty()) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
        absolute = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    }
    return element(QStringLiteral("media-rep"), {{QStringLiteral("kind"), QStringLiteral("original-media")},
                                                 {QStringLiteral("src"), QString::fromUtf8(absolute.toEncoded())}});
}

std::optional<FCPXMLNode> FCPXMLWriter::audioFade(double durationS)
{
    const double samples = std::round(durationS * 48000);
    // Written as a negation so that NaN is refused along with fades that round to no sample. A
    // fade of 0.03 s gives 1440 samples.
    if (!(samples >= 1)) return std::nullopt;
    const QString d = FCPXMLTime{qint64(samples), 48000}.attribute();
    return element(QStringLiteral("adjust-volume"), {{QStringLiteral("amount"), QStringLiteral("0dB")}},
                   {element(QStringLiteral("param"), {{QStringLiteral("name"), QStringLiteral("amount")}},
                            {element(QStringLiteral("fadeIn"), {{QStringLiteral("type"), QStringLiteral("easeIn")},
                                                                {QStringLiteral("duration"), d}}),
                             element(QStringLiteral("fadeOut"), {{QStringLiteral("type"), QStringLiteral("easeOut")},
                                                                 {QStringLiteral("duration"), d}})})});
}

FCPXMLNode FCPXMLWriter::mutedCameraChannels(const ClipMedia& media)
{
    return element(QStringLiteral("audio-channel-source"), {{QStringLiteral("srcCh"), sourceChannels(media)},
                                                            {QStringLiteral("enabled"), QStringLiteral("0")},
                                                            {QStringLiteral("active"), QStringLiteral("0")}});
}

QString FCPXMLWriter::reasonText(CutReason reason) { return cutReasonLabel(reason).toLower(); }

void FCPXMLWriter::attach(const QList<RideAlong>& rideAlongs, FCPXMLNode& spine, const QList<SpineClip>& storyline,
                          double sequenceEnd)
{
    // Without a kept clip there is nothing to anchor to, so the removed clips are left out.
    if (storyline.isEmpty() || rideAlongs.isEmpty()) return;
    QList<double> laneEnds;
    for (const RideAlong& ride : rideAlongs) {
        // An index equal to the storyline's size means no kept clip followed, so the last one
        // serves as anchor.
        const qsizetype k = std::min(ride.anchorIndex, storyline.size() - 1);
        const SpineClip& anchor = storyline[k];
        FCPXMLTime offset;
        double t = 0;
        // The offset is in the anchor's own time, while t is on the sequence timeline. For a last
        // clip that starts at 3601 s and lasts 2 s the offset is 3603 s, whereas t is the
        // sequence's end.
        if (ride.anchorIndex >= storyline.size()) {
            offset = anchor.start + anchor.duration;
            t = sequenceEnd;
        } else {
            offset = anchor.start;
            t = anchor.timelineStart;
        }

        // Takes the lowest lane whose last clip has ended by t. If clips of 4 s and 2 s both start
        // at 10 s, they fill lanes 1 and 2 until 14 s and 12 s, and one starting at 12 s goes to
        // lane 2. Since a lane remembers just its latest end, the clips must come in timeline
        // order, as addSegment collects them.
        qsizetype lane = 0;
        while (lane < laneEnds.size() && laneEnds[lane] > t + 1e-6) ++lane;
        if (lane == laneEnds.size()) laneEnds.append(0);
        laneEnds[lane] = t + ride.duration.seconds();

        const QString reason = ride.reason ? reasonText(*ride.reason) : QString();
        // Lanes are written from 1 upward, above the spine and clear of the microphone's lane -1.
        // Being disabled, the clip is visible in the timeline but does not play.
        QList<FCPXMLNode::Attribute> attributes{
            {QStringLiteral("ref"), ride.assetID},
            {QStringLiteral("lane"), QString::number(lane + 1)},
            {QStringLiteral("offset"), offset.attribute()},
            {QStringLiteral("name"), ride.name},
            {QStringLiteral("start"), ride.start.attribute()},
            {QStringLiteral("duration"), ride.duration.attribute()},
            {QStringLiteral("enabled"), QStringLiteral("0")},
            {QStringLiteral("format"), ride.formatID},
        };
        if (ride.hasAudio) attributes.append({QStringLiteral("audioRole"), kDialogue});
        // The marker starts at the clip's own start and lasts one frame, so it sits on the first
        // frame and carries the reason.
        FCPXMLNode node = element(
            QStringLiteral("asset-clip"), std::move(attributes),
            {element(QStringLiteral("marker"), {{QStringLiteral("start"), ride.start.attribute()},
                                                {QStringLiteral("duration"), ride.frameDuration.attribute()},
                                                {QStringLiteral("value"), QStringLiteral("Kavri: ") + reason}})});

        if (k >= spine.children.size()) continue;
        QList<FCPXMLNode>& children = spine.children[k].children;
        qsizetype at = children.size();
        // The FCPXML DTD wants connected clips ahead of audio-channel-source, so the node goes in
        // before the muted camera channels. Where there are none it goes last, behind any volume
        // fade, which must come first.
        for (qsizetype i = 0; i < children.size(); ++i) {
            if (children[i].name == u"audio-channel-source") {
                at = i;
                break;
            }
        }
        children.insert(at, std::move(node));
    }
}

} // namespace kavri
