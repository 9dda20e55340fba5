#include "ui/review/player/composition_playlist.h"

#include <QMap>

#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>

#include <optional>

namespace kavri {

namespace {

// Numbers for the playlist and the filters: locale-free and quick, as a long
// cut holds thousands of them.
QString number(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 9);
    return QString::fromLatin1(buf, r.ptr - buf);
}

// One laid stretch of the composition: its picture piece, its sound piece,
// both, or neither (a file that could not be read keeps its place).
struct Laid {
    RationalTime start;
    RationalTime duration;
    const Composition::Piece* picture = nullptr;
    const Composition::Piece* sound = nullptr;
};

QList<Laid> laidPieces(const Composition& comp)
{
    QList<RationalTime> bounds{RationalTime()};
    bounds.append(comp.splices);
    bounds.append(comp.duration);
    QList<Laid> laid;
    qsizetype i = 0, j = 0;
    const QList<Composition::Piece>& v = comp.video.pieces;
    const QList<Composition::Piece>& a = comp.audio.pieces;
    for (qsizetype k = 0; k + 1 < bounds.size(); ++k) {
        Laid l{bounds[k], bounds[k + 1] - bounds[k]};
        if (!(l.duration > RationalTime())) continue;
        while (i < v.size() && v[i].start < l.start) ++i;
        while (j < a.size() && a[j].start < l.start) ++j;
        if (i < v.size() && v[i].start == l.start) l.picture = &v[i];
        if (j < a.size() && a[j].start == l.start) l.sound = &a[j];
        laid.append(l);
    }
    return laid;
}

// Half a frame of the clip whose picture the stretch shows.
double halfFrameOf(const Composition& comp, const Laid& l)
{
    const Composition::Piece* p = l.picture ? l.picture : l.sound;
    if (!p) return 0.0;
    const Composition::Source& src = comp.sources[p->source];
    if (!l.picture && src.isMicrophone) return 0.0;
    return double(src.frameDuration.frameNum) / double(src.frameDuration.frameDen) / 2;
}

// Microseconds are far finer than a sample; short texts keep a long
// expression small.
QString micro(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    return QString::fromLatin1(buf, r.ptr - buf);
}

// Appends the gain of ramps [lo, hi): 1 outside every ramp. Written into
// one string, as a cut of a thousand pieces gives a long expression.
void appendGain(QString& out, const QList<Composition::FadeRamp>& ramps, qsizetype lo, qsizetype hi)
{
    if (hi - lo == 1) {
        const Composition::FadeRamp& r = ramps[lo];
        const double span = r.endS - r.startS;
        const double slope = span > 0 ? (double(r.toVolume) - double(r.fromVolume)) / span : 0;
        const QString start = micro(r.startS);
        out.append(QLatin1String("if(lt(t,")).append(start).append(QLatin1String("),1,if(lt(t,"));
        out.append(micro(r.endS)).append(QLatin1String("),")).append(micro(r.fromVolume));
        out.append(QLatin1String("+(")).append(micro(slope)).append(QLatin1String(")*(t-")).append(start);
        out.append(QLatin1String("),1))"));
        return;
    }
    const qsizetype mid = (lo + hi) / 2;
    out.append(QLatin1String("if(lt(t,")).append(micro(ramps[mid].startS)).append(QLatin1String("),"));
    appendGain(out, ramps, lo, mid);
    out += QLatin1Char(',');
    appendGain(out, ramps, mid, hi);
    out += QLatin1Char(')');
}

} // namespace

QString CompositionPlaylist::fadeFilter(const QList<Composition::FadeRamp>& fades)
{
    if (fades.isEmpty()) return {};
    QString out = QStringLiteral("lavfi=[aeval=exprs='val(ch)*(");
    out.reserve(fades.size() * 128);
    appendGain(out, fades, 0, fades.size());
    out += QLatin1String(")':c=same]");
    return out;
}

double CompositionPlaylist::compositionTime(double playerS) const
{
    // The last stretch that starts at or before the time.
    auto it =
        std::upper_bound(leads.cbegin(), leads.cend(), playerS, [](double t, const Lead& l) { return t < l.startS; });
    if (it == leads.cbegin()) return std::max(0.0, playerS);
    return std::max(0.0, playerS - std::prev(it)->earlyS);
}

namespace {

// The frames of the source one stretch shows, and the one on screen at a time.
struct StretchFrames {
    double first = 0;
    double last = 0;
    double at = 0;
};

// In frames of the source; a time a hair before a frame's start is taken as
// that frame, as sums of frame durations rarely land exactly.
constexpr double kFrameSlack = 1e-6;

StretchFrames stretchFrames(const CompositionPlaylist::Lead& l, double s)
{
    const double f = l.frameS;
    // The stretch shows the frames starting within [source start, end) less
    // half a frame: each the picture nearest its frame's start. Frames that
    // would come before the first picture show that one.
    StretchFrames out;
    out.first = std::max(std::ceil((l.sourceStartS - f / 2) / f - kFrameSlack),
                         std::floor((l.firstPictureS + f / 2) / f + kFrameSlack));
    out.last = std::max(out.first, std::ceil((l.sourceStartS + l.lengthS - f / 2) / f - kFrameSlack) - 1);
    out.at = std::clamp(std::floor((l.sourceStartS + s - l.startS) / f + kFrameSlack), out.first, out.last);
    return out;
}

// Where frame k of a stretch starts in composition time.
double frameStart(const CompositionPlaylist::Lead& l, double k)
{
    return std::max(l.startS, l.startS + k * l.frameS - l.sourceStartS);
}

} // namespace

