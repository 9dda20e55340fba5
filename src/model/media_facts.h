#pragma once

#include "model/json_coding.h"

#include <QHash>
#include <QString>

#include <optional>

namespace kavri {

// Where a start timecode came from.
enum class MediaTimecodeSource { bwfTimeReference, timecodeTrack };

template <>
struct EnumTraits<MediaTimecodeSource> {
    static constexpr std::array table{
        std::pair{MediaTimecodeSource::bwfTimeReference, std::string_view("bwf_time_reference")},
        std::pair{MediaTimecodeSource::timecodeTrack, std::string_view("timecode_track")},
    };
};

// A media file's start timecode as an exact time, value / timescale seconds.
struct MediaTimecode {
    using Source = MediaTimecodeSource;

    qint64 value = 0;
    qint64 timescale = 1;
    Source source = Source::timecodeTrack;
    std::optional<QString> text; // as found in the media, or the label of the time reference

    bool operator==(const MediaTimecode&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("value", &MediaTimecode::value), required("timescale", &MediaTimecode::timescale),
                          required("source", &MediaTimecode::source), optional("text", &MediaTimecode::text)};
    }

    // Reads "HH:MM:SS:FF" (";" anywhere marks drop-frame) at the given frame
    // rate. Nothing for malformed or out-of-range text, a rate that is not a
    // finite number in (0, 1000] fps, or arithmetic that would not fit 64 bits.
    static std::optional<MediaTimecode> parse(const QString& timecode, double fps);

    // "HH:MM:SS.mmm"; negative and NaN count as 0, milliseconds never carry
    // into the seconds. Any input gives a text.
    static QString label(double seconds);
};

// The measured facts of one media file.
struct ClipMedia {
    QString clipID;
    double durationS = 0;
    std::optional<double> fps;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<QString> videoCodec;
    std::optional<QString> audioCodec; // absent: the file has no audio
    std::optional<qint64> audioSampleRate;
    std::optional<qint64> audioChannels;
    std::optional<MediaTimecode> startTimecode;

    bool operator==(const ClipMedia&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("clipId", &ClipMedia::clipID),
                          required("durationS", &ClipMedia::durationS),
                          optional("fps", &ClipMedia::fps),
                          optional("width", &ClipMedia::width),
                          optional("height", &ClipMedia::height),
                          optional("videoCodec", &ClipMedia::videoCodec),
                          optional("audioCodec", &ClipMedia::audioCodec),
                          optional("audioSampleRate", &ClipMedia::audioSampleRate),
                          optional("audioChannels", &ClipMedia::audioChannels),
                          optional("startTimecode", &ClipMedia::startTimecode)};
    }

    // "1920×1080" when both sides are known and at least 1.
    std::optional<QString> resolution() const;

    // Refuses numbers no media file has: a duration longer than
    // maxMediaSeconds, a frame rate above maxFps (either way round). A
    // damaged probe document then fails as a whole instead of handing on
    // numbers whose frame and sample counts do not fit 64 bits. A rate or
    // duration of 0, which a probe writes when it found none, stays valid.
    void afterDecode() const;
};

// Thirty years: longer than any recording, small enough that its count of
// samples or microseconds fits 64 bits with room to spare.
inline constexpr double maxMediaSeconds = 1e9;
// Far above any stream's stated rate, even the odd time-base rates some
// files report.
inline constexpr double maxFps = 1e9;

} // namespace kavri
