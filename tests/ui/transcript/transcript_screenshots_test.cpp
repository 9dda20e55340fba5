/*
 * Puts a transcript pane, or the suggestion card it opens, into a chosen state and compares what
 * is drawn with a stored picture. Each test builds a PaneFixture, changes it through the document,
 * find, suggestion and selection state, and checks a few facts in code before the picture, so that
 * a failure there names a cause a picture difference would not. Order matters, because a picture
 * shows what was set before it.
 */
#include "pane_fixture.h"

#include "support/ui/screenshot.h"
#include "ui/transcript/selection_action_bar.h"
#include "ui/transcript/suggestion_popover.h"

#include <QLabel>
#include <QTemporaryDir>

using namespace kavri;
using namespace kavri::test;

namespace {

QString transcriptReference(const char* name) { return s("ui/transcript/references/") + s(name) + s(".png"); }

// A clip with every kind of token: a kept tic, a machine cut, a pause and a
// hidden trim, in three paragraphs.
FixtureClip lookClip()
{
    // Tokens are split at spaces and counted from 0: 2 is "basically", 7 the pause, and 9 the
    // "The" that opens the second paragraph. Adding or removing a word shifts the indexes after
    // it, here and in the test that uses this clip.
    FixtureClip clip = spokenClip(s("A"), s("So um* basically we shot this twice. [pause] ~uh The second take is the "
                                            "one we keep, and the first goes. Then we talk about the lighting setup "
                                            "for the interview and why it matters."));
    clip.words[2].keptTic = true;
    clip.paragraphStarts = {0, 9, 20};
    return clip;
}

} // namespace

TEST(TranscriptScreenshots, SelectionWithTheActionBarAndEveryWordState)
{
    PaneFixture f({lookClip()}, QSize(800, 360));
    QTemporaryDir dir;
    f.state().suggestions().loadSuggestions({paneSuggestion("s1", 4, 6)},
                                            SuggestionStore{QUrl::fromLocalFile(dir.filePath(s("d.json")))});
    f.state().suggestions().refreshSuggestions();
    f.state().find().setSearchText(s("lighting"));
    f.state().find().runSearch(true);
    // Word 13 lies inside the range selected below, 11 to 15, so the picture has a cut under the
    // selection. The playhead at word 0 and the match on "lighting" stay outside that range, where
    // the selection's background cannot cover them.
    f.state().document().setCutReason(CutReason::manual, ids("A", {13}), ReviewEvent::Source::user);
    f.list()->setPlayheadTime(f.state().document().transcript().word(id("A", 0)).value().start + 0.1, false);
    f.selection().selectRange(id("A", 11), id("A", 15));
    ASSERT_TRUE(f.pane->actionBar()->isVisible());
    EXPECT_TRUE(matchesReference(*f.pane, transcriptReference("selection_and_action_bar")));

    // Nothing is reset after the first picture, so this setting is the one change between the two.
    f.state().setShowsCuts(false);
    EXPECT_TRUE(matchesReference(*f.pane, transcriptReference("cuts_hidden")));
}

TEST(TranscriptScreenshots, ARightToLeftTranscriptStartsAtTheRightWithItsStripe)
{
    FixtureClip clip = spokenClip(s("R"), s("مرحبا بكم في برنامج Kavri Studio اليوم نتحدث عن 2024 والتصوير* في "
                                            "الاستوديو الجديد مع الفريق"));
    PaneFixture f({clip}, QSize(520, 220));
    ASSERT_TRUE(f.state().document().isRTL());
    // The Latin run keeps its own order inside the right-to-left line.
    const auto kavri = f.list()->wordRect(id("R", 4)).value();
    const auto studio = f.list()->wordRect(id("R", 5)).value();
    EXPECT_LT(kavri.left(), studio.left());
    EXPECT_GT(f.list()->wordRect(id("R", 0)).value().right(), kavri.right());
    EXPECT_TRUE(matchesReference(*f.pane, transcriptReference("right_to_left")));
}

TEST(TranscriptScreenshots, TheSuggestionCard)
{
    PaneFixture f;
    QTemporaryDir dir;
    auto sug = paneSuggestion("s1", 0, 1);
    sug.reason = s("You say the opening line twice; the second take is steadier and the first one trails off. "
                   "<b>Keep</b> the second. See https://example.test/notes for the rule this follows, which "
                   "applies to every retake of a line that the speaker restarts within a few seconds of the first "
                   "attempt, as long as both are complete.");
    f.state().suggestions().loadSuggestions({sug}, SuggestionStore{QUrl::fromLocalFile(dir.filePath(s("d.json")))});
    f.state().suggestions().refreshSuggestions();
    f.state().suggestions().step(1);
    auto* popover = f.pane->popover();
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->width(), transcript::SuggestionPopover::kWidth);
    // QLabel::text() returns the string as it was set, so this proves the tags were neither
    // escaped nor stripped; how they are drawn shows only in the picture.
    EXPECT_TRUE(popover->reasonLabel()->text().contains(s("<b>Keep</b>")));
    EXPECT_FALSE(popover->reasonLabel()->text().contains(s("://")));
    EXPECT_TRUE(matchesReference(*popover, transcriptReference("suggestion_card")));
}
