/*
 * Checks how JSON analysis documents are decoded into Analysis and written back by
 * documentEncoder. The tests start from one fixture text, and most of them alter a freshly parsed
 * copy before asking decode or decodes for the outcome. MutationHarness derives its cases from the
 * fixture itself: walk reports each place with a concrete path, which mutate uses to change it,
 * and a general pattern, which the tables of optional fields and maps are keyed by. A key newly
 * added to the fixture is therefore tested at once and counts as required until its pattern is
 * listed as optional. No test changes shared state, so they can run in any order.
 */
#include "model/analysis.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QSet>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>

using namespace kavri;
using namespace kavri::json;

namespace {

// A small analysis document of a three-minute video, every optional key
// present at least once.
const char* const kDocument = R"({
  "schema_version": 3,
  "video_id": "vid_8f2a",
  "meta": {
    "filename": "20240131_Café tour.mp4",
    "path": "/data/ingest/vid_8f2a/source.mp4",
    "duration_s": 183.4,
    "fps": 29.97,
    "width": 1920,
    "height": 1080,
    "video_codec": "h264",
    "audio_codec": "aac",
    "size_bytes": 48213077,
    "language": "en",
    "published_at": "2024-01-31T00:00:00Z",
    "ingested_at": "2026-02-11T14:03:27Z"
  },
  "transcript": {
    "words": [
      {"text": "So", "start": 0.42, "end": 0.61, "confidence": 0.97, "is_filler": false},
      {"text": "um", "start": 0.8, "end": 1.05, "confidence": 0.88, "is_filler": true, "filler_confidence": 0.93},
      {"text": "welcome", "start": 1.2, "end": 1.63, "is_filler": false}
    ],
    "wpm": 162.5,
    "active_speech_s": 141.2,
    "speech_density": 0.77,
    "fillers": {"count": 3, "per_min": 0.98, "by_text": {"um": 2, "you know": 1}, "source": "mixed"},
    "suspected_fillers": {"count": 1, "per_min": 0.33}
  },
  "pauses": {
    "count": 2, "p50_ms": 310, "p90_ms": 720, "max_ms": 1400, "dramatic_threshold_ms": 800,
    "dramatic_count": 1, "dramatic_per_min": 0.33,
    "histogram": [{"from_ms": 0, "to_ms": 500, "count": 1}, {"from_ms": 500, "count": 1}],
    "events": [{"t": 12.5, "ms": 1400, "before": "so", "after": "anyway"}],
    "holes": [{"t": 60.1, "ms": 2300, "before": "then", "after": "later"}]
  },
  "cuts": {
    "events": [{"t": 4.2, "score": 0.61, "confidence": 1}, {"t": 9.9, "score": 0.3, "confidence": 0.49}],
    "cuts_per_min": 0.65, "shot_count": 3, "asl_s": 61.1, "msl_s": 5.7, "min_clip_s": 4.2, "threshold_score": 0.3
  },
  "seams": {
    "count": 1, "median_ms": 90, "p90_ms": 90,
    "events": [{"t": 30.2, "gap_ms": 90, "before": "and", "after": "here"}]
  },
  "cut_style": {
    "cut_count": 2, "handle_n": 1,
    "before_handle": {"p10_ms": 80, "p50_ms": 160, "p90_ms": 410},
    "after_handle": {"p10_ms": 40, "p50_ms": 120, "p90_ms": 300},
    "sentence_boundary_ratio": 0.5, "mid_speech_ratio": 0.5,
    "shot_length_p50_s": 5.7, "shot_length_p90_s": 9.9,
    "events": [{"t": 4.2, "before_ms": 160, "after_ms": 120, "mid_word": false, "sentence_end": true}]
  },
  "structure": {
    "hook": {"start_s": 0, "end_s": 8.5, "label": "question"},
    "outro": {"start_s": 170, "end_s": 183.4},
    "cta": [{"start_s": 150.2, "end_s": 155, "label": "subscribe"}],
    "sponsors": [],
    "source": "llm"
  },
  "broll": {"spans": ["street at night", "coffee close-up"]},
  "extraction": {
    "signals": {
      "asr": {"tool": "whisper", "version": "large-v3", "status": "ok"},
      "scene_cuts": {"tool": "ffmpeg-scene", "version": "8.1", "status": "fallback", "note": "threshold lowered"}
    }
  }
})";

