/*
 * Defines the measurements document as nested structs and tells the JSON layer how to map them. A
 * fields() table ties JSON keys to members; FloatData has no such table and goes through its own
 * Codec, while the two enums get their text from EnumTraits. One Measurements holds a list of Clip
 * entries, whose optional parts stay empty when a step did not apply or gave no result. Sections
 * with a kVersion also store it as a member, so a value travels with the version of the method
 * behind it.
 */
#pragma once

#include "media/ffmpeg_runner.h"
#include "model/detected_cut.h"
#include "model/json_coding.h"
#include "model/probe_document.h"
#include "model/sync_document.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace kavri {

// "measurements.json": what the measurement pass found in a job's clips,
// handed to the service next to one compact audio file per clip. Written
// once into the job's staging folder and never read back by the application;
// the decoder exists for tests and tools.
struct Measurements {
    // Copied into the schema member of a new document, which is what gets written.
    static constexpr const char* kSchema = "measurements/3";

    // A new value also needs an entry in the EnumTraits table below, which holds its JSON text.
    enum class JobType { process, ingest };

    // Envelope and motion curves travel as Base64 text of their values laid
    // end to end as little-endian 32-bit floats. Kept as the ASCII bytes of
    // that text: an hour of envelope is megabytes, so it is not held twice
    // over as UTF-16.
    struct FloatData {
        // Base64 takes 4 characters per 3 bytes: an hour at 200 values a second is 720,000 values,
        // 2,880,000 bytes and 3,840,000 characters. Equality compares this text, not the floats.
        QByteArray base64;

        bool operator==(const FloatData&) const = default;
        // Keeps the order of the values; no values give an empty text.
        static FloatData pack(const std::vector<float>& values);
        // The raw bytes (4 per value); nothing when the text is not Base64.
        std::optional<QByteArray> bytes() const;
    };

    // The exporter leaves the whole block out when the version is unknown or empty, rather than
    // writing an empty text.
    struct Meta {
        QString ffmpegVersion;

