// The style profiles screen against reviewed reference pictures.

#include "style_screen_fixture.h"

#include "support/ui/screenshot.h"
#include "ui/kit/kavri_button.h"
#include "ui/styles/reference_drop_target.h"

#include <QLabel>

#include <QLineEdit>

using namespace kavri;
using namespace kavri::test;

namespace {

// Compares the whole rendered screen with one stored picture per state. Each test first brings the
// model into the state it wants, then calls show() and hands the view to matchesReference() with
// the path that reference() builds, so "no_profiles" becomes ui/styles/references/no_profiles.png.
class StyleScreenshots : public StyleScreenFixture {
protected:
    static QString reference(const char* name) { return s("ui/styles/references/") + s(name) + s(".png"); }
};

} // namespace

TEST_F(StyleScreenshots, WithoutProfiles)
{
    show();
    EXPECT_TRUE(matchesReference(*view, reference("no_profiles")));
}

TEST_F(StyleScreenshots, AProfileWithVideosAndDownloads)
{
    const QUuid mine = makeProfile(s("Studio talks"));
    const QUuid other = makeProfile(s("Vlog cuts"));
    app->select(mine);
    StyleVideo analyzed = video(mine, s("2024-03-05 Launch talk.mp4"), StyleVideoStatus::analyzed);
    // Noon UTC stays on 5 March in any zone from UTC-12 up to just under UTC+12, so a conversion
    // to local time there does not change the day.
    analyzed.publishedAt = QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC);
    StyleVideo analyzing = video(mine, s("Behind the scenes.mov"), StyleVideoStatus::analyzing);
    analyzing.progress = 0.456;
    analyzing.youtubeID = s("dQw4w9WgXcQ");
    StyleVideo paused = video(mine, s("Q and A.mp4"), StyleVideoStatus::paused);
    StyleVideo failed = video(mine, s("Old interview.mp4"), StyleVideoStatus::failed);
    failed.note = s("The file could not be read: it may be damaged or in a format Kavri does not know, so it was "
                    "left out of the profile's numbers.");
    failed.noteSeverity = StyleVideo::NoteSeverity::failure;
    StyleVideo queued = video(mine, s("Teaser.mp4"), StyleVideoStatus::queued);
    // x.mp4 belongs to the other profile: it may add to that profile's count but must not stand in
    // the selected profile's list.
    app->setPendingVideos(
        {analyzed, analyzing, paused, failed, queued, video(other, s("x.mp4"), StyleVideoStatus::analyzed)});
    // The FAIL prefix makes the fake downloader fail; the next id stops at 42 %. startDownload()
    // waits for each of them, so neither row changes while the picture is taken.
    startDownload(s("FAILxxxxxxx"));
    startDownload(s("M7lc1UVf-VE"));
    show();
    EXPECT_TRUE(matchesReference(*view, reference("profile_with_videos")));
}

TEST_F(StyleScreenshots, TheYouTubeFieldWithAnError)
{
    app->select(makeProfile(s("Studio talks")));
    show();
    auto* target = view->dropTarget();
    QTest::mouseClick(target->addFromYouTubeButton(), Qt::LeftButton);
    QTest::keyClicks(target->linkEdit(), s("https://example.com/watch?v=nope"));
    QTest::keyClick(target->linkEdit(), Qt::Key_Return);
    // Checked first, so that a missing error is reported as such and not as a picture that
    // differs.
    ASSERT_TRUE(target->errorView()->isVisible());
    EXPECT_TRUE(matchesReference(*view, reference("youtube_error")));
}