// Parses the fixture anew on each call, so a test may take keys out of its object without
// affecting another test.
QJsonObject document() { return test::parseJson(kDocument).toObject(); }

// Throws DecodeError for a document that does not fit. Taking a QJsonValue lets both a plain
// object and the result of mutate be passed in.
Analysis decode(const QJsonValue& v) { return Analysis::decoder.fromJson<Analysis>(v); }

// Field patterns (list elements as "[]", map entries as "*") that may be
// missing or null. Every other field of the fixture is required.
const QSet<QString> kOptional{
    QStringLiteral("transcript"),
    QStringLiteral("pauses"),
    QStringLiteral("cuts"),
    QStringLiteral("seams"),
    QStringLiteral("cut_style"),
    QStringLiteral("structure"),
    QStringLiteral("broll"),
    QStringLiteral("meta.video_codec"),
    QStringLiteral("meta.audio_codec"),
    QStringLiteral("meta.language"),
    QStringLiteral("meta.published_at"),
    QStringLiteral("transcript.words[].confidence"),
    QStringLiteral("transcript.words[].filler_confidence"),
    QStringLiteral("transcript.suspected_fillers"),
    QStringLiteral("pauses.holes"),
    QStringLiteral("pauses.histogram[].to_ms"),
    QStringLiteral("cut_style.before_handle"),
    QStringLiteral("cut_style.after_handle"),
    QStringLiteral("cut_style.events[].before_ms"),
    QStringLiteral("cut_style.events[].after_ms"),
    QStringLiteral("structure.hook"),
    QStringLiteral("structure.outro"),
    QStringLiteral("structure.hook.label"),
    QStringLiteral("structure.outro.label"),
    QStringLiteral("structure.cta[].label"),
    QStringLiteral("extraction.signals.*.note"),
};
// Objects whose keys are data (map entries), not fields.
const QSet<QString> kMaps{QStringLiteral("transcript.fillers.by_text"), QStringLiteral("extraction.signals")};

// One value found by walk. For the confidence of the second word the path is transcript, words, 1,
// confidence and the pattern is "transcript.words[].confidence". inMap says that the parent is a
// map, isMap that the value itself is one: extraction.signals has isMap set, its entry asr has
// inMap and isObject. walk fills the members by position, so a member added or moved here must be
// matched in both initialisers there.
struct Place {
    QStringList path; // keys and list indices
    QString pattern;
    bool inList = false; // a list element
    bool inMap = false;  // a map entry
    bool isObject = false;
    bool isMap = false;
    QJsonValue value;
};

// Reports the children of v depth first, each parent before its own children. The value passed in
// is not reported itself, so a reported path has at least one step, which mutate depends on.
void walk(const QJsonValue& v, const QStringList& path, const QString& pattern,
          const std::function<void(const Place&)>& visit)
{
    if (v.isObject()) {
        const bool isMap = kMaps.contains(pattern);
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            // A map entry contributes "*" in place of its key, so asr and scene_cuts share the
            // pattern "extraction.signals.*" and one table entry covers both. The path keeps the
            // real key. Top-level keys get no leading dot, otherwise they would not match the
            // tables.
            const QString childPattern =
                (pattern.isEmpty() ? QString() : pattern + QLatin1Char('.')) + (isMap ? QStringLiteral("*") : it.key());
            const Place p{path + QStringList{it.key()}, childPattern, false, isMap, it.value().isObject(),
                          kMaps.contains(childPattern), it.value()};
            visit(p);
            walk(it.value(), p.path, childPattern, visit);
        }
    } else if (v.isArray()) {
        const QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i) {
            // The index goes into the path as text because object keys and list positions share
            // one QStringList. The pattern drops it, so "pauses.histogram[].to_ms" applies to each
            // bin.
            const Place p{path + QStringList{QString::number(i)},
                          pattern + QStringLiteral("[]"),
                          true,
                          false,
                          a[i].isObject(),
                          false,
                          a[i]};
            visit(p);
            walk(a[i], p.path, p.pattern, visit);
        }
    }
}

