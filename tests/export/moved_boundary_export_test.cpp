// A boundary the user moved in the review is the boundary of every output:
// the timeline's cut, the player's kept ranges, the FCPXML and the render.

#include "export/export_planner.h"
#include "export/fcpxml_validation.h"
#include "export/fcpxml_writer.h"
#include "export/kept_ranges_from_plan.h"
#include "export/mp4_renderer.h"
#include "review/cut_boundary.h"

#include "support/async_test.h"
#include "support/export_fixtures.h"
#include "support/review_fixtures.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kavri;
using namespace kavri::test;
namespace fx = kavri::test::exportfx;

namespace {

constexpr double kFrame = 0.04; // 25 fps

struct Review {
    fx::CodedClip footage = fx::landscape25();
    std::unique_ptr<LoadedReview> loaded;
    C0Probe probe;

    // one 1.0–1.4, two 1.5–1.9, three 2.0–2.4, four 2.5–2.9 over the coded
    // 25 fps clip; "two three" cut by the user.
    Review()
    {
        FixtureClip clip = spokenClip(QStringLiteral("A"), QStringLiteral("one two three four"), 0.4, 0.1, 1.0);
        clip.durationS = footage.durationS();
        ReviewFixture f = ReviewFixture::make({clip});
        f.media.clips[0].url = QUrl::fromLocalFile(footage.path);
        loaded = std::make_unique<LoadedReview>(std::move(f));
        state().document().setCutReason(CutReason::manual, ids("A", {1, 2}), ReviewEvent::Source::user);

        C0Probe::Clip pc;
        pc.clipID = QStringLiteral("A");
        pc.filename = QStringLiteral("A.mp4");
        pc.path = footage.path;
        ClipMedia m;
        m.clipID = pc.clipID;
        m.durationS = footage.durationS();
        m.fps = footage.fps;
        m.width = footage.stored.width();
        m.height = footage.stored.height();
        m.videoCodec = QStringLiteral("h264");
        pc.media = m;
        probe.clips.push_back(pc);
    }

    ReviewState& state() { return *loaded->state; }

    ExportPlan plan()
    {
        return ExportPlanner::plan(QStringLiteral("Moved"), state().document().transcript(), state().document().media(),
                                   probe, nullptr, state().document().boundaryOverrides());
    }

    // The cut between "one" and "four" as the timeline shows it.
    CutBoundary::Span timelineCut()
    {
        const auto removed = CutBoundary::removedSpans(state().document().transcript().segments(),
                                                       state().document().transcript().duration());
        for (const auto& span : removed)
            if (span.start > 1.0 && span.end < 3.0) return span;
        ADD_FAILURE() << "no cut after \"one\"";
        return {};
    }
};

// The first kept clip of the spine: where it starts in the source and how long it lasts.
std::pair<double, double> firstSpineClip(const ExportPlan& plan)
{
    const auto parsed = FCPXMLValidation::parse(FCPXMLWriter::document(plan).text());
    for (const auto* e : FCPXMLValidation::flatten(*parsed.root)) {
        if (e->name != u"asset-clip" || !e->parent || e->parent->name != u"spine") continue;
        const auto start = FCPXMLTime::parse(*e->attribute(u"start"));
        const auto duration = FCPXMLTime::parse(*e->attribute(u"duration"));
        return {start->seconds(), duration->seconds()};
    }
    ADD_FAILURE() << "no spine clip";
    return {};
}

} // namespace

