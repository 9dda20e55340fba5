// Mutation harness for the stage documents: from one valid fixture per
// document, every key is removed, nulled and given values of the wrong type,
// and the outcome is checked against a per-field table. A document that reads
// is written again and compared with what it was read from, so a field that is
// silently lost or renamed shows up too.

#include "model/clip_order_document.h"
#include "model/cuts_document.h"
#include "model/plan_document.h"
#include "model/probe_document.h"
#include "model/seams_document.h"
#include "model/suggestions_document.h"
#include "model/sync_document.h"
#include "model/takes_document.h"
#include "model/transcript_document.h"
#include "support/test_support.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <functional>
#include <gtest/gtest.h>
#include <set>

using namespace kavri;

namespace {

// Req fails when the member is absent or null. Opt accepts both and treats them alike. Ignored
// accepts any value and expects the key to be gone after writing. For list elements and map
// entries a null fails even where the presence is not Req, because the presence is consulted only
// for record members.
enum class P { Req, Opt, Ignored };
// The type selects the wrong values to try. Record and Map are both JSON objects, but the keys of
// a Map are data, so its entries share one rule path ending in "{}", while each member of a Record
// has a rule of its own. Any has no wrong values.
enum class T { Text, Enum, Date, Int, Num, Bool, List, Record, Map, Any };

struct Rule {
    QString path; // "clips[].words[].is_filler"; "[]" a list element, "{}" a map entry
    P presence;
    T type;
};

using Rules = std::vector<Rule>;

// Joins the texts as they are, so the prefix has to bring its own separator: "clips[]." and "note"
// give "clips[].note".
Rules prefixed(const QString& prefix, const Rules& rules)
{
    Rules out;
    for (const auto& r : rules) out.push_back({prefix + r.path, r.presence, r.type});
    return out;
}

// The left table is taken by value, so shared tables such as kStageHeader are not changed by being
// extended. Repeated paths are not merged here; the Harness constructor reports them.
Rules operator+(Rules a, const Rules& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each signal entry is checked against the same "{}" rules, whatever its key. The record, the map
// and the entry need rules of their own besides those for the fields, since each is a node that
// gets mutated too.
const Rules kExtraction = {
    {QStringLiteral("extraction"), P::Req, T::Record},
    {QStringLiteral("extraction.signals"), P::Req, T::Map},
    {QStringLiteral("extraction.signals{}"), P::Req, T::Record},
    {QStringLiteral("extraction.signals{}.tool"), P::Req, T::Text},
    {QStringLiteral("extraction.signals{}.version"), P::Req, T::Text},
    {QStringLiteral("extraction.signals{}.status"), P::Req, T::Enum},
    {QStringLiteral("extraction.signals{}.note"), P::Opt, T::Text},
};

const Rules kStageHeader = {
    {QStringLiteral("schema_version"), P::Req, T::Int},
    {QStringLiteral("project_id"), P::Req, T::Text},
    {QStringLiteral("created_at"), P::Req, T::Date},
};

const Rules kTimedWord = {
    {QStringLiteral("text"), P::Req, T::Text},      {QStringLiteral("start"), P::Req, T::Num},
    {QStringLiteral("end"), P::Req, T::Num},        {QStringLiteral("confidence"), P::Opt, T::Num},
    {QStringLiteral("is_filler"), P::Req, T::Bool}, {QStringLiteral("filler_confidence"), P::Opt, T::Num},
};

const Rules kWordRange = {
    {QStringLiteral("word_start"), P::Req, T::Int}, {QStringLiteral("word_end"), P::Req, T::Int},
    {QStringLiteral("start_s"), P::Req, T::Num},    {QStringLiteral("end_s"), P::Req, T::Num},
    {QStringLiteral("text"), P::Req, T::Text},
};

const Rules kGap = {
    {QStringLiteral("after_word"), P::Req, T::Int}, {QStringLiteral("start_s"), P::Req, T::Num},
    {QStringLiteral("end_s"), P::Req, T::Num},      {QStringLiteral("removed_ms"), P::Req, T::Num},
    {QStringLiteral("reason"), P::Opt, T::Enum},
};

const Rules kNoiseCut = {
    {QStringLiteral("after_word"), P::Req, T::Int},
    {QStringLiteral("start_s"), P::Req, T::Num},
    {QStringLiteral("end_s"), P::Req, T::Num},
    {QStringLiteral("label"), P::Req, T::Text},
};

// Gives the rules for a list of records: the list, its element and the element's fields. With the
// name "seams" and the field "edge" the paths are "seams", "seams[]" and "seams[].edge". The
// presence applies to the list alone; an element can never be null. Lists of plain values, such as
// clip_order, are written out by hand because their element is not a Record.
Rules list(const QString& name, P presence, const Rules& element)
{
    return Rules{{name, presence, T::List}, {name + QStringLiteral("[]"), P::Req, T::Record}}
           + prefixed(name + QStringLiteral("[]."), element);
}

// Used for both clusters and rejected_regions. Its paths are relative, and the enclosing list()
// call puts the prefix on, so the nested take ids end up as "clusters[].takes[].take_id" and
// "rejected_regions[].takes[].take_id" without colliding.
const Rules kCluster =
    Rules{
        {QStringLiteral("cluster_id"), P::Req, T::Int},
        {QStringLiteral("winner_by_rule"), P::Req, T::Text},
        {QStringLiteral("similarity"), P::Req, T::Num},
        {QStringLiteral("anchor"), P::Opt, T::Text},
        {QStringLiteral("self_check_passed"), P::Opt, T::Bool},
        {QStringLiteral("self_check_note"), P::Opt, T::Text},
        {QStringLiteral("cross_clip"), P::Opt, T::Bool},
        {QStringLiteral("confirmation"), P::Opt, T::Enum},
        {QStringLiteral("confirmation_reason"), P::Opt, T::Text},
        {QStringLiteral("confirmation_confidence"), P::Opt, T::Num},
    }
    + list(QStringLiteral("takes"), P::Req,
           {{QStringLiteral("take_id"), P::Req, T::Text},
            {QStringLiteral("clip_id"), P::Req, T::Text},
            {QStringLiteral("shooting_index"), P::Req, T::Int},
            {QStringLiteral("word_start"), P::Req, T::Int},
            {QStringLiteral("word_end"), P::Req, T::Int},
            {QStringLiteral("start_s"), P::Req, T::Num},
            {QStringLiteral("end_s"), P::Req, T::Num},
            {QStringLiteral("excerpt"), P::Req, T::Text}});

// Reads a document and writes it again; throws json::DecodeError.
using RoundTrip = std::function<QJsonValue(const QJsonValue&)>;

template <typename D>
RoundTrip snakeRoundTrip()
{
    // Goes through the type D and back, so only what D holds can reach the output. A DecodeError
    // is left to pass through, since expectOutcome treats it as the answer "does not read".
    return [](const QJsonValue& v) { return json::documentEncoder.toJson(json::documentDecoder.fromJson<D>(v)); };
}

// The rules and the fixture have to cover each other: a node without a rule and a rule without a
// node both fail the test. A new field therefore needs an entry in both.
struct DocumentCase {
    const char* fixture;
    Rules rules;
    RoundTrip roundTrip;
    QString tolerantList = {}; // a list whose elements are dropped alone when they fail
};

std::vector<DocumentCase> documentCases()
{
    using S = QString;
    std::vector<DocumentCase> cases;

    // The presence of a nested field counts only while its parent is there. Removing the optional
    // media record is fine, but removing media.duration_s from a record that is present has to
    // fail. The unknown_extra key shows that a reader skips keys it does not know.
    cases.push_back({"c0_probe.json",
                     kStageHeader + kExtraction
                         + list(S("clips"), P::Req,
                                {{S("clip_id"), P::Req, T::Text},
                                 {S("filename"), P::Req, T::Text},
                                 {S("path"), P::Req, T::Text},
                                 {S("role"), P::Req, T::Enum},
                                 {S("state"), P::Req, T::Enum},
                                 {S("note"), P::Opt, T::Text},
                                 {S("unknown_extra"), P::Ignored, T::Any},
                                 {S("media"), P::Opt, T::Record},
                                 {S("media.clip_id"), P::Req, T::Text},
                                 {S("media.duration_s"), P::Req, T::Num},
                                 {S("media.fps"), P::Opt, T::Num},
                                 {S("media.width"), P::Opt, T::Int},
                                 {S("media.height"), P::Opt, T::Int},
                                 {S("media.video_codec"), P::Opt, T::Text},
                                 {S("media.audio_codec"), P::Opt, T::Text},
                                 {S("media.audio_sample_rate"), P::Opt, T::Int},
                                 {S("media.audio_channels"), P::Opt, T::Int},
                                 {S("media.start_timecode"), P::Opt, T::Record},
                                 {S("media.start_timecode.value"), P::Req, T::Int},
                                 {S("media.start_timecode.timescale"), P::Req, T::Int},
                                 {S("media.start_timecode.source"), P::Req, T::Enum},
                                 {S("media.start_timecode.text"), P::Opt, T::Text}}),
                     snakeRoundTrip<C0Probe>()});

    cases.push_back({"c05_sync.json",
                     kStageHeader + kExtraction + Rules{{S("external_clip_id"), P::Opt, T::Text}}
                         + list(S("clips"), P::Req,
                                {{S("clip_id"), P::Req, T::Text},
                                 {S("filename"), P::Req, T::Text},
                                 {S("offset_s"), P::Opt, T::Num},
                                 {S("confidence"), P::Opt, T::Num},
                                 {S("sync_source"), P::Req, T::Enum},
                                 {S("is_synced"), P::Req, T::Bool},
                                 {S("shooting_index"), P::Req, T::Int},
                                 {S("note"), P::Opt, T::Text}}),
                     snakeRoundTrip<C05Sync>()});

    // Only schema_version is listed from the header fields, so the shared header table is not
    // used: its project_id and created_at rules would be reported as missing from the fixture.
    cases.push_back({"c1_plan.json",
                     Rules{{S("schema_version"), P::Req, T::Int},
                           {S("clip_order"), P::Req, T::List},
                           {S("clip_order[]"), P::Req, T::Text},
                           {S("subject"), P::Opt, T::Text},
                           {S("total_words"), P::Opt, T::Int},
                           {S("plan_fallback"), P::Opt, T::Bool},
                           {S("unknown_extra"), P::Ignored, T::Any}}
                         + list(S("sections"), P::Req,
                                {{S("start"), P::Req, T::Int},
                                 {S("end"), P::Req, T::Int},
                                 {S("name"), P::Req, T::Text},
                                 {S("about"), P::Opt, T::Text}}),
                     snakeRoundTrip<C1Plan>()});

    cases.push_back(
        {"c1_transcript.json",
         kStageHeader + kExtraction
             + list(
                 S("clips"), P::Req,
                 Rules{{S("clip_id"), P::Req, T::Text},
                       {S("filename"), P::Req, T::Text},
                       {S("audio_source"), P::Req, T::Enum},
                       {S("language"), P::Opt, T::Text},
                       {S("note"), P::Opt, T::Text},
                       {S("transcription"), P::Opt, T::Text}}
                     + list(S("words"), P::Req, kTimedWord)
                     + list(S("audio_events"), P::Opt,
                            {{S("label"), P::Req, T::Text}, {S("start"), P::Req, T::Num}, {S("end"), P::Req, T::Num}})),
         snakeRoundTrip<C1Transcript>()});

    // The roles map has clip ids as keys and enumeration texts as values, so dropping an entry is
    // fine while an unknown role fails the whole document.
    cases.push_back({"c15_order.json",
                     kStageHeader + kExtraction
                         + Rules{{S("shooting_order"), P::Req, T::List},
                                 {S("shooting_order[]"), P::Req, T::Text},
                                 {S("timeline_order"), P::Req, T::List},
                                 {S("timeline_order[]"), P::Req, T::Text},
                                 {S("roles"), P::Req, T::Map},
                                 {S("roles{}"), P::Req, T::Enum},
                                 {S("source"), P::Req, T::Enum},
                                 {S("reason"), P::Opt, T::Text}},
                     snakeRoundTrip<ClipOrder>()});

    // The reason of a cut is free text here, so only values that are not strings are tried on it,
    // unlike the reason of a gap in c3_cuts.json, which has to be a known case.
    cases.push_back({"c2_takes.json",
                     kStageHeader + kExtraction + list(S("clusters"), P::Req, kCluster)
                         + list(S("rejected_regions"), P::Req, kCluster)
                         + list(S("cuts"), P::Req,
                                {{S("clip_id"), P::Req, T::Text},
                                 {S("word_start"), P::Req, T::Int},
                                 {S("word_end"), P::Req, T::Int},
                                 {S("start_s"), P::Req, T::Num},
                                 {S("end_s"), P::Req, T::Num},
                                 {S("reason"), P::Req, T::Text},
                                 {S("cluster_id"), P::Req, T::Int}}),
                     snakeRoundTrip<C2Takes>()});

    // Built apart from the document because of its length. The optional lists use the same element
    // tables as the required ones, so an element inside an optional list is checked just as
    // strictly once the list is present.
    const Rules cutsClip =
        Rules{{S("clip_id"), P::Req, T::Text},       {S("filename"), P::Req, T::Text},
              {S("filler_source"), P::Req, T::Enum}, {S("kept_tics"), P::Opt, T::List},
              {S("kept_tics[]"), P::Req, T::Int},    {S("unknown_extra"), P::Ignored, T::Any}}
        + list(S("filler_cuts"), P::Req, kWordRange) + list(S("chatter_cuts"), P::Opt, kWordRange)
        + list(S("silence_cuts"), P::Req, kGap) + list(S("merged_islands"), P::Req, kGap)
        + list(S("noise_cuts"), P::Opt, kNoiseCut) + list(S("hidden_silence_cuts"), P::Opt, kGap)
        + list(S("demoted_cuts"), P::Opt, kWordRange) + list(S("border_hesitations"), P::Opt, kWordRange)
        + list(S("band_pauses"), P::Opt, kGap) + list(S("micro_repeats"), P::Opt, kWordRange)
        + list(S("severed_remnants"), P::Opt,
               {{S("word_start"), P::Req, T::Int},
                {S("word_end"), P::Req, T::Int},
                {S("reason"), P::Req, T::Text},
                {S("absorbed_into"), P::Req, T::Enum},
                {S("text"), P::Req, T::Text}})
        + list(S("kept_audio_events"), P::Opt, kNoiseCut) + list(S("kept_micro_repeats"), P::Opt, kWordRange)
        + list(S("kept_islands"), P::Opt, kWordRange);
    cases.push_back({"c3_cuts.json",
                     kStageHeader + kExtraction
                         + Rules{{S("params"), P::Req, T::Record},
                                 {S("params.pause_band_ms"), P::Req, T::Num},
                                 {S("params.pause_threshold_ms"), P::Req, T::Num},
                                 {S("params.seam_tightness_ms"), P::Req, T::Num},
                                 {S("params.min_clip_s"), P::Req, T::Num},
                                 {S("params.hesitation_mode"), P::Req, T::Enum},
                                 {S("params.hesitation_thresholds"), P::Opt, T::Record},
                                 {S("params.hesitation_thresholds.max_duration_ms"), P::Req, T::Num},
                                 {S("params.hesitation_thresholds.max_gap_ms"), P::Req, T::Num},
                                 {S("params.keep_all_tokens"), P::Opt, T::List},
                                 {S("params.keep_all_tokens[]"), P::Req, T::Text},
                                 {S("params.cut_style"), P::Opt, T::Record},
                                 {S("params.cut_style.before_p10_ms"), P::Req, T::Num},
                                 {S("params.cut_style.before_p50_ms"), P::Req, T::Num},
                                 {S("params.cut_style.before_p90_ms"), P::Req, T::Num},
                                 {S("params.cut_style.after_p10_ms"), P::Req, T::Num},
                                 {S("params.cut_style.after_p50_ms"), P::Req, T::Num},
                                 {S("params.cut_style.after_p90_ms"), P::Req, T::Num},
                                 {S("params.source"), P::Req, T::Text},
                                 {S("band_split"), P::Opt, T::Record},
                                 {S("band_split.keep_ratio"), P::Req, T::Num},
                                 {S("band_split.split_ms"), P::Opt, T::Num},
                                 {S("band_split.raw_rate_per_min"), P::Req, T::Num},
                                 {S("band_split.published_rate_per_min"), P::Opt, T::Num},
                                 {S("band_split.raw_band_count"), P::Req, T::Int},
                                 {S("band_split.kept_count"), P::Req, T::Int},
                                 {S("band_split.surviving_speech_s"), P::Req, T::Num},
                                 {S("band_split.source"), P::Req, T::Text}}
                         + list(S("clips"), P::Req, cutsClip),
                     snakeRoundTrip<C3Cuts>()});

    cases.push_back({"c3_seams.json",
                     kStageHeader + kExtraction
                         + list(S("clips"), P::Req,
                                Rules{{S("clip_id"), P::Req, T::Text}, {S("unknown_extra"), P::Ignored, T::Any}}
                                    + list(S("seams"), P::Req,
                                           {{S("word_index"), P::Req, T::Int},
                                            {S("edge"), P::Req, T::Enum},
                                            {S("offset_s"), P::Req, T::Num}})),
                     snakeRoundTrip<C3Seams>()});

    // The last value names suggestions as the tolerant list: a broken suggestion is dropped and
    // the rest of the document still reads. A fault in the list itself, such as null or an object
    // in its place, still fails everything.
    cases.push_back({"c4_suggestions.json",
                     kStageHeader + kExtraction
                         + list(S("suggestions"), P::Req,
                                {{S("id"), P::Req, T::Text},
                                 {S("kind"), P::Req, T::Enum},
                                 {S("clip_id"), P::Opt, T::Text},
                                 {S("word_start"), P::Opt, T::Int},
                                 {S("word_end"), P::Opt, T::Int},
                                 {S("start_s"), P::Req, T::Num},
                                 {S("end_s"), P::Req, T::Num},
                                 {S("reason"), P::Req, T::Text},
                                 {S("evidence"), P::Req, T::Map},
                                 {S("evidence{}"), P::Req, T::Num},
                                 {S("source"), P::Req, T::Text}}),
                     snakeRoundTrip<C4Suggestions>(), S("suggestions")});

    // This type brings its own decoder and encoder, so the round trip is spelled out instead of
    // using the document coders.
    cases.push_back({"suggestion_decisions.json",
                     {{S("accepted"), P::Req, T::List},
                      {S("accepted[]"), P::Req, T::Text},
                      {S("rejected"), P::Req, T::List},
                      {S("rejected[]"), P::Req, T::Text}},
                     [](const QJsonValue& v) {
                         return SuggestionDecisions::encoder.toJson(
                             SuggestionDecisions::decoder.fromJson<SuggestionDecisions>(v));
                     }});
    return cases;
}

// ---- JSON surgery --------------------------------------------------------

struct Seg {
    // Left empty for list elements. The index decides which kind of step this is, so the key is
    // not looked at when the index is 0 or more.
    QString key;         // object member or map entry
    qsizetype index{-1}; // list element when >= 0
};
using Path = std::vector<Seg>;

// Gives the concrete place for failure messages, such as "clips[0].words[2].text", whereas rule
// paths have "[]" there. The dot goes before a key only when something precedes it.
QString describe(const Path& path)
{
    QString s;
    for (const auto& seg : path) {
        if (seg.index >= 0)
            s += QLatin1Char('[') + QString::number(seg.index) + QLatin1Char(']');
        else
            s += (s.isEmpty() ? QString() : QStringLiteral(".")) + seg.key;
    }
    return s;
}

// The value with the node at `path` replaced by `with`, or removed when
// `with` is undefined.
QJsonValue replaced(const QJsonValue& node, const Path& path, std::size_t depth, const QJsonValue& with)
{
    // Each level copies its container, changes the copy and returns it, so the document passed in
    // stays as it was and can be used for the next mutation. The path needs at least one step,
    // because this line reads it before any check.
    const Seg& seg = path[depth];
    const bool last = depth + 1 == path.size();
    if (seg.index >= 0) {
        QJsonArray a = node.toArray();
        // Removing an element moves the later ones down by one, which is right for a list but
        // means that other paths into the changed array no longer fit.
        if (last && with.isUndefined())
            a.removeAt(seg.index);
        else
            a[seg.index] = last ? with : replaced(a[seg.index], path, depth + 1, with);
        return a;
    }
    QJsonObject o = node.toObject();
    if (last && with.isUndefined())
        o.remove(seg.key);
    else
        o[seg.key] = last ? with : replaced(o[seg.key], path, depth + 1, with);
    return o;
}

QJsonValue replaced(const QJsonValue& root, const Path& path, const QJsonValue& with)
{
    return replaced(root, path, 0, with);
}

// What a correct writer gives back after reading `v`: ignored keys and nulls
// gone (null means absent and absent is not written).
QJsonValue canonical(const QJsonValue& v, const QString& norm, const std::map<QString, const Rule*>& rules)
{
    // A path without a rule counts as Any, so its value is copied on without the special handling
    // of maps.
    auto ruleType = [&](const QString& p) {
        auto it = rules.find(p);
        return it == rules.end() ? T::Any : it->second->type;
    };
    if (v.isArray()) {
        QJsonArray out;
        // Nulls inside a list are kept, unlike null members, since leaving one out would shift the
        // elements after it and hide a difference.
        for (const auto& e : v.toArray()) out.append(canonical(e, norm + QStringLiteral("[]"), rules));
        return out;
    }
    if (v.isObject()) {
        // The root has an empty path and is always a record. For a map the "{}" path is used
        // below, so "roles" with the key "Clip_B_2" looks up "roles{}".
        const bool map = !norm.isEmpty() && ruleType(norm) == T::Map;
        QJsonObject out;
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QString child =
                map ? norm + QStringLiteral("{}") : (norm.isEmpty() ? it.key() : norm + QLatin1Char('.') + it.key());
            auto r = rules.find(child);
            if (r != rules.end() && r->second->presence == P::Ignored) continue;
            // A null map entry stays in the expected value, because only record members have the
            // rule that null means absent.
            if (!map && it.value().isNull()) continue;
            out.insert(it.key(), canonical(it.value(), child, rules));
        }
        return out;
    }
    return v;
}

std::vector<QJsonValue> wrongValues(T type, const QJsonValue& original)
{
    switch (type) {
    case T::Text:
        return {7, false};
    case T::Enum:
        // The upper-cased original is wrong only because stored texts are lower case; with a text
        // that has no lower-case letters it would be the valid value again.
        return {7, QStringLiteral("NOT_A_CASE"), original.toString().toUpper()};
    case T::Date:
        return {7, QStringLiteral("2026-03-01")};
    case T::Int:
        return {QStringLiteral("7"), 2.5};
    case T::Num:
        return {QStringLiteral("7"), true};
    case T::Bool:
        return {1, QStringLiteral("true")};
    case T::List:
        return {QJsonObject{}, QStringLiteral("x")};
    case T::Record:
    case T::Map:
        return {QJsonArray{}, QStringLiteral("x")};
    case T::Any:
        return {};
    }
    return {};
}

// Runs one document case. The constructor indexes the rules and loads the fixture, run() checks
// the unchanged fixture first, and visit() then walks it, handing each node to mutateValue, which
// sends one altered copy of the whole document at a time to expectOutcome. Mutations never add up,
// because each starts again from m_root. The DocumentCase is held by reference and has to outlive
// the harness.
class Harness {
public:
    explicit Harness(const DocumentCase& c) : m_case(c)
    {
        for (const auto& r : c.rules) {
            // The map stores pointers into the case's rule vector, so that vector must not change
            // while the harness is in use. When a path is repeated, emplace keeps the first rule
            // and the test fails.
            EXPECT_TRUE(m_rules.emplace(r.path, &r).second) << "rule listed twice: " << r.path.toStdString();
        }
        QFile f(test::sourceDir() + QStringLiteral("/tests/model/fixtures/") + QLatin1String(c.fixture));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << c.fixture;
        m_root = test::parseJson(f.readAll());
    }