// The document with the value at `path` replaced, or removed when `with` is none.
QJsonValue mutate(const QJsonValue& v, QStringList path, const std::optional<QJsonValue>& with)
{
    // The path is a by-value copy that gets shorter with each level of recursion, and it must not
    // be empty on entry. What remains after this step tells whether to descend further or to act
    // here.
    const QString head = path.takeFirst();
    if (v.isArray()) {
        QJsonArray a = v.toArray();
        // The index must exist in the list. Text that is not a number would turn into 0 and
        // silently address the first element.
        const qsizetype i = head.toLongLong();
        if (!path.isEmpty())
            a[i] = mutate(a[i], path, with);
        else if (with)
            a[i] = *with;
        else
            a.removeAt(i);
        // The changed copy is handed back and stored by the caller one level up, so the whole
        // chain of parents is rebuilt while the input document stays as it was.
        return a;
    }
    QJsonObject o = v.toObject();
    // Descending through a key that is not there creates it as an object, so a mistyped parent in
    // a path adds a new branch instead of failing.
    if (!path.isEmpty())
        o[head] = mutate(o[head], path, with);
    else if (with)
        o[head] = *with;
    else
        o.remove(head);
    return o;
}

// A value of another JSON type than `v`.
QJsonValue otherType(const QJsonValue& v)
{
    // The replacements stay close to the original where possible: a number becomes the text "7"
    // and a bool becomes the number 1. A decoder that converted between types would accept these
    // and be noticed.
    switch (v.type()) {
    case QJsonValue::String:
        return 7;
    case QJsonValue::Double:
        return QStringLiteral("7");
    case QJsonValue::Bool:
        return 1;
    case QJsonValue::Array:
        return QJsonObject{};
    case QJsonValue::Object:
        return QJsonArray{};
    default:
        return QStringLiteral("x");
    }
}

// Only DecodeError counts as a refusal. Another exception type passes through and fails the
// running test, so it cannot be mistaken for the expected outcome.
bool decodes(const QJsonValue& v)
{
    try {
        decode(v);
        return true;
    } catch (const DecodeError&) {
        return false;
    }
}

} // namespace

TEST(AnalysisDocument, FixtureDecodes)
{
    // Starts from the JSON text, unlike the decode helper, which is given a parsed value; parsing
    // is thus part of what is tested here.
    const Analysis a = Analysis::decoder.decode<Analysis>(kDocument);
    EXPECT_EQ(a.schemaVersion, 3);
    EXPECT_EQ(a.videoID, QStringLiteral("vid_8f2a"));
    EXPECT_EQ(a.meta.filename, QStringLiteral(u"20240131_Café tour.mp4"));
    EXPECT_EQ(a.meta.sizeBytes, 48213077);
    EXPECT_EQ(a.meta.publishedAt, QDateTime(QDate(2024, 1, 31), QTime(0, 0), Qt::UTC));
    // The ASSERT lines end the test before an empty optional is dereferenced or a missing element
    // is indexed.
    ASSERT_TRUE(a.transcript);
    ASSERT_EQ(a.transcript->words.size(), 3u);
    // The second word is the one in the fixture with both confidence and filler_confidence, so
    // this comparison covers all the members of TimedWord. Doubles can be compared exactly because
    // the literal and the JSON text denote the same decimal number.
    EXPECT_EQ(a.transcript->words[1], (TimedWord{QStringLiteral("um"), 0.8, 1.05, 0.88, true, 0.93}));
    EXPECT_EQ(a.transcript->fillers.source, LabelSource::mixed);
    ASSERT_TRUE(a.cuts);
    EXPECT_EQ(a.cuts->events[1], (DetectedCut{9.9, 0.3, 0.49}));
    ASSERT_TRUE(a.cutStyle);
    EXPECT_EQ(a.cutStyle->shotLengthP50S, 5.7);
    ASSERT_TRUE(a.structure);
    // The outro has no label in the fixture, which must arrive as an absent value, not as an empty
    // text.
    EXPECT_EQ(a.structure->outro, (Analysis::StructureBlock::Span{170, 183.4, std::nullopt}));
    EXPECT_EQ(a.structure->source, Analysis::StructureBlock::Source::llm);
    ASSERT_TRUE(a.broll);
    EXPECT_EQ(a.broll->spans.size(), 2u);
    EXPECT_EQ(a.extraction.signals.at(QStringLiteral("scene_cuts")).note, QStringLiteral("threshold lowered"));

    // Written back, every key is the stored one except the two shot-length
    // keys, which the snake_case writer spells differently.
    QJsonObject expected = document();
    QJsonObject style = expected[QStringLiteral("cut_style")].toObject();
    // take removes the old key and returns its value, so each of these lines renames a key and
    // keeps the number.
    style.insert(QStringLiteral("shot_length_p50s"), style.take(QStringLiteral("shot_length_p50_s")));
    style.insert(QStringLiteral("shot_length_p90s"), style.take(QStringLiteral("shot_length_p90_s")));
    // toObject returned a copy, so the renamed keys reach the expected document only through this
    // assignment.
    expected[QStringLiteral("cut_style")] = style;
    // Comparing whole documents also catches keys that are written but should not be, and requires
    // the dates to come back in the same notation, with a trailing Z and no fraction of a second.
    EXPECT_EQ(documentEncoder.toJson(a), QJsonValue(expected));
}