TEST(MovedBoundaryExport, EveryOutputKeepsTheMovedEdge)
{
    Review review;
    // Without a move "one" ends where the machine cut put it.
    EXPECT_NEAR(review.timelineCut().start, 1.4, 1e-9);
    EXPECT_NEAR(keptRangesFromPlan(review.plan(), {}).spans[0].timelineEnd, 1.4, 1e-9);

    // Move the cut's in side over the cut words to 1.7 s.
    ASSERT_TRUE(review.state().document().setBoundaryOverride(word(review.state(), "A", 0), BoundaryEdge::out, 1.7));
    ASSERT_EQ(review.state().document().boundaryOverrides().size(), 1);

    const ExportPlan plan = review.plan();
    const CutBoundary::Span cut = review.timelineCut();
    EXPECT_NEAR(cut.start, 1.7, 1e-9);
    EXPECT_NEAR(cut.end, 2.5, 1e-9);

    // The plan keeps material to the moved edge, snapped out to its frame.
    const KeptRanges kept = keptRangesFromPlan(plan, {});
    ASSERT_EQ(kept.spans.size(), 2);
    EXPECT_NEAR(kept.spans[0].timelineStart, 1.0, 1e-9);
    EXPECT_NEAR(kept.spans[0].timelineEnd, 1.72, 1e-9);
    EXPECT_GE(kept.spans[0].timelineEnd, cut.start);
    EXPECT_LT(kept.spans[0].timelineEnd - cut.start, kFrame);
    EXPECT_NEAR(kept.spans[1].timelineStart, 2.48, 1e-9);

    const auto [start, duration] = firstSpineClip(plan);
    EXPECT_DOUBLE_EQ(start, 1.0);
    EXPECT_DOUBLE_EQ(duration, 0.72);

    // The render shows frames 25 to 42 of "one", then "four" from frame 62.
    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/moved.mp4");
    await(MP4Renderer::render(plan, QUrl::fromLocalFile(out), ExportResolution::source));
    std::vector<int> frames;
    for (const auto& code : fx::readFrameCodes(out, review.footage.stored, QRect(QPoint(0, 0), review.footage.stored)))
        frames.push_back(code.number);
    std::vector<int> expected;
    for (int k = 25; k < 43; ++k) expected.push_back(k);
    for (int k = 62; k < 73; ++k) expected.push_back(k);
    EXPECT_EQ(frames, expected);

    // Put back, "one" ends where it did.
    ASSERT_TRUE(review.state().document().resetBoundaryOverride(word(review.state(), "A", 0), BoundaryEdge::out));
    EXPECT_NEAR(keptRangesFromPlan(review.plan(), {}).spans[0].timelineEnd, 1.4, 1e-9);

    // The cut's out side, moved back over "three" to 2.21 s, starts "four"
    // there, snapped down to frame 55; unmoved it would wait for the end of
    // "three" at 2.4 s.
    ASSERT_TRUE(review.state().document().setBoundaryOverride(word(review.state(), "A", 3), BoundaryEdge::in, 2.21));
    EXPECT_NEAR(review.timelineCut().end, 2.21, 1e-9);
    const KeptRanges movedIn = keptRangesFromPlan(review.plan(), {});
    ASSERT_EQ(movedIn.spans.size(), 2);
    EXPECT_NEAR(movedIn.spans[1].timelineStart, 2.2, 1e-9);
    EXPECT_NEAR(movedIn.spans[1].timelineEnd, 2.92, 1e-9);
}

// Edits after a move: the words shown kept are what the plan keeps, and a
// restore never takes kept time away.
TEST(MovedBoundaryExport, LaterCutsAndRestoresKeepWhatTheWordsShow)
{
    const struct Case {
        const char* name;
        qint64 movedWord;
        BoundaryEdge edge;
        double to;
        std::vector<qint64> cutAfter;
        std::vector<qint64> restoredAfter;
        std::vector<std::pair<double, double>> kept; // clip seconds
    } cases[] = {
        // "one" stretched over "two", then "one" cut and "two" restored.
        {"a restored word under a cut word's moved edge",
         0,
         BoundaryEdge::out,
         1.7,
         {0},
         {1},
         {{1.48, 1.92}, {2.48, 2.92}}},
        // "four" moved back over "two three", then "three" restored.
        {"a restore under a moved in edge", 3, BoundaryEdge::in, 1.45, {}, {2}, {{1.0, 2.92}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Review review;
        ReviewDocument& doc = review.state().document();
        ASSERT_TRUE(doc.setBoundaryOverride(word(review.state(), "A", c.movedWord), c.edge, c.to));
        const double before = review.plan().keptDuration();
        for (const qint64 i : c.cutAfter) doc.setCutReason(CutReason::manual, {id("A", i)}, ReviewEvent::Source::user);
        for (const qint64 i : c.restoredAfter) {
            const double cutBefore = review.plan().keptDuration();
            doc.setCutReason(std::nullopt, {id("A", i)}, ReviewEvent::Source::user);
            EXPECT_GE(review.plan().keptDuration(), cutBefore - 1e-9) << "a restore took kept time away";
        }
        if (c.cutAfter.empty()) {
            EXPECT_GE(review.plan().keptDuration(), before - 1e-9);
        }
        std::vector<std::pair<double, double>> spans;
        for (const auto& s : keptRangesFromPlan(review.plan(), {}).spans)
            spans.emplace_back(std::round(s.timelineStart * 100) / 100, std::round(s.timelineEnd * 100) / 100);
        EXPECT_EQ(spans, c.kept);
    }
}
