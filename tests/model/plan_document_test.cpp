/*
 * Tests how a plan's sections, given as word ranges over a whole build, become ranges inside each
 * clip, and which sections are dropped with a note. Positions run through the clips in clip order,
 * so a clip starts at the sum of the word counts before it. Tables check exact results and notes,
 * a sweep checks the bounds, random plans are compared with a plain walk written out in the test,
 * and the last test goes from JSON text to resolved sections. Helpers at the top keep the table
 * rows short.
 */
#include "model/plan_document.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

using namespace kavri;

namespace {

// A half-open range in build positions: start is included and end is not, so 0 to 4 and 4 to 7
// touch without overlapping.
struct Sec {
    qint64 start, end;
    const char* name;
};

// Unlike Sec, from and to count words within the clip itself, again with the end left out.
struct SpanX {
    const char* clip;
    qint64 from, to;
};

struct Out {
    // Index of the section in the plan, not among the survivors, so a dropped section leaves a gap
    // in the numbers.
    qint64 order;
    std::vector<SpanX> spans;
};

// Gives schema version 1 and sets no fallback flag, which resolve accepts; tests of refused plans
// change these afterwards.
C1Plan plan(std::vector<const char*> order, std::vector<Sec> sections)
{
    C1Plan p;
    p.schemaVersion = 1;
    for (const char* id : order) p.clipOrder.push_back(QString::fromUtf8(id));
    for (const auto& s : sections) p.sections.push_back({s.start, s.end, QString::fromUtf8(s.name), std::nullopt});
    return p;
}

QHash<QString, qint64> counts(std::initializer_list<std::pair<const char*, qint64>> list)
{
    QHash<QString, qint64> out;
    for (const auto& [id, n] : list) out.insert(QString::fromUtf8(id), n);
    return out;
}

// Seven words in the order A, B: A holds positions 0 to 3 and B holds 3 to 7. A section from 2 to
// 5 therefore gives A 2 to 3 and B 0 to 2.
const QHash<QString, qint64> kAB = counts({{"A", 3}, {"B", 4}});

// Copies name and about from the plan by index, so a table row states only the order and spans.
// The index is not checked and must name a section in the plan.
std::vector<PlanSections::Resolved> expected(const C1Plan& p, const std::vector<Out>& outs)
{
    std::vector<PlanSections::Resolved> r;
    for (const auto& o : outs) {
        PlanSections::Resolved x{
            p.sections[std::size_t(o.order)].name, p.sections[std::size_t(o.order)].about, o.order, {}};
        for (const auto& s : o.spans) x.spans.push_back({QString::fromUtf8(s.clip), {s.from, s.to}});
        r.push_back(x);
    }
    return r;
}

QStringList utf8(std::vector<const char*> lines)
{
    QStringList out;
    for (const char* l : lines) out << QString::fromUtf8(l);
    return out;
}

} // namespace