        bool operator==(const Meta&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("ffmpegVersion", &Meta::ffmpegVersion)};
        }
    };

    // A stored copy of a decode check. The verdict is kept as text, so a reader does not need the
    // enum of FFmpegRunner.
    struct Integrity {
        static constexpr const char* kVersion = "media-integrity/2";

        // A member beside the constant because fields() works with pointers to members, which a
        // static constant has not. A decoded document thus keeps the version it was written with.
        QString version = QString::fromLatin1(kVersion);
        qint64 decodedFrames = 0;
        qint64 expectedFrames = 0;
        qint64 decodeErrorLines = 0;
        std::optional<double> sampledS;
        // Not below 0 when built from a check; the constructor clamps it.
        double frameLossRatio = 0;
        QString verdict = QStringLiteral("clean");

        // Has to be declared, since the converting constructor below suppresses the implicit one.
        Integrity() = default;
        explicit Integrity(const FFmpegRunner::DecodeIntegrity& check);

        bool operator==(const Integrity&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("version", &Integrity::version),
                              required("decodedFrames", &Integrity::decodedFrames),
                              required("expectedFrames", &Integrity::expectedFrames),
                              required("decodeErrorLines", &Integrity::decodeErrorLines),
                              optional("sampledS", &Integrity::sampledS),
                              required("frameLossRatio", &Integrity::frameLossRatio),
                              required("verdict", &Integrity::verdict)};
        }
    };

    // Filled by the ingest export only. The exporter builds it by position as version, threshold,
    // events, so the order of the members must not change without it.
    struct Cuts {
        static constexpr const char* kVersion = "scdet/3";

        QString version = QString::fromLatin1(kVersion);
        // The setting the detector ran with, stored because the events depend on it.
        double threshold = 0;
        std::vector<DetectedCut> events;

        bool operator==(const Cuts&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("version", &Cuts::version), required("threshold", &Cuts::threshold),
                              required("events", &Cuts::events)};
        }
    };

    // The noise level and minimum duration are the settings given to the detector, kept beside the
    // intervals they produced. An empty list means that detection ran and found nothing; detection
    // that failed leaves the whole block absent from the clip.
    struct Silences {
        static constexpr const char* kVersion = "silencedetect/1";
        // Which recording was measured: the clip's stretch of the external
        // microphone recording, or the clip's own sound.
        enum class Source { external, clip };

        QString version = QString::fromLatin1(kVersion);
        double noiseDb = 0;
        double minDurationS = 0;
        Source source = Source::clip;
        std::vector<FFmpegRunner::Silence> intervals;

        bool operator==(const Silences&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("version", &Silences::version), required("noiseDb", &Silences::noiseDb),
                              required("minDurationS", &Silences::minDurationS), required("source", &Silences::source),
                              required("intervals", &Silences::intervals)};
        }
    };

    // A loudness curve at a fixed rate: at 200 values a second, 12,000 frames cover 60 seconds.
    struct Envelope {
        static constexpr double kRateHz = 200;

        double rateHz = kRateHz;
        // The number of floats in data, so the decoded bytes should be 4 times as many.
        qint64 frames = 0;
        FloatData data;

        bool operator==(const Envelope&) const = default;
        static Envelope of(const std::vector<float>& values);
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("rateHz", &Envelope::rateHz), required("frames", &Envelope::frames),
                              required("data", &Envelope::data)};
        }
    };

    // A curve with one value per entry of the motion pass. Its rate is the clip's own frame rate,
    // handed in by the caller: at 25 fps, value 50 lies 2 seconds in.
    struct Motion {
        static constexpr const char* kVersion = "motion-envelope/1";

        QString version = QString::fromLatin1(kVersion);
        double fps = 0;
        qint64 frames = 0;
        FloatData data;

        bool operator==(const Motion&) const = default;
        static Motion of(const std::vector<float>& values, double fps);
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("version", &Motion::version), required("fps", &Motion::fps),
                              required("frames", &Motion::frames), required("data", &Motion::data)};
        }
    };

    // One clip with whatever was measured on it. The exporter fills cuts and publishedAt only for
    // an ingest, and sync and motion only for a project.
    struct Clip {
        // The clip's identity and media facts as the probe document holds them, or as a fresh
        // validation gave them.
        C0Probe::Clip clip;
        std::optional<qint64> sizeBytes;
        std::optional<Integrity> integrity;
        std::optional<C05Sync::Clip> sync;
        std::optional<QDateTime> creationTime;
        std::optional<QDateTime> publishedAt;
        std::optional<Cuts> cuts;
        std::optional<Silences> silences;
        std::optional<Envelope> envelope;
        std::optional<Motion> motion;
        // A bare file name inside the staging folder, not a path. Clips with the same clip id
        // share one file and so the same name.
        std::optional<QString> audioName;

        bool operator==(const Clip&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("clip", &Clip::clip),
                              optional("sizeBytes", &Clip::sizeBytes),
                              optional("integrity", &Clip::integrity),
                              optional("sync", &Clip::sync),
                              optional("creationTime", &Clip::creationTime),
                              optional("publishedAt", &Clip::publishedAt),
                              optional("cuts", &Clip::cuts),
                              optional("silences", &Clip::silences),
                              optional("envelope", &Clip::envelope),
                              optional("motion", &Clip::motion),
                              optional("audioName", &Clip::audioName)};
        }
    };

    QString schema = QString::fromLatin1(kSchema);
    std::optional<Meta> meta;
    JobType jobType = JobType::process;
    // Set for a project export; an ingest leaves this and externalClipID empty.
    std::optional<QString> projectID;
    std::optional<QString> externalClipID;
    std::vector<Clip> clips;

    bool operator==(const Measurements&) const = default;
    // The JSON keys end in "Id" where the members end in "ID", so the two spellings must be kept
    // apart.
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("schema", &Measurements::schema),
                          optional("meta", &Measurements::meta),
                          required("jobType", &Measurements::jobType),
                          optional("projectId", &Measurements::projectID),
                          optional("externalClipId", &Measurements::externalClipID),
                          required("clips", &Measurements::clips)};
    }

    // The shared stage-document coders.
    static constexpr const json::Encoder& encoder = json::documentEncoder;
    static constexpr const json::Decoder& decoder = json::documentDecoder;
};

// The stored text is set here and not by the enumerator's name, so renaming an enumerator does not
// change the documents.
template <>
struct EnumTraits<Measurements::JobType> {
    static constexpr std::array table{
        std::pair{Measurements::JobType::process, std::string_view("process")},
        std::pair{Measurements::JobType::ingest, std::string_view("ingest")},
    };
};

template <>
struct EnumTraits<Measurements::Silences::Source> {
    static constexpr std::array table{
        std::pair{Measurements::Silences::Source::external, std::string_view("external")},
        std::pair{Measurements::Silences::Source::clip, std::string_view("clip")},
    };
};

namespace json {

// Written as the text it holds; read from any text of ASCII characters.
template <>
struct Codec<Measurements::FloatData> {
    static QJsonValue encode(const Measurements::FloatData& v, const Context&) { return QString::fromLatin1(v.base64); }
    static Measurements::FloatData decode(const QJsonValue& v, const Context&);
};

} // namespace json
} // namespace kavri
