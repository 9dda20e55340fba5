#pragma once

#include "model/extraction.h"
#include "model/json_coding.h"
#include "model/timed_word.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace kavri {

// A half-open range of word indices of one clip, [start, end).
struct WordIndexRange {
    qint64 start = 0;
    qint64 end = 0;

    bool isEmpty() const { return end <= start; }
    qint64 size() const { return isEmpty() ? 0 : end - start; }
    bool contains(qint64 index) const { return index >= start && index < end; }
    bool operator==(const WordIndexRange&) const = default;

    // A range as a downloaded document states it, cut down to the words a
    // clip really has: both ends are clamped into [0, wordCount], and a range
    // whose end lies before its start is empty. Indexing the clip's words
    // with the result is always in bounds.
    static WordIndexRange clamped(qint64 start, qint64 end, qint64 wordCount);
};

// One non-speech sound in a clip.
struct AudioEvent {
    QString label;
    double start = 0;
    double end = 0;

    bool operator==(const AudioEvent&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("label", &AudioEvent::label), required("start", &AudioEvent::start),
                          required("end", &AudioEvent::end)};
    }
};

size_t qHash(const AudioEvent& e, size_t seed = 0) noexcept;

// "c1_transcript.json": the delivered words of every clip. Only read.
struct C1Transcript {
    enum class AudioSource { external, camera, none };

    struct Clip {
        QString clipID;
        QString filename;
        std::vector<TimedWord> words; // a word's index here is its word index
        AudioSource audioSource = AudioSource::none;
        std::optional<QString> language;
        std::optional<QString> note;
        std::optional<std::vector<AudioEvent>> audioEvents;
        std::optional<QString> transcription;

        bool operator==(const Clip&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("clipId", &Clip::clipID),
                              required("filename", &Clip::filename),
                              required("words", &Clip::words),
                              required("audioSource", &Clip::audioSource),
                              optional("language", &Clip::language),
                              optional("note", &Clip::note),
                              optional("audioEvents", &Clip::audioEvents),
                              optional("transcription", &Clip::transcription)};
        }
    };

    qint64 schemaVersion = 0;
    QString projectID;
    QDateTime createdAt;
    std::vector<Clip> clips;
    Extraction extraction;

    bool operator==(const C1Transcript&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("schemaVersion", &C1Transcript::schemaVersion),
                          required("projectId", &C1Transcript::projectID),
                          required("createdAt", &C1Transcript::createdAt), required("clips", &C1Transcript::clips),
                          required("extraction", &C1Transcript::extraction)};
    }

    static constexpr const json::Decoder& decoder = json::documentDecoder;

    // The first clip with this identifier, or null; valid while the document is.
    const Clip* clip(const QString& clipID) const;

    // The number of words of each clip, keyed by clip identifier. Of two clips
    // with the same identifier the first counts, as it is the one a lookup
    // finds.
    QHash<QString, qint64> wordCounts() const;
};

template <>
struct EnumTraits<C1Transcript::AudioSource> {
    static constexpr std::array table{
        std::pair{C1Transcript::AudioSource::external, std::string_view("external")},
        std::pair{C1Transcript::AudioSource::camera, std::string_view("camera")},
        std::pair{C1Transcript::AudioSource::none, std::string_view("none")},
    };
};

inline size_t qHash(C1Transcript::AudioSource s, size_t seed = 0) noexcept { return ::qHash(enumText(s), seed); }

} // namespace kavri
