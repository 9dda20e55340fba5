/*
 * Turns timecode text into an exact fraction of seconds, formats seconds as a label, and checks a
 * clip's numbers. Parsing runs one way: rate check, split into pieces, whole numbers, range
 * checks, frame count, drop-frame correction, then value over timescale; a step that does not fit
 * ends it with nothing. The label clamps its input instead and gives a text, while the check after
 * decoding throws.
 */
#include "model/media_facts.h"

#include "model/saturating.h"

#include "model/frame_rate.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kavri {

namespace {

// No real footage runs faster; anything above is a broken or hostile tag.
constexpr double kMaxFrameRate = 1000.0;

using saturating::kInt64Limit;

// A decimal whole number: optional "+" or "-", then ASCII digits only.
std::optional<qint64> readWhole(QStringView piece)
{
    QStringView digits = piece;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) digits = digits.mid(1);
    if (digits.isEmpty()) return std::nullopt;
    for (const QChar c : digits)
        if (c < u'0' || c > u'9') return std::nullopt;

    // from_chars accepts a leading minus but no plus, so either sign is stripped above and only a
    // minus is put back.
    QByteArray latin = digits.toLatin1();
    if (piece.front() == u'-') latin.prepend('-');
    qint64 value = 0;
    const auto [end, ec] = std::from_chars(latin.constData(), latin.constData() + latin.size(), value);
    // Digits that do not fit 64 bits arrive here as an error code, never as a wrapped number.
    if (ec != std::errc() || end != latin.constData() + latin.size()) return std::nullopt;
    return value;
}

} // namespace

std::optional<MediaTimecode> MediaTimecode::parse(const QString& timecode, double fps)
{
    // Checked before the rate reaches any integer arithmetic.
    if (!std::isfinite(fps) || fps <= 0 || fps > kMaxFrameRate) return std::nullopt;

    const bool dropFrame = timecode.contains(u';');

    std::vector<QStringView> pieces;
    qsizetype start = 0;
    // Runs one step past the last character, so the end of the text closes the final piece as a
    // separator would.
    for (qsizetype i = 0; i <= timecode.size(); ++i) {
        if (i == timecode.size() || timecode[i] == u':' || timecode[i] == u';') {
            if (i > start) pieces.push_back(QStringView(timecode).mid(start, i - start));
            start = i + 1;
        }
    }
    if (pieces.size() != 4) return std::nullopt;

    qint64 parts[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const auto v = readWhole(pieces[i]);
        if (!v) return std::nullopt;
        parts[i] = *v;
    }
    const qint64 hours = parts[0], minutes = parts[1], seconds = parts[2], frames = parts[3];
    if (hours < 0 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 || frames < 0) return std::nullopt;

    const qint64 nominal = std::llround(fps); // fps <= 1000, so this fits
    // Frames are numbered by the rounded rate: 29.97 gives 30, so 0 to 29 are valid. A rate of 0.4
    // rounds to 0 and is refused.
    if (nominal < 1 || frames >= nominal) return std::nullopt;

    qint64 totalMinutes = 0, totalSeconds = 0, frameCount = 0;
    if (__builtin_mul_overflow(hours, qint64(60), &totalMinutes)
        || __builtin_add_overflow(totalMinutes, minutes, &totalMinutes)
        || __builtin_mul_overflow(totalMinutes, qint64(60), &totalSeconds)
        || __builtin_add_overflow(totalSeconds, seconds, &totalSeconds)
        || __builtin_mul_overflow(totalSeconds, nominal, &frameCount)
        || __builtin_add_overflow(frameCount, frames, &frameCount))
        return std::nullopt;

    // "01:00:00;00" at 29.97 counts 108000 frames, less 2 * (60 - 6) = 108, which leaves 107892. A
    // nominal rate of 24 has no drop-frame form here and is refused.
    if (dropFrame) {
        if (nominal % 30 != 0) return std::nullopt;
        // Two frame numbers per minute at nominal 30 (four at 60), none in
        // every tenth minute. Cannot overflow: it is far below frameCount.
        frameCount -= (nominal / 15) * (totalMinutes - totalMinutes / 10);
    }
    if (frameCount < 0) return std::nullopt;

    // Built from the real rate, not the nominal one: the count above numbers frames, and this
    // gives how long each one lasts.
    const FCPXMLFrameRate duration(fps);
    MediaTimecode out;
    if (__builtin_mul_overflow(frameCount, duration.frameNum, &out.value)) return std::nullopt;
    out.timescale = duration.frameDen;
    out.source = Source::timecodeTrack;
    out.text = timecode;
    return out;
}

QString MediaTimecode::label(double seconds)
{
    const double s = (std::isnan(seconds) || seconds < 0) ? 0.0 : seconds;

    qint64 whole = 0;
    qint64 ms = 0;
    if (s < kInt64Limit) {
        const double truncated = std::trunc(s);
        whole = qint64(truncated);
        // Capped rather than carried: 59.9996 stays in second 59.
        ms = std::min<qint64>(std::llround((s - truncated) * 1000), 999);
    } else {
        // Infinite or beyond 64 bits: the largest time we can write.
        whole = std::numeric_limits<qint64>::max();
    }

    // 3661 gives 1 hour, (3661 - 3600) / 60 = 1 minute and 1 second. Hours are not wrapped at 24;
    // the field widens past two digits.
    const qint64 hours = whole / 3600;
    const qint64 minutes = (whole - hours * 3600) / 60;
    const qint64 secs = whole % 60;
    return QString::asprintf("%02lld:%02lld:%02lld.%03lld", static_cast<long long>(hours),
                             static_cast<long long>(minutes), static_cast<long long>(secs), static_cast<long long>(ms));
}

std::optional<QString> ClipMedia::resolution() const
{
    if (!width || !height || *width < 1 || *height < 1) return std::nullopt;
    return QString::number(*width) + QChar(0x00D7) + QString::number(*height);
}

void ClipMedia::afterDecode() const
{
    // Negated so that NaN, for which <= is false, is refused along with infinities and oversized
    // values.
    if (!(std::fabs(durationS) <= maxMediaSeconds))
        throw json::DecodeError(QStringLiteral("duration %1 s is not a media duration").arg(durationS));
    if (fps && !(std::fabs(*fps) <= maxFps))
        throw json::DecodeError(QStringLiteral("frame rate %1 is not a media frame rate").arg(*fps));
}

} // namespace kavri