// From the one valid fixture: every key removed, nulled and given a value of
// another type, and an unknown key added to every record; the outcome comes
// from the table of optional fields above.
TEST(AnalysisDocument, MutationHarness)
{
    const QJsonObject base = document();
    // If the unchanged fixture did not decode, the checks below that expect a refusal would pass
    // for the wrong reason.
    ASSERT_TRUE(decodes(base));
    int visited = 0;
    walk(base, {}, {}, [&](const Place& p) {
        ++visited;
        // The lookup uses the pattern, the change uses the path. For the note of scene_cuts,
        // "extraction.signals.*.note" is found, so removing it or setting it to null must still
        // decode.
        const bool optional = kOptional.contains(p.pattern);
        const std::string where = p.path.join(QLatin1Char('.')).toStdString();

        // A missing map entry or list element leaves a smaller, valid value.
        EXPECT_EQ(decodes(mutate(base, p.path, std::nullopt)), optional || p.inMap || p.inList) << "removed " << where;
        // Null is accepted only where a field may be missing. Map entries and list elements get no
        // exemption here: dropping the word "um" is fine, a null in its place is not.
        EXPECT_EQ(decodes(mutate(base, p.path, QJsonValue(QJsonValue::Null))), optional) << "null " << where;
        // This holds for optional fields too: a value of the wrong type is an error and is not
        // treated as absent.
        EXPECT_FALSE(decodes(mutate(base, p.path, otherType(p.value)))) << "other type at " << where;
        // Maps are left out because an added key would be read as one more entry, and the array
        // given as its value does not fit there.
        if (p.isObject && !p.isMap) {
            QJsonObject extended = p.value.toObject();
            extended.insert(QStringLiteral("added_by_a_newer_service"), QJsonArray{1, 2});
            EXPECT_TRUE(decodes(mutate(base, p.path, extended))) << "unknown key in " << where;
        }
    });
    // Guards against a walk that ends early, which would let the test pass with hardly a check
    // made.
    EXPECT_GT(visited, 100);
}