    void run()
    {
        // The fixture itself reads, and writes back what it holds.
        expectOutcome(m_root, m_root, QStringLiteral("the fixture as it is"));
        // The root has no rule of its own, so its empty path and its type are given here.
        visit(m_root, {}, {}, T::Record);
        // The reverse check: a rule that no fixture node used was never tested. This catches
        // misspelt paths and optional fields that the fixture leaves out.
        for (const auto& r : m_case.rules)
            EXPECT_TRUE(m_seen.count(r.path)) << m_case.fixture << ": the fixture has no " << r.path.toStdString();
    }

private:
    // Also records the path as seen, which the check at the end of run() depends on. A missing
    // rule fails the test but returns null so that the walk can go on with the neighbouring nodes.
    const Rule* ruleFor(const QString& norm)
    {
        auto it = m_rules.find(norm);
        if (it == m_rules.end()) {
            ADD_FAILURE() << m_case.fixture << ": no rule for " << norm.toStdString();
            return nullptr;
        }
        m_seen.insert(norm);
        return it->second;
    }

    // The type comes from the node's own rule, because the JSON alone cannot tell a record from a
    // map. The concrete path and the rule path grow side by side: the first says where to cut, the
    // second which rule applies. Plain values match neither branch and end the descent.
    void visit(const QJsonValue& node, const Path& path, const QString& norm, T type)
    {
        if (node.isArray()) {
            const QJsonArray a = node.toArray();
            const QString child = norm + QStringLiteral("[]");
            for (qsizetype i = 0; i < a.size(); ++i) {
                Path p = path;
                p.push_back({{}, i});
                if (const Rule* r = ruleFor(child)) {
                    // Elements are not removed, since a shorter list is still a valid list and
                    // would say nothing about the element's rule.
                    mutateValue(p, a[i], *r, /*canRemove=*/false);
                    visit(a[i], p, child, r->type);
                }
            }
        } else if (node.isObject()) {
            const QJsonObject o = node.toObject();
            for (auto it = o.begin(); it != o.end(); ++it) {
                Path p = path;
                p.push_back({it.key(), -1});
                const QString child = type == T::Map ? norm + QStringLiteral("{}")
                                                     : (norm.isEmpty() ? it.key() : norm + QLatin1Char('.') + it.key());
                const Rule* r = ruleFor(child);
                if (!r) continue;
                if (type == T::Map) {
                    // An entry's key is data: dropping the entry is fine, a bad value is not.
                    expectOutcome(replaced(m_root, p, QJsonValue::Undefined), ok(),
                                  describe(p) + QStringLiteral(" removed"));
                    // Passing false skips the removal, already checked above with the opposite
                    // expectation, and makes a null entry a failure.
                    mutateValue(p, it.value(), *r, false);
                } else {
                    mutateValue(p, it.value(), *r, true);
                }
                // Nothing below an ignored key has rules, so going down there would report each
                // nested node as unknown.
                if (r->presence != P::Ignored) visit(it.value(), p, child, r->type);
            }
        }
    }

