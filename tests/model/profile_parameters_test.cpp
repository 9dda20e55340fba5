/*
 * Pins the JSON form of a Profile: which parts may be missing, which values are refused, and what
 * comes back out after reading. The tests start from one complete document, fullDocument, and use
 * changed() to alter a copy at one path at a time; readProfile() decodes the result and written()
 * encodes it again for comparison with the expected object. A refused value shows as
 * json::DecodeError. The last test works on StyleNotes alone and checks what its equality takes
 * into account.
 */
#include "model/profile_policy.h"

#include "support/test_support.h"

#include <QAnyStringView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kavri;

namespace {

// A complete document in the written form; the data keys hold capitals,
// spaces and underscores.
const QByteArray fullDocument = R"({
  "built_at": "2026-03-01T09:30:00Z",
  "cut_style": {
    "after_handle_ms": {"p10_ms": 40, "p50_ms": 120, "p90_ms": 300},
    "before_handle_ms": {"p10_ms": 20, "p50_ms": 80, "p90_ms": 250},
    "mid_speech_ratio": 0.25,
    "n": 41,
    "sentence_boundary_ratio": 0.75,
    "shot_length_p50_s": 3.5,
    "shot_length_p90_s": 9.25,
    "source": "default"
  },
  "filler_policy": {
    "discourse": {"You Know_": {"mode": "suggest", "n": 12, "rate_per1000": 4.5, "source": "measured"}},
    "hesitations": {
      "duration_p50_ms": 210, "duration_p95_ms": 640, "duration_p97_ms": 800, "gap_p95_ms": 90,
      "mode": "conditional", "n": 88, "rate_per1000": 17.5, "sentence_initial_share": 0.4, "source": "measured",
      "thresholds": {"max_duration_ms": 700, "max_gap_ms": 120}
    },
    "labeler": "rules-2",
    "micro_repeat": {"mode": "cut_all", "n": 5, "rate_per1000": 1.5, "source": "default"}
  },
  "params": {"Words Per_Minute": {"n": 30, "target": 152.5, "tolerance": 12, "tolerance_source": "prior", "unit": "wpm"}},
  "schema_version": 2,
  "style_notes": {
    "builder_version": "b7",
    "built_at": "2026-03-02T10:00:00Z",
    "catchphrases": ["Let's go", "Right?"],
    "discourse_notes": {"Like, So_": "rarely", "um": "often"},
    "edited": false,
    "hesitation_note": "pauses before numbers",
    "prompt_version": "p3",
    "segment_names": ["Intro", "Main"],
    "video_count": 0
  },
  "summary": "Calm and quick.",
  "video_ids": ["v1", "v2"]
})";

QJsonObject base() { return kavri::test::parseJson(fullDocument).toObject(); }

// Sets (or with an undefined value removes) the value at a dotted path.
QJsonObject changed(QJsonObject o, QAnyStringView where, const QJsonValue& value)
{
    // Only the first dot splits, and the rest goes down one level by recursion:
    // "style_notes.edited" becomes the key "style_notes" and the path "edited". The changed child
    // is put back with insert() because value() hands out a copy. A missing parent is created as
    // an empty object, and a key that holds a dot itself cannot be reached.
    const QString path = where.toString();
    const qsizetype dot = path.indexOf(u'.');
    const QString key = dot < 0 ? path : path.first(dot);
    if (dot >= 0)
        o.insert(key, changed(o.value(key).toObject(), path.sliced(dot + 1), value));
    else if (value.isUndefined())
        o.remove(key);
    else
        o.insert(key, value);
    return o;
}

Profile readProfile(const QJsonObject& o) { return Profile::decoder.fromJson<Profile>(o); }
QJsonObject written(const Profile& p) { return Profile::encoder.toJson(p).toObject(); }

// The two differ in changed(): gone takes the key out, while null leaves it in with a JSON null.
const QJsonValue gone(QJsonValue::Undefined);
const QJsonValue null(QJsonValue::Null);

} // namespace

TEST(ProfileParameters, ReadsAndWritesTheSameDocument)
{
    const Profile p = readProfile(base());
    // Object comparison ignores key order, so this checks content only. It also holds the data
    // keys to their exact spelling, since converting "Words Per_Minute" like a property name would
    // break the match.
    EXPECT_EQ(written(p), base());
    EXPECT_EQ(p.cutStyle.source, Profile::PolicySource::byDefault);
    // The initialiser follows the member order, target, tolerance, n, source, unit, and not the
    // alphabetical order of the document.
    EXPECT_EQ(p.params.at(QStringLiteral("Words Per_Minute")),
              (Profile::Param{152.5, 12, 30, ToleranceSource::prior, QStringLiteral("wpm")}));
    EXPECT_EQ(p.fillerPolicy.discourse.begin()->first, "You Know_");
    EXPECT_EQ(p.styleNotes->discourseNotes.begin()->first, "Like, So_");
    EXPECT_EQ(readProfile(written(p)).styleNotes, p.styleNotes);
}