TEST(AnalysisDocument, Values)
{
    // An Undefined value means that the key is to be removed. Null could not serve as this marker,
    // since it is a value that can be stored in a document.
    struct Case {
        const char* name;
        QStringList path;
        QJsonValue value;
        bool ok;
    };
    // Splits at each dot, so a key that contains a dot itself cannot be addressed this way.
    const auto path = [](const char* dotted) { return QString::fromLatin1(dotted).split(QLatin1Char('.')); };
    // Each row changes a single place in the fixture. Together they fix rules that a change of
    // type does not reach: whole-number fields take 1080.0 but not 1920.5, schema versions have no
    // range check, enum texts are case-sensitive, and an optional date that is present must still
    // be readable. A detected cut needs its confidence, although a transcript word does not.
    const Case cases[] = {
        {"any schema version", path("schema_version"), 99, true},
        {"schema version zero", path("schema_version"), 0, true},
        {"fractional schema version", path("schema_version"), 1.5, false},
        {"fractional width", path("meta.width"), 1920.5, false},
        {"whole number written with a fraction", path("meta.height"), 1080.0, true},
        {"date without time", path("meta.ingested_at"), QStringLiteral("2026-02-11"), false},
        {"date of the service with fraction", path("meta.ingested_at"), QStringLiteral("2026-02-11T14:03:27.532+00:00"),
         true},
        {"unreadable publish date", path("meta.published_at"), QStringLiteral("last week"), false},
        {"structure found by rules", path("structure.source"), QStringLiteral("heuristic"), true},
        {"structure source in capitals", path("structure.source"), QStringLiteral("LLM"), false},
        {"unknown structure source", path("structure.source"), QStringLiteral("manual"), false},
        {"filler source from the word list", path("transcript.fillers.source"), QStringLiteral("lexicon"), true},
        {"filler source in capitals", path("transcript.fillers.source"), QStringLiteral("Lexicon"), false},
        {"empty filler source", path("transcript.fillers.source"), QStringLiteral(""), false},
        {"signal status the app never writes", path("extraction.signals.asr.status"), QStringLiteral("unavailable"),
         true},
        {"signal status in capitals", path("extraction.signals.asr.status"), QStringLiteral("OK"), false},
        {"no signals at all", path("extraction.signals"), QJsonObject{}, true},
        {"empty lists", path("structure.cta"), QJsonArray{}, true},
        {"empty word list", path("transcript.words"), QJsonArray{}, true},
        {"filler count as text", path("transcript.fillers.by_text.um"), QStringLiteral("2"), false},
        {"cut without confidence", path("cuts.events.0"),
         QJsonObject{{QStringLiteral("t"), 1}, {QStringLiteral("score"), 0.4}}, false},
        {"b-roll span that is not text", path("broll.spans.1"), 3, false},
        {"shot-length key missing", path("cut_style.shot_length_p50_s"), QJsonValue(QJsonValue::Undefined), false},
    };
    const QJsonObject base = document();
    for (const auto& c : cases) {
        // Undefined becomes an empty optional, which sends mutate into its removal branch; other
        // values are stored as they are.
        const std::optional<QJsonValue> with = c.value.isUndefined() ? std::nullopt : std::optional(c.value);
        EXPECT_EQ(decodes(mutate(base, c.path, with)), c.ok) << c.name;
    }
}

TEST(AnalysisDocument, MinimalDocument)
{
    QJsonObject o = document();
    for (const char* block : {"transcript", "pauses", "cuts", "seams", "cut_style", "structure", "broll"})
        o.remove(QLatin1String(block));
    QJsonObject meta = o[QStringLiteral("meta")].toObject();
    for (const char* key : {"video_codec", "audio_codec", "language", "published_at"}) meta.remove(QLatin1String(key));
    // meta is a copy, so the removals take effect in the document only once it is stored back.
    o[QStringLiteral("meta")] = meta;

    const Analysis a = decode(o);
    EXPECT_FALSE(a.transcript || a.pauses || a.cuts || a.seams || a.cutStyle || a.structure || a.broll);
    EXPECT_FALSE(a.meta.videoCodec || a.meta.audioCodec || a.meta.language || a.meta.publishedAt);
    // Nothing absent is written, not even as null.
    EXPECT_EQ(documentEncoder.toJson(a), QJsonValue(o));

    // extraction is the one block besides meta that must be present, so removing it from the
    // otherwise valid minimal document has to make decoding fail.
    o.remove(QStringLiteral("extraction"));
    EXPECT_FALSE(decodes(o));
}

TEST(AnalysisDocument, KeysWrittenAsFieldNamesAreRead)
{
    QJsonObject o = document();
    // take leaves no snake_case key behind, so the value can only come from the camelCase one. The
    // key ends in "Id" while the member is videoID, so the spelling need not match the member
    // exactly.
    o.insert(QStringLiteral("videoId"), o.take(QStringLiteral("video_id")));
    QJsonObject meta = o[QStringLiteral("meta")].toObject();
    meta.insert(QStringLiteral("sizeBytes"), meta.take(QStringLiteral("size_bytes")));
    o[QStringLiteral("meta")] = meta;
    const Analysis a = decode(o);
    EXPECT_EQ(a.videoID, QStringLiteral("vid_8f2a"));
    EXPECT_EQ(a.meta.sizeBytes, 48213077);
    // Equality with the normally spelled document shows that the renamed keys disturbed no other
    // field.
    EXPECT_EQ(a, decode(document()));
}