// Sections are taken in plan order and an earlier one wins an overlap; a dropped one takes no
// range, so a later section may use the same words. One clip missing from the counts refuses the
// whole plan, even after good clips. With A listed twice, the listings hold 0 to 3 and 3 to 6, but
// only the first yields words: a section from 2 to 4 gives A 2 to 3, and one from 3 to 6 is
// dropped.
TEST(PlanSections, Resolution)
{
    struct Case {
        const char* name;
        C1Plan plan;
        QHash<QString, qint64> counts;
        std::vector<Out> resolved;
        std::vector<const char*> notes;
    };
    const Case cases[] = {
        {"a section across two clips", plan({"A", "B"}, {{2, 5, "Hook"}}), kAB, {{0, {{"A", 2, 3}, {"B", 0, 2}}}}, {}},
        {"a section inside one clip", plan({"A", "B"}, {{3, 7, "Body"}}), kAB, {{0, {{"B", 0, 4}}}}, {}},
        {"touching sections; an overlapping third is dropped",
         plan({"A", "B"}, {{0, 4, "One"}, {4, 7, "Two"}, {3, 5, "Three"}}),
         kAB,
         {{0, {{"A", 0, 3}, {"B", 0, 1}}}, {1, {{"B", 1, 4}}}},
         {"c1_plan: section 2 (Three) dropped — it overlaps a section already taken"}},
        {"empty and reversed sections",
         plan({"A", "B"}, {{5, 5, "E"}, {6, 2, "R"}}),
         kAB,
         {},
         {"c1_plan: section 0 (E) dropped — it is empty", "c1_plan: section 1 (R) dropped — it is empty"}},
        {"outside the build",
         plan({"A", "B"}, {{5, 9, "Late"}, {-1, 3, "Early"}}),
         kAB,
         {},
         {"c1_plan: section 0 (Late) dropped — [5, 9) is outside the 7 words this build has",
          "c1_plan: section 1 (Early) dropped — [-1, 3) is outside the 7 words this build has"}},
        {"a dropped section keeps the survivors' order",
         plan({"A", "B"}, {{0, 2, "A"}, {1, 1, "B"}, {2, 7, "C"}}),
         kAB,
         {{0, {{"A", 0, 2}}}, {2, {{"A", 2, 3}, {"B", 0, 4}}}},
         {"c1_plan: section 1 (B) dropped — it is empty"}},
        {"a dropped section takes no range",
         plan({"A", "B"}, {{0, 9, "Too long"}, {0, 7, "All"}}),
         kAB,
         {{1, {{"A", 0, 3}, {"B", 0, 4}}}},
         {"c1_plan: section 0 (Too long) dropped — [0, 9) is outside the 7 words this build has"}},
        {"a clip the build lacks, after good ones",
         plan({"A", "B", "C"}, {{0, 2, "X"}}),
         kAB,
         {},
         {"c1_plan: clip C is not in this build — no sections"}},
        {"empty counts", plan({"A"}, {{0, 2, "X"}}), {}, {}, {"c1_plan: clip A is not in this build — no sections"}},
        {"no sections", plan({"A", "B"}, {}), kAB, {}, {}},
        {"a clip of no words takes no positions",
         plan({"A", "Z", "B"}, {{3, 4, "X"}}),
         counts({{"A", 3}, {"Z", 0}, {"B", 4}}),
         {{0, {{"B", 0, 1}}}},
         {}},
        {"an empty clip order",
         plan({}, {{0, 1, "X"}, {0, 0, "Y"}}),
         kAB,
         {},
         {"c1_plan: section 0 (X) dropped — [0, 1) is outside the 0 words this build has",
          "c1_plan: section 1 (Y) dropped — it is empty"}},
        {"clips outside the order never appear", plan({"B"}, {{0, 4, "X"}}), kAB, {{0, {{"B", 0, 4}}}}, {}},
        {"a name with non-ASCII text is quoted as it is",
         plan({"A"}, {{3, 3, "Über—Intro"}}),
         kAB,
         {},
         {"c1_plan: section 0 (Über—Intro) dropped — it is empty"}},
        // A clip listed twice keeps the positions of both listings, but only the
        // first maps to its words.
        {"a repeated clip keeps later clips in place",
         plan({"A", "A", "B"}, {{0, 3, "First"}, {6, 8, "Then"}}),
         kAB,
         {{0, {{"A", 0, 3}}}, {1, {{"B", 0, 2}}}},
         {}},
        {"a section only over the repeated listing",
         plan({"A", "A"}, {{3, 6, "Twice"}, {2, 4, "Edge"}}),
         kAB,
         {{1, {{"A", 2, 3}}}},
         {"c1_plan: section 0 (Twice) dropped — it covers no clip's words"}},
    };
    for (const auto& c : cases) {
        // The list already holds a note, which shows that resolve appends and does not clear what
        // the caller collected before.
        QStringList notes{QStringLiteral("earlier note")};
        const auto got = PlanSections::resolve(c.plan, c.counts, notes);
        EXPECT_EQ(got, expected(c.plan, c.resolved)) << c.name;
        EXPECT_EQ(notes, QStringList{QStringLiteral("earlier note")} + utf8(c.notes)) << c.name;
    }
}

