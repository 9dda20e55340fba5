// A clip the user kept without words to cut by is drawn on the strip whole,
// in its place, from a review opened on a project folder.
#include "support/project_folder.h"
#include "support/test_support.h"
#include "ui/timeline/timeline_blocks.h"

#include <gtest/gtest.h>

using namespace kavri;
using kavri::test::s;

TEST(TimelineBlocksOfAReview, AKeptClipWithoutWordsIsOneKeptBlockInItsPlace)
{
    test::ProjectFolder project;
    // A speaks throughout; V has no sound and no transcript; B speaks.
    project.probe({test::probeClip("A", 2.0), test::probeClip("V", 3.0), test::probeClip("B", 2.0)});
    project.transcript(
        {test::transcriptClip("A", {{"one", 0.0, 2.0}}), test::transcriptClip("B", {{"two", 0.0, 2.0}})});
    project.order({s("A"), s("V"), s("B")});
    const auto bundle = project.build();
    ASSERT_TRUE(bundle);

    const Transcript& t = bundle->transcript;
    for (const bool showsCuts : {true, false}) {
        SCOPED_TRACE(showsCuts);
        const QList<timeline::Block> blocks =
            timeline::tiledBlocks(std::span(t.segments().constData(), std::size_t(t.segments().size())), t.duration(),
                                  showsCuts, bundle->media, t.keptRanges());
        QList<std::pair<QString, double>> clips; // (clip, length) of each kept block
        for (const timeline::Block& b : blocks) {
            EXPECT_FALSE(b.cutReason);
            clips.append({b.clipID.value_or(QString()), b.durationS});
        }
        ASSERT_EQ(clips.size(), 3);
        EXPECT_EQ(clips[1].first, s("V"));
        EXPECT_NEAR(clips[1].second, 3.0, 1e-9);
        EXPECT_NEAR(blocks[1].displayStart, 2.0, 1e-9);
        EXPECT_EQ(blocks[1].clipLocalStart, 0.0);
        EXPECT_EQ(clips[2].first, s("B"));
    }
}