    // Tries removal, null and the wrong values in turn. An optional text such as "clips[].note"
    // may be removed or null, but 7 and false must fail. An ignored key has to read in each case.
    // Removal is tried only when isMember is set.
    void mutateValue(const Path& p, const QJsonValue& original, const Rule& r, bool isMember)
    {
        const bool tolerated = r.presence == P::Ignored;
        const bool absentOk = tolerated || r.presence == P::Opt;
        if (isMember) {
            expectOutcome(replaced(m_root, p, QJsonValue::Undefined), absentOk ? ok() : failure(p),
                          describe(p) + QStringLiteral(" removed"));
        }
        expectOutcome(replaced(m_root, p, QJsonValue::Null), absentOk && isMember ? ok() : failure(p),
                      describe(p) + QStringLiteral(" null"));
        for (const QJsonValue& bad : wrongValues(r.type, original)) {
            const QJsonValue mutated = replaced(m_root, p, bad);
            expectOutcome(mutated, tolerated ? ok() : failure(p),
                          describe(p) + QStringLiteral(" = ")
                              + QString::fromUtf8(json::serialize(bad, json::Layout::Compact)));
        }
    }

    // Markers for expectOutcome: read fine (compare with the mutated input) or fail.
    static std::optional<QJsonValue> ok() { return QJsonValue(QJsonValue::Undefined); }
    // Says what a bad value at this path should lead to. For "suggestions[1].kind" it is the
    // fixture without suggestions[1]; for "suggestions" alone the path has one step, so nullopt is
    // returned and the document must fail.
    std::optional<QJsonValue> failure(const Path& p) const
    {
        // Inside an element of the tolerant list only that element goes.
        if (m_case.tolerantList.isEmpty() || p.size() < 2 || p[0].key != m_case.tolerantList || p[1].index < 0)
            return std::nullopt;
        Path element{p[0], p[1]};
        // The element is taken out of the untouched m_root, not the mutated copy, because a
        // correct reader keeps just the other elements.
        return replaced(m_root, element, QJsonValue::Undefined);
    }