TEST(ProfileParameters, OptionalPartsAbsentOrNullReadAsAbsentAndAreNotWritten)
{
    const char* paths[] = {"style_notes", "filler_policy.hesitations.thresholds", "filler_policy.labeler",
                           "filler_policy.micro_repeat", "style_notes.hesitation_note"};
    for (const char* path : paths) {
        for (const QJsonValue& v : {gone, null}) {
            const QJsonObject doc = changed(base(), QLatin1String(path), v);
            try {
                // Absent and null have the same expected output, the document without the key, so
                // a null must not be written back.
                EXPECT_EQ(written(readProfile(doc)), changed(base(), QLatin1String(path), gone)) << path;
            } catch (const json::DecodeError& e) {
                ADD_FAILURE() << path << ": " << e.what();
            }
        }
    }
    // Empty lists and maps are valid.
    QJsonObject empty = changed(base(), u"video_ids", QJsonArray());
    empty = changed(empty, u"params", QJsonObject());
    empty = changed(empty, u"filler_policy.discourse", QJsonObject());
    empty = changed(empty, u"style_notes.catchphrases", QJsonArray());
    empty = changed(empty, u"style_notes.discourse_notes", QJsonObject());
    // Unlike absent optional parts, empty containers must be written out, or their keys would be
    // missing from this comparison.
    EXPECT_EQ(written(readProfile(empty)), empty);
}

TEST(ProfileParameters, ABrokenValueAnywhereFailsTheWholeDocument)
{
    // Each row breaks one value. An optional part that is present must still be complete:
    // style_notes without video_count fails instead of reading as absent. The modes are checked
    // per group, so "suggest" fits discourse but neither hesitations nor micro_repeat, and
    // "cut_all" fits micro_repeat but not discourse. Times with fractional seconds or an offset of
    // +01:00 are refused.
    const struct {
        const char* path;
        QJsonValue value;
    } cases[] = {
        {"summary", null},
        {"schema_version", gone},
        {"style_notes.video_count", gone},
        {"style_notes.edited", 1},
        {"style_notes.edited", QStringLiteral("true")},
        {"style_notes.built_at", QStringLiteral("2026-03-02T10:00:00.5Z")},
        {"style_notes.catchphrases", QStringLiteral("Let's go")},
        {"filler_policy.hesitations.thresholds.max_gap_ms", gone},
        {"filler_policy.micro_repeat.n", gone},
        {"filler_policy.discourse.You Know_.mode", QStringLiteral("cut_all")},
        {"filler_policy.discourse.You Know_.mode", QStringLiteral("conditional")},
        {"filler_policy.hesitations.mode", QStringLiteral("suggest")},
        {"filler_policy.micro_repeat.mode", QStringLiteral("suggest")},
        {"filler_policy.hesitations.source", QStringLiteral("Measured")},
        {"cut_style.shot_length_p50_s", gone},
        {"params.Words Per_Minute.tolerance", QStringLiteral("12")},
        {"params.Words Per_Minute.tolerance_source", QStringLiteral("guessed")},
        {"built_at", QStringLiteral("2026-03-01T09:30:00.250Z")},
        {"built_at", QStringLiteral("2026-03-01T09:30:00+01:00")},
        {"video_ids", QJsonObject()},
    };
    for (const auto& c : cases)
        EXPECT_THROW(readProfile(changed(base(), QLatin1String(c.path), c.value)), json::DecodeError) << c.path;

    // Shot-length keys without the underscore before the final s do not read.
    QJsonObject unsplit = changed(base(), u"cut_style.shot_length_p50_s", gone);
    unsplit = changed(unsplit, u"cut_style.shot_length_p50s", 3.5);
    // The misspelled key is read past as unknown, which leaves the required shot_length_p50_s
    // missing.
    EXPECT_THROW(readProfile(unsplit), json::DecodeError);
}

TEST(ProfileParameters, UnknownKeysAreReadPastAndDroppedOnRewrite)
{
    QJsonObject extra = changed(base(), u"extra", 1);
    extra = changed(extra, u"cut_style.extra", QStringLiteral("x"));
    extra = changed(extra, u"style_notes.extra", true);
    // The extra keys sit at the top level, in cut_style and in style_notes, and none of them may
    // show up again.
    EXPECT_EQ(written(readProfile(extra)), base());
}

TEST(StyleNotes, EqualityIgnoresMapOrderButNotListOrder)
{
    const Profile p = readProfile(base());
    // Dereferencing relies on fullDocument holding style_notes; the lambdas below each change
    // their own copy.
    const StyleNotes notes = *p.styleNotes;
    const struct {
        const char* name;
        StyleNotes other;
        bool equal;
    } cases[] = {
        {"same", notes, true},
        {"catchphrases swapped",
         [&] {
             auto n = notes;
             std::swap(n.catchphrases[0], n.catchphrases[1]);
             return n;
         }(),
         false},
        {"segment names swapped",
         [&] {
             auto n = notes;
             std::swap(n.segmentNames[0], n.segmentNames[1]);
             return n;
         }(),
         false},
        {"discourse notes inserted in another order",
         [&] {
             auto n = notes;
             // Clearing and refilling puts "um" in before "Like, So_"; the pairs stay the same, so
             // the notes must still be equal.
             n.discourseNotes.clear();
             n.discourseNotes.emplace(QStringLiteral("um"), QStringLiteral("often"));
             n.discourseNotes.emplace(QStringLiteral("Like, So_"), QStringLiteral("rarely"));
             return n;
         }(),
         true},
        {"note absent",
         [&] {
             auto n = notes;
             n.hesitationNote.reset();
             return n;
         }(),
         false},
        {"edited",
         [&] {
             auto n = notes;
             n.edited = true;
             return n;
         }(),
         false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.other == notes, c.equal) << c.name;
}