// The schema version is judged before the fallback flag, so a plan that fails on both gets only
// the schema note. A fallback that is false or absent changes nothing.
TEST(PlanSections, PlansThatYieldNothing)
{
    struct Case {
        const char* name;
        qint64 version;
        std::optional<bool> fallback;
        const char* note; // nullptr: resolves normally
    };
    const Case cases[] = {
        {"version 2", 2, std::nullopt, "c1_plan: schema 2 is not 1 — no sections"},
        {"version 0", 0, std::nullopt, "c1_plan: schema 0 is not 1 — no sections"},
        {"fallback", 1, true, "c1_plan: the plan was refused — no sections"},
        {"fallback of the wrong version", 2, true, "c1_plan: schema 2 is not 1 — no sections"},
        {"fallback false", 1, false, nullptr},
        {"fallback absent", 1, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        C1Plan p = plan({"A", "B"}, {{0, 7, "All"}});
        p.schemaVersion = c.version;
        p.planFallback = c.fallback;
        QStringList notes;
        const auto got = PlanSections::resolve(p, kAB, notes);
        if (c.note) {
            EXPECT_TRUE(got.empty()) << c.name;
            EXPECT_EQ(notes, QStringList{QString::fromUtf8(c.note)}) << c.name;
        } else {
            EXPECT_EQ(got.size(), 1u) << c.name;
            EXPECT_TRUE(notes.isEmpty()) << c.name;
        }
    }
}

TEST(PlanSections, ResolvedWordsStayInsideTheirClips)
{
    // Whatever the sections say, a span never reaches past its clip's words.
    const auto c = counts({{"A", 3}, {"B", 0}, {"C", 5}});
    // A repeats on purpose: A holds 0 to 3, B nothing, C 3 to 8 and the second A 8 to 11, so the
    // sweep below runs past both ends of the build.
    C1Plan p = plan({"A", "B", "C", "A"}, {});
    for (qint64 s = -2; s <= 12; ++s)
        for (qint64 e = -2; e <= 12; ++e) p.sections.push_back({s, e, QStringLiteral("s"), std::nullopt});
    QStringList notes;
    for (const auto& r : PlanSections::resolve(p, c, notes))
        for (const auto& span : r.spans) {
            EXPECT_FALSE(span.words.isEmpty());
            EXPECT_GE(span.words.start, 0);
            // The end is not included, so it may equal the clip's word count.
            EXPECT_LE(span.words.end, c.value(span.clip));
        }
}

TEST(PlanSections, SearchesAgreeWithAWalkOverEverything)
{
    // The resolver finds overlaps and clips by search; a walk over every
    // taken section and every clip, as the rules read, must agree with it on
    // random plans with repeated clips, empty clips and overlapping sections.
    std::mt19937 random(42);
    // Gives 0 to n - 1, so n must be at least 1.
    const auto below = [&](qint64 n) { return std::uniform_int_distribution<qint64>(0, n - 1)(random); };
    for (int round = 0; round < 300; ++round) {
        QHash<QString, qint64> c;
        C1Plan p = plan({}, {});
        // The limit is drawn anew at each check but is never below 1, so there is at least one
        // clip and the draw from c.size() below has a valid range.
        for (int k = 0; k < 1 + below(6); ++k) c.insert(QStringLiteral("c%1").arg(k), below(5));
        qint64 total = 0;
        std::vector<std::tuple<QString, qint64, qint64, bool>> slots; // clip, start, count, repeated
        for (int k = 0; k < 1 + below(8); ++k) {
            const QString id = QStringLiteral("c%1").arg(below(c.size()));
            const bool repeated =
                std::any_of(slots.begin(), slots.end(), [&](const auto& x) { return std::get<0>(x) == id; });
            p.clipOrder.push_back(id);
            // A repeated listing still moves the total on, so later clips keep their places; the
            // flag only stops it from giving words.
            slots.emplace_back(id, total, c.value(id), repeated);
            total += c.value(id);
        }
        for (int k = 0; k < below(12); ++k) {
            // The start runs from -1 to total + 1 and the end from start - 1 to start + 4, so
            // reversed, empty and outside sections come up as well as good ones.
            const qint64 a = below(total + 3) - 1, b = a + below(6) - 1;
            p.sections.push_back({a, b, QStringLiteral("s%1").arg(k), std::nullopt});
        }

        std::vector<PlanSections::Resolved> want;
        std::vector<std::pair<qint64, qint64>> taken;
        for (std::size_t i = 0; i < p.sections.size(); ++i) {
            const qint64 a = p.sections[i].start, b = p.sections[i].end;
            if (a >= b || a < 0 || b > total) continue;
            // Half-open ranges overlap when each starts before the other ends; for 0 to 4 and 4 to
            // 7 this is false, since 4 is not below 4.
            if (std::any_of(taken.begin(), taken.end(), [&](const auto& t) { return a < t.second && t.first < b; }))
                continue;
            PlanSections::Resolved r{p.sections[i].name, std::nullopt, qint64(i), {}};
            for (const auto& [id, start, count, repeated] : slots) {
                // Cuts the section to the clip, then subtracts the clip's start: for B at 3 with 4
                // words, a section from 2 to 5 gives 3 to 5, stored as 0 to 2. Clips without words
                // fail lo < hi.
                const qint64 lo = std::max(a, start), hi = std::min(b, start + count);
                if (!repeated && lo < hi) r.spans.push_back({id, {lo - start, hi - start}});
            }
            // Must come before the range is marked as taken, or a section without words would
            // block a later one that overlaps it.
            if (r.spans.empty()) continue;
            taken.emplace_back(a, b);
            want.push_back(r);
        }
        QStringList notes;
        // Only the sections are compared here; the wording of the notes is checked by the table
        // tests.
        EXPECT_EQ(PlanSections::resolve(p, c, notes), want) << "round " << round;
    }
}

// Follows a plan from JSON text through to its sections. Keys left out give empty optionals, as
// does a null about, and an about that is set must survive resolving.
TEST(PlanDocument, Reading)
{
    const QByteArray bytes = R"({
        "schema_version": 1,
        "clip_order": ["A", "B"],
        "sections": [{"start": 0, "end": 4, "name": "Intro", "about": null}, {"start": 4, "end": 7, "name": "End", "about": "Bye"}]
    })";
    const C1Plan p = C1Plan::decoder.decode<C1Plan>(bytes);
    EXPECT_EQ(p.clipOrder, (std::vector<QString>{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_FALSE(p.subject || p.totalWords || p.planFallback);
    ASSERT_EQ(p.sections.size(), 2u);
    EXPECT_FALSE(p.sections[0].about);
    EXPECT_EQ(p.sections[1].about, QStringLiteral("Bye"));

    QStringList notes;
    const auto r = PlanSections::resolve(p, kAB, notes);
    // Stops here on a wrong size, because the next line reads the second entry.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].about, QStringLiteral("Bye"));
}