TEST(AnalysisDocument, FillerTextsAreKeptLetterForLetter)
{
    // These keys would suffer if they were handled like field names: "you_know" could lose its
    // underscore and "Um" its capital. The fixture has only "um" and "you know", which would not
    // show the loss of an underscore or a capital.
    const QJsonObject byText{{QStringLiteral("you_know"), 2},
                             {QStringLiteral("I mean"), 1},
                             {QStringLiteral("Um"), 4},
                             {QStringLiteral(u"ähm"), 3}};
    const Analysis a =
        decode(mutate(document(), QString::fromLatin1("transcript.fillers.by_text").split(QLatin1Char('.')), byText));
    const std::map<QString, qint64> expected{{QStringLiteral("you_know"), 2},
                                             {QStringLiteral("I mean"), 1},
                                             {QStringLiteral("Um"), 4},
                                             {QStringLiteral(u"ähm"), 3}};
    EXPECT_EQ(a.transcript->fillers.byText, expected);
    // Checks the writing direction as well, with the transcript block encoded on its own. A
    // missing key yields an Undefined value here, which does not equal the expected object.
    EXPECT_EQ(documentEncoder.toJson(*a.transcript)[QStringLiteral("fillers")][QStringLiteral("by_text")],
              QJsonValue(byText));
}

TEST(AnalysisDocument, SpanEquality)
{
    using Span = Analysis::StructureBlock::Span;
    const Span unlabelled{1, 2, std::nullopt};
    const Span emptyLabel{1, 2, QString()};
    // A label that is present but empty is not the same as no label, so the optional must be
    // compared as such and not flattened into a text.
    EXPECT_NE(unlabelled, emptyLabel);
    // Stricter than a hash function has to be, since unequal values may share a hash. It requires
    // the presence of the label to go into the hash.
    EXPECT_NE(qHash(unlabelled), qHash(emptyLabel));
    EXPECT_EQ(emptyLabel, (Span{1, 2, QStringLiteral("")}));
    EXPECT_NE(unlabelled, (Span{1, 2.5, std::nullopt}));
}

namespace {
// Appends the names reported for each type in the order of the template arguments. The order
// matters because the caller compares the result with a vector.
template <typename... R>
std::vector<QString> lostNames()
{
    std::vector<QString> out;
    (std::ranges::copy(namesLostInSnakeCase<R>(), std::back_inserter(out)), ...);
    return out;
}
} // namespace

// A field whose name does not survive snake_case write-then-read would be
// silently lost; only the two shot-length fields are read from keys the
// writer never produces.
TEST(AnalysisDocument, FieldNamesSurviveTheKeyConversion)
{
    using A = Analysis;
    // Only the types listed here are handed to the check, so a new record type must be added by
    // hand to be covered.
    const auto lost =
        lostNames<A, A::Meta, A::TranscriptBlock, A::FillerBlock, A::SuspectedFillerBlock, A::CutsBlock,
                  A::StructureBlock, A::StructureBlock::Span, A::BrollBlock, Extraction, Extraction::Signal, TimedWord,
                  DetectedCut, SpeechMetrics::PauseStats, SpeechMetrics::HistogramBin, SpeechMetrics::PauseEvent,
                  RhythmMetrics::SeamStats, RhythmMetrics::SeamEvent, RhythmMetrics::CutStyleStats,
                  RhythmMetrics::HandleStats, RhythmMetrics::CutStyleEvent>();
    // Exactly these two names may appear, in this order; a further one fails the test. They belong
    // to the same fields whose keys FixtureDecodes renames before it compares the written
    // document.
    EXPECT_EQ(lost, (std::vector<QString>{QStringLiteral("shotLengthP50S"), QStringLiteral("shotLengthP90S")}));
}