double CompositionPlaylist::seekTime(double s) const
{
    auto it = std::upper_bound(leads.cbegin(), leads.cend(), s, [](double t, const Lead& l) { return t < l.startS; });
    if (it == leads.cbegin()) return s;
    const Lead& l = *std::prev(it);
    if (l.frameS <= 0) return s;
    return frameStart(l, stretchFrames(l, s).at);
}

double CompositionPlaylist::steppedFrame(const QList<Lead>& leads, double s, int frames, double blankFrameS,
                                         double durationS)
{
    auto it = std::upper_bound(leads.cbegin(), leads.cend(), s, [](double t, const Lead& l) { return t < l.startS; });
    if (it == leads.cbegin() || !(blankFrameS > 0)) return s;
    qsizetype i = std::prev(it) - leads.cbegin();
    // A stretch without pictures is stepped through in blank frames from its start.
    const auto grid = [&](qsizetype n) {
        Lead l = leads[n];
        if (l.frameS <= 0) {
            l.frameS = blankFrameS;
            l.sourceStartS = 0;
        }
        return l;
    };
    Lead l = grid(i);
    StretchFrames k = stretchFrames(l, s);
    for (int left = std::abs(frames); left > 0; --left) {
        if (frames > 0 && k.at < k.last) {
            ++k.at;
        } else if (frames < 0 && k.at > k.first) {
            --k.at;
        } else if (frames > 0) {
            if (i + 1 >= leads.size()) return durationS;
            l = grid(++i);
            k = stretchFrames(l, l.startS);
        } else {
            if (i == 0) return 0;
            l = grid(--i);
            k = stretchFrames(l, l.startS);
            k.at = k.last;
        }
    }
    return frameStart(l, k.at);
}

QString CompositionPlaylist::entry(const QString& path, double startS, double lengthS)
{
    return QLatin1Char('%') + QString::number(path.toUtf8().size()) + QLatin1Char('%') + path + QLatin1String(",start=")
           + number(startS) + QLatin1String(",length=") + number(lengthS);
}

QList<CompositionPlaylist::Lead> CompositionPlaylist::leadsOf(const Composition& comp)
{
    QList<Lead> leads;
    for (const Laid& l : laidPieces(comp)) {
        const Composition::Piece* shown = l.picture ? l.picture : l.sound;
        const double early = halfFrameOf(comp, l);
        leads.append(Lead{l.start.seconds(), early, l.duration.seconds(), shown ? shown->sourceStartS() : 0, 2 * early,
                          l.picture ? comp.sources[l.picture->source].firstPictureS : 0});
    }
    return leads;
}

CompositionPlaylist CompositionPlaylist::of(const Composition& comp)
{
    const QList<Laid> laid = laidPieces(comp);

    const auto shiftOf = [&](const Laid& l) { return halfFrameOf(comp, l); };
    const auto entryOf = [&](const Composition::Piece* piece, const Laid& l) {
        // Black and silent where nothing could be read.
        if (!piece)
            return entry(QStringLiteral("av://lavfi:color=c=black:s=16x16:d=") + number(l.duration.seconds()), 0,
                         l.duration.seconds());
        // The player reads the stored timestamps.
        const Composition::Source& src = comp.sources[piece->source];
        return entry(src.path, src.timestampOriginS + piece->sourceStartS() - shiftOf(l), l.duration.seconds());
    };

    CompositionPlaylist out;
    for (const Laid& l : laid)
        if (l.sound
            && (!l.picture || l.sound->source != l.picture->source || l.sound->sourceStart != l.picture->sourceStart))
            out.separateSound = true;

    QStringList parts{QStringLiteral("edl://!no_chapters")};
    for (const Laid& l : laid) parts.append(entryOf(l.picture ? l.picture : l.sound, l));
    out.leads = leadsOf(comp);
    if (out.separateSound) {
        parts.append(QStringLiteral("!new_stream"));
        for (const Laid& l : laid) parts.append(entryOf(l.sound ? l.sound : l.picture, l));
    }
    out.url = parts.join(QLatin1Char(';'));
    out.soundFilter = fadeFilter(comp.fades);

    QMap<int, RationalTime> turned; // by rotation, how long it is shown
    for (const Composition::Piece& p : comp.video.pieces) turned[comp.sources[p.source].rotation] += p.duration;
    int rotation = 0;
    RationalTime longest;
    for (auto it = turned.cbegin(); it != turned.cend(); ++it)
        if (it.value() > longest) {
            longest = it.value();
            rotation = it.key();
        }
    if (rotation == 90)
        out.pictureFilter = QStringLiteral("lavfi=[transpose=clock]");
    else if (rotation == 180)
        out.pictureFilter = QStringLiteral("lavfi=[hflip,vflip]");
    else if (rotation == 270)
        out.pictureFilter = QStringLiteral("lavfi=[transpose=cclock]");
    return out;
}

} // namespace kavri