    // `expected`: nullopt = must fail; Undefined = must read and write back
    // `mutated`; a value = must read and write back that.
    void expectOutcome(const QJsonValue& mutated, const std::optional<QJsonValue>& expected, const QString& what)
    {
        const std::string label = std::string(m_case.fixture) + ": " + what.toStdString();
        try {
            // Only DecodeError counts as a refusal. Any other exception leaves this function and
            // fails the test, so a reader cannot pass by throwing something else.
            const QJsonValue written = m_case.roundTrip(mutated);
            if (!expected) {
                ADD_FAILURE() << label << " should not read";
                return;
            }
            const QJsonValue source = expected->isUndefined() ? mutated : *expected;
            // Only the expected side is made canonical. If the encoder wrote a null member or an
            // ignored key, the two sides would differ and the test would report it.
            EXPECT_EQ(written, canonical(source, {}, m_rules))
                << label << "\n written: " << json::serialize(written, json::Layout::Compact).toStdString();
        } catch (const json::DecodeError& e) {
            if (expected) ADD_FAILURE() << label << " should read, failed with: " << e.detail().toStdString();
        }
    }

    const DocumentCase& m_case;
    std::map<QString, const Rule*> m_rules;
    std::set<QString> m_seen;
    // Set once in the constructor and only read afterwards, which is what keeps the mutations
    // independent of each other.
    QJsonValue m_root;
};

} // namespace

TEST(DocumentMutation, EveryFieldAgainstItsTable)
{
    // The loop keeps the returned vector alive to its end, so the reference each Harness holds
    // stays valid. The trace adds the fixture name to failures that do not carry it, such as a
    // rule listed twice.
    for (const auto& c : documentCases()) {
        SCOPED_TRACE(c.fixture);
        Harness(c).run();
    }
}
