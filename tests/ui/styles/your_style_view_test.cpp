// The style profiles screen driven as a person would, over a real
// application model.

#include "style_screen_fixture.h"

#include "ui/kit/empty_state_view.h"
#include "ui/kit/field_box.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/status_badge.h"
#include "ui/kit/theme.h"
#include "ui/styles/reference_drop_target.h"
#include "ui/styles/style_video_list.h"
#include "ui/styles/style_video_row.h"
#include "ui/styles/youtube_download_row.h"

#include "support/ui/widget_warnings.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>

using namespace kavri;
using namespace kavri::test;
using kavri::styles::ProfileRow;
using kavri::styles::ReferenceDropTarget;
using kavri::styles::StyleVideoRow;
using kavri::styles::YouTubeDownloadRow;

namespace {

// Drives the whole screen with clicks, keys and drag events and checks both what it shows and what
// reached the model. A test makes its profiles and usually selects one, calls show(), which
// creates the view the helpers read, and then acts. The model is the shared state: changes made
// through it must show in the view, and input to the view must change it. Nothing answers the
// profile calls here, so the tests check what happens on this side at once.
class YourStyleViewTest : public StyleScreenFixture {
protected:
    // Rows count from 0 in the order of the list, which in these tests is the order of the
    // makeProfile() calls. Looking the row up on each use avoids keeping a pointer across a change
    // of the list. Needs show() first.
    ProfileRow* row(int i) const { return view->profileRows().at(size_t(i)); }
    QStringList rowCounts() const
    {
        // Takes the number from each row and the wording from countText(), so one comparison
        // covers both the counting and the singular form.
        QStringList out;
        for (ProfileRow* r : view->profileRows()) out.append(ProfileRow::countText(r->videoCount()));
        return out;
    }
    // A right click on the row, then its menu's one item.
    QMessageBox* openDeletion(int i)
    {
        ui::click(row(i), {}, {}, Qt::RightButton);
        // The menu is found as a child of its row, by object name, so a menu opened on another row
        // would not be taken for it.
        auto* menu = row(i)->findChild<QMenu*>(s("profileMenu"));
        EXPECT_TRUE(menu);
        if (!menu) return nullptr;
        EXPECT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().front()->text(), s("Delete Profile…"));
        // A menu's actions are not widgets and cannot be clicked themselves, so the click goes to
        // the middle of the item's area within the menu.
        ui::click(menu, menu->actionGeometry(menu->actions().front()).center());
        // The used menu has to be gone already: the next call for the same row would otherwise
        // find the old one by its name.
        EXPECT_FALSE(row(i)->findChild<QMenu*>(s("profileMenu")));
        // May be null when no dialog came up, so callers assert the result before using it.
        return view->deletionDialog();
    }
    static QPushButton* button(QMessageBox* box, const QString& text)
    {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text) return qobject_cast<QPushButton*>(b);
        return nullptr;
    }
    // Drops `urls` on the drop target as the platform would deliver them.
    bool drop(const QList<QUrl>& urls, bool* entered = nullptr)
    {
        ReferenceDropTarget* target = view->dropTarget();
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // sendEvent() delivers at once and returns after the handler has run, so the mime data and
        // the events can live on the stack.
        QApplication::sendEvent(target, &enter);
        if (entered) *entered = enter.isAccepted();
        // Sent even when the enter event was refused, so the drop handler has to turn unsuitable
        // data away by itself.
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }
    QList<QUrl> pendingUrls() const
    {
        QList<QUrl> out;
        // Keeps the model's order and skips videos without a URL, so a comparison also proves the
        // order in which files were added.
        for (const StyleVideo& v : app->pendingVideos())
            if (v.url) out.append(*v.url);
        return out;
    }
};

} // namespace

TEST_F(YourStyleViewTest, WithoutProfilesTheListAndThePaneSaySoAndOfferCreation)
{
    show();
    EXPECT_TRUE(view->profileRows().empty());
    EXPECT_TRUE(view->noProfilesLine()->isVisible());
    EXPECT_EQ(view->noProfilesLine()->text(), s("No profiles yet."));
    EXPECT_TRUE(view->newProfileButton()->isVisible());
    // The pane shows its explanation in place of the drop target, as there is no profile that
    // files could join.
    EXPECT_TRUE(view->noProfilePanel()->isVisible());
    EXPECT_FALSE(view->dropTarget()->isVisible());
    EXPECT_EQ(view->noProfileState()->titleView()->text(), s("No profiles yet"));
    EXPECT_EQ(view->noProfileState()->messageView()->text(),
              s("Create a profile and Kavri learns that creator's style from their published videos."));
}

TEST_F(YourStyleViewTest, RowsCountEveryVideoOfTheirProfileAndFollowTheSelection)
{
    const QUuid none = makeProfile(s("Empty"));
    const QUuid one = makeProfile(s("One"));
    const QUuid many = makeProfile(s("Many"));
    // The counts must not depend on status or on having a local file: this single video is failed
    // and has no URL, and the 1200 below are split evenly, 400 each of queued, paused and
    // analyzed.
    std::vector<StyleVideo> videos{video(one, s("a.mp4"), StyleVideoStatus::failed, false)};
    for (int i = 0; i < 1200; ++i)
        videos.push_back(video(
            many, s("v%1.mp4").arg(i),
            std::array{StyleVideoStatus::queued, StyleVideoStatus::paused, StyleVideoStatus::analyzed}[size_t(i % 3)]));
    app->setPendingVideos(videos);
    // A fresh random id stands for a selection whose profile is not in the list.
    app->select(QUuid::createUuid());
    show();

    ASSERT_EQ(view->profileRows().size(), 3u);
    EXPECT_EQ(rowCounts(), (QStringList{s("0 videos"), s("1 video"), s("1200 videos")}));
    // A selection that names no listed profile highlights nothing.
    for (ProfileRow* r : view->profileRows()) EXPECT_FALSE(r->isSelected());
    // With profiles in the list but none of them selected, the pane uses other words than for an
    // empty list.
    EXPECT_EQ(view->noProfileState()->titleView()->text(), s("No profile selected"));
    EXPECT_EQ(view->noProfileState()->messageView()->text(), s("Pick a profile on the left to see its videos."));

    // A click anywhere in the row, text or not, selects it; again changes nothing.
    ui::click(row(1), QPoint(row(1)->width() - 4, row(1)->height() / 2));
    EXPECT_EQ(app->selectedProfileID(), one);
    EXPECT_TRUE(row(1)->isSelected());
    EXPECT_FALSE(row(0)->isSelected());
    ui::click(row(1));
    EXPECT_EQ(app->selectedProfileID(), one);

    // The model moving the selection moves the highlight.
    app->select(none);
    EXPECT_TRUE(row(0)->isSelected());
    EXPECT_FALSE(row(1)->isSelected());
    // This profile has no videos, so selecting it brings up the empty panel and not a list without
    // rows.
    EXPECT_TRUE(view->emptyPanel()->isVisible());
}

TEST_F(YourStyleViewTest, ALongNameIsCutToOneLine)
{
    makeProfile(s("A profile whose name is far too long to stand in a list only two hundred and forty wide"));
    show();
    // shownName() is the text after cutting, so the ellipsis at its end proves that the name was
    // shortened and not wrapped or clipped.
    EXPECT_TRUE(row(0)->shownName().endsWith(s("…")));
}

TEST_F(YourStyleViewTest, CreatingAProfileFromTheKeyboard)
{
    show();
    ui::click(view->newProfileButton());
    ASSERT_TRUE(view->nameFieldRow()->isVisible());
    EXPECT_FALSE(view->newProfileButton()->isVisible());
    EXPECT_TRUE(view->nameEdit()->hasFocus());
    // Checked while the field is still empty; the blanks typed next must not enable the button
    // either.
    EXPECT_FALSE(view->addProfileButton()->isEnabled());

    // Blanks: nothing happens and the field keeps them.
    ui::typeText(s("   "));
    EXPECT_FALSE(view->addProfileButton()->isEnabled());
    ui::pressKey(Qt::Key_Return);
    EXPECT_TRUE(view->nameFieldRow()->isVisible());
    // Return on blanks must neither submit, nor close the field, nor trim what was typed.
    EXPECT_EQ(view->nameEdit()->text(), s("   "));

    // Escape discards; reopening shows an empty field.
    ui::pressKey(Qt::Key_Escape);
    EXPECT_FALSE(view->nameFieldRow()->isVisible());
    ui::click(view->newProfileButton());
    // Escape threw the three blanks away; had the field only been hidden, they would still be
    // here.
    EXPECT_EQ(view->nameEdit()->text(), QString());

    // Losing the focus leaves the field open.
    view->setFocus();
    EXPECT_TRUE(view->nameFieldRow()->isVisible());

    // A trimmed name starts the model's call and closes the field at once.
    ui::click(view->nameEdit());
    ui::typeText(s("  Studio talks  "));
    EXPECT_TRUE(view->addProfileButton()->isEnabled());
    // Seen before the event loop runs on: nothing answers here, so the call
    // ends as soon as it may.
    QTest::keyClick(ui::keyTarget(), Qt::Key_Return);
    // Has to be read before settle(): once events run, the unanswered call can end and the count
    // drop back to 0.
    EXPECT_EQ(app->styles().runningProfileCalls(), 1);
    ui::settle();
    EXPECT_FALSE(view->nameFieldRow()->isVisible());
    EXPECT_TRUE(view->newProfileButton()->isVisible());
    ui::click(view->newProfileButton());
    // A submitted name is cleared as well, so the next profile does not start from the last one's
    // text.
    EXPECT_EQ(view->nameEdit()->text(), QString());
}

TEST_F(YourStyleViewTest, DeletingAProfileWaitsForTheConfirmation)
{
    const QUuid keep = makeProfile(s("Keep"));
    // The straight quotes in the name show that the dialog takes it as it is, inside the curly
    // quotes of its own sentence.
    const QUuid gone = makeProfile(s("Old \"style\""));
    app->setPendingVideos(
        {video(keep, s("k.mp4"), StyleVideoStatus::queued), video(gone, s("g.mp4"), StyleVideoStatus::queued)});
    show();

    struct Case {
        const char* how;
        std::function<void(QMessageBox*)> close;
    };
    // Both ways of saying no must leave everything as it was. The loop also shows that the dialog
    // can be opened again after being dismissed.
    const Case dismissals[] = {
        {"Cancel", [](QMessageBox* box) { ui::click(button(box, s("Cancel"))); }},
        {"Escape", [](QMessageBox*) { ui::pressKey(Qt::Key_Escape); }},
    };
    for (const Case& c : dismissals) {
        SCOPED_TRACE(c.how);
        QMessageBox* box = openDeletion(1);
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->text(), s("Delete \u201cOld \"style\"\u201d?"));
        EXPECT_EQ(box->informativeText(), s("Projects using this profile keep working, in No-profile mode."));
        QStringList order;
        for (QAbstractButton* b : box->buttons()) order.append(b->text());
        // Checks only that both buttons exist, not their order, because Qt arranges a message
        // box's buttons to suit the platform.
        EXPECT_TRUE(order.contains(s("Delete Profile")) && order.contains(s("Cancel")));
        EXPECT_EQ(box->buttonRole(button(box, s("Delete Profile"))), QMessageBox::DestructiveRole);
        ASSERT_TRUE(view->pendingDeletion());
        // Row 1 was clicked, so the staged profile must be the second one made, whatever is
        // selected in the app.
        EXPECT_EQ(view->pendingDeletion()->id, gone);
        c.close(box);
        EXPECT_FALSE(view->deletionDialog());
        EXPECT_FALSE(view->pendingDeletion());
        // One video of each profile: a dismissal that deleted anything would leave fewer than 2.
        EXPECT_EQ(app->pendingVideos().size(), 2u);
    }

    QMessageBox* box = openDeletion(1);
    ASSERT_TRUE(box);
    ui::click(button(box, s("Delete Profile")));
    // Confirming clears the staged profile just as a dismissal does; the difference shows in the
    // model's videos.
    EXPECT_FALSE(view->pendingDeletion());
    // The model dropped the profile's videos at once; the other's stay.
    ASSERT_EQ(app->pendingVideos().size(), 1u);
    EXPECT_EQ(app->pendingVideos().front().profileID, keep);
}

TEST_F(YourStyleViewTest, TheImporterHandsAllChosenFilesOnOnceAndACancelNothing)
{
    const QUuid profile = makeProfile(s("Mine"));
    app->select(profile);
    show();
    const QList<QUrl> files{QUrl::fromLocalFile(s("/videos/a.mov")), QUrl::fromLocalFile(s("/videos/b.mp4")),
                            QUrl::fromLocalFile(s("/videos/voice.m4a"))};

    ui::click(view->dropTarget()->addVideosButton());
    // The importer set up by show() opens nothing and only stores the callback, so a stored
    // callback proves that the button asked for files.
    ASSERT_TRUE(importerAnswer);
    importerAnswer = nullptr; // cancelled: never answers
    EXPECT_TRUE(app->pendingVideos().empty());

    ui::click(view->dropTarget()->addVideosButton());
    ASSERT_TRUE(importerAnswer);
    importerAnswer(files);
    // All three arrive from one answer and in the chosen order, the audio file included.
    EXPECT_EQ(pendingUrls(), files);
    for (const StyleVideo& v : app->pendingVideos()) EXPECT_EQ(v.profileID, profile);

    // The section changed while the importer was open: the answer goes nowhere.
    ui::click(view->dropTarget()->addVideosButton());
    // Calls the callback after its view has been destroyed: it must notice that and do nothing.
    // The count then stays at the 3 files of the answer before.
    auto late = importerAnswer;
    view.reset();
    late({QUrl::fromLocalFile(s("/videos/late.mp4"))});
    EXPECT_EQ(app->pendingVideos().size(), 3u);
}

TEST_F(YourStyleViewTest, OnlyDroppedLocalFilesJoinTheProfile)
{
    const QUuid profile = makeProfile(s("Mine"));
    app->select(profile);
    show();
    const QUrl movie = QUrl::fromLocalFile(s("/videos/a.mov"));
    const QUrl notes = QUrl::fromLocalFile(s("/videos/notes.txt"));
    const QUrl folder = QUrl::fromLocalFile(s("/videos/clips/"));
    const QUrl remote(s("https://example.com/b.mp4"));

    bool entered = false;
    // With nothing but remote URLs the target refuses the drag on entry and the drop as well, so
    // no highlight is left and no video added.
    EXPECT_FALSE(drop({remote, QUrl(s("ftp://host/c.mp4"))}, &entered));
    EXPECT_FALSE(entered);
    EXPECT_FALSE(view->dropTarget()->isTargeted());
    EXPECT_TRUE(app->pendingVideos().empty());

    // Types are not checked; the remote one among them is left out.
    EXPECT_TRUE(drop({movie, remote, notes, folder}, &entered));
    EXPECT_TRUE(entered);
    EXPECT_FALSE(view->dropTarget()->isTargeted());
    // Of the four URLs the second was remote; the other three keep their order, with the text file
    // and the folder among them.
    EXPECT_EQ(pendingUrls(), (QList<QUrl>{movie, notes, folder}));

    // A file the profile has already adds no row.
    EXPECT_TRUE(drop({movie}));
    // The repeated drop is still accepted, though it adds nothing: 3 videos before and 3 after.
    EXPECT_EQ(app->pendingVideos().size(), 3u);
}

TEST_F(YourStyleViewTest, ADragOverTheTargetSwitchesItsLookUntilItLeaves)
{
    app->select(makeProfile(s("Mine")));
    show();
    ReferenceDropTarget* target = view->dropTarget();
    // look() gives the expected look for each state, so the test compares whole looks and names
    // only the accent colour itself.
    EXPECT_EQ(target->currentLook(), ReferenceDropTarget::look(false));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(s("/videos/a.mov"))});
    QDragEnterEvent enter(target->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(target->isTargeted());
    EXPECT_EQ(target->currentLook(), ReferenceDropTarget::look(true));
    EXPECT_EQ(target->currentLook().symbol, Theme::accent);
    // A drag that leaves without a drop must reset the look too, as no drop event will follow to
    // do it.
    QDragLeaveEvent leave;
    QApplication::sendEvent(target, &leave);
    EXPECT_FALSE(target->isTargeted());
    EXPECT_EQ(target->currentLook(), ReferenceDropTarget::look(false));
}

TEST_F(YourStyleViewTest, TheYouTubeFieldShowsTheModelsErrorsVerbatimAndStaysOpen)
{
    const QUuid first = makeProfile(s("First"));
    const QUuid second = makeProfile(s("Second"));
    app->select(first);
    show();
    ReferenceDropTarget* target = view->dropTarget();
    EXPECT_EQ(target->titleView()->text(), s("Drop published videos into \u201cFirst\u201d"));

    ui::click(target->addFromYouTubeButton());
    ASSERT_TRUE(target->youtubeField()->isVisible());
    EXPECT_TRUE(target->linkEdit()->hasFocus());

    // Blanks: nothing to submit.
    ui::typeText(s("   "));
    // Blanks disable the button, and Return, which does not go through the button, must ignore
    // them as well without raising an error.
    EXPECT_FALSE(target->downloadButton()->isEnabled());
    ui::pressKey(Qt::Key_Return);
    EXPECT_TRUE(target->youtubeField()->isVisible());
    EXPECT_FALSE(target->errorView()->isVisible());

    // Not a video link: the model's sentence, word for word, under the field.
    target->linkEdit()->clear();
    // The blanks around the link test two things: the model gets the trimmed text, while the field
    // keeps what was typed.
    const QString typed = s("  https://example.com/watch?v=nope ");
    ui::typeText(typed);
    ui::pressKey(Qt::Key_Return);
    // Asks the model for the same link to learn its sentence, so the test does not repeat the
    // wording. A value means the link was refused.
    const std::optional<QString> expected = app->addYouTubeVideo(typed.trimmed());
    ASSERT_TRUE(expected);
    EXPECT_TRUE(target->youtubeField()->isVisible());
    EXPECT_TRUE(target->errorView()->isVisible());
    EXPECT_EQ(target->errorView()->text(), *expected);
    EXPECT_EQ(target->errorView()->textFormat(), Qt::PlainText);
    EXPECT_EQ(target->linkEdit()->text(), typed);
    // The error stands only in the line below; the box itself is not marked invalid.
    EXPECT_FALSE(target->linkBox()->isInvalid());

    // Editing keeps the error; another profile keeps field, text and error.
    ui::pressKey(Qt::Key_Backspace);
    EXPECT_TRUE(target->errorView()->isVisible());
    // Only the title follows the selection. The field belongs to the screen and not to a profile,
    // so its state carries over from First to Second.
    ui::click(row(1));
    EXPECT_EQ(app->selectedProfileID(), second);
    EXPECT_EQ(target->titleView()->text(), s("Drop published videos into \u201cSecond\u201d"));
    EXPECT_TRUE(target->youtubeField()->isVisible());
    EXPECT_TRUE(target->errorView()->isVisible());

    // "Add from YouTube…" again leaves it open and takes the focus back.
    view->setFocus();
    ui::click(target->addFromYouTubeButton());
    EXPECT_TRUE(target->youtubeField()->isVisible());
    // The earlier setFocus() took the focus away, so this proves that the button gives it back to
    // a field that was already open.
    EXPECT_TRUE(target->linkEdit()->hasFocus());

    // Escape closes; reopening shows an empty field without the error.
    ui::pressKey(Qt::Key_Escape);
    EXPECT_FALSE(target->youtubeField()->isVisible());
    ui::click(target->addFromYouTubeButton());
    EXPECT_EQ(target->linkEdit()->text(), QString());
    EXPECT_FALSE(target->errorView()->isVisible());
}

// The link field opens and closes, with an error shown or none, without a
// size Qt refuses: the empty error line has no height for its width.
TEST_F(YourStyleViewTest, TheYouTubeFieldComesAndGoesWithoutASizeWarning)
{
    app->select(makeProfile(s("Mine")));
    show();
    ReferenceDropTarget* target = view->dropTarget();
    // Created after show(), so it is the field's coming and going that is checked and not the
    // first layout of the screen.
    const WidgetWarnings warnings;
    ui::click(target->addFromYouTubeButton());
    ui::pressKey(Qt::Key_Escape);
    ui::click(target->addFromYouTubeButton());
    ui::typeText(s("https://example.com/watch?v=nope"));
    ui::pressKey(Qt::Key_Return);
    ASSERT_TRUE(target->errorView()->isVisible());
    // Once it has text, the line must get real height; being visible alone would not prove that
    // the sentence can be read.
    EXPECT_GT(target->errorView()->height(), 0);
    // The first round closed the field by Escape without an error, this one closes it by the
    // button with an error shown.
    ui::click(target->cancelButton());
    ASSERT_FALSE(target->youtubeField()->isVisible());
    EXPECT_EQ(warnings.list(), QStringList());
}

TEST_F(YourStyleViewTest, ASubmittedLinkClosesTheFieldAndAFailedOneCannotBeAddedTwice)
{
    const QUuid profile = makeProfile(s("Mine"));
    app->select(profile);
    show();
    ReferenceDropTarget* target = view->dropTarget();
    ui::click(target->addFromYouTubeButton());
    ui::typeText(s(" https://youtu.be/FAILxxxxxxx "));
    ui::click(target->downloadButton());
    EXPECT_FALSE(target->youtubeField()->isVisible());
    ASSERT_EQ(app->youtubeDownloads().size(), 1u);
    // The id was taken from the short link, after the blanks around it had been dropped.
    EXPECT_EQ(app->youtubeDownloads().front().youtubeID, s("FAILxxxxxxx"));
    // The failed download stays in the model's list, which is why the same video is refused below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->youtubeDownloads().front().failure.has_value(); }, 30000));

    ui::click(target->addFromYouTubeButton());
    EXPECT_EQ(target->linkEdit()->text(), QString());
    // The same video in the long form of the link: duplicates are found by the video's id,
    // FAILxxxxxxx, and not by comparing the typed text.
    ui::typeText(s("https://www.youtube.com/watch?v=FAILxxxxxxx"));
    ui::pressKey(Qt::Key_Return);
    EXPECT_TRUE(target->youtubeField()->isVisible());
    EXPECT_EQ(target->errorView()->text(), s("That video is already downloading."));
}

TEST_F(YourStyleViewTest, TheListShowsDownloadsThenVideosWithCountsAndDividers)
{
    const QUuid mine = makeProfile(s("Mine"));
    const QUuid other = makeProfile(s("Other"));
    app->select(mine);
    show();
    EXPECT_TRUE(view->emptyPanel()->isVisible());
    EXPECT_FALSE(view->videoList()->isVisible());

    // One running download alone: counts of zero and no divider.
    startDownload(s("dQw4w9WgXcQ"));
    ASSERT_TRUE(view->videoList()->isVisible());
    EXPECT_FALSE(view->emptyPanel()->isVisible());
    // A running download does not count as added; only the profile's videos do.
    EXPECT_EQ(view->videoList()->countsView()->text(), s("0 added \u00b7 0 analyzed"));
    QList<QWidget*> items = view->videoList()->shownItems();
    ASSERT_EQ(items.size(), 1);
    auto* download = qobject_cast<YouTubeDownloadRow*>(items[0]);
    ASSERT_TRUE(download);
    EXPECT_EQ(download->detailView()->text(), s("Downloading 42%"));

    const StyleVideo done = video(mine, s("done.mp4"), StyleVideoStatus::analyzed);
    const StyleVideo queued = video(mine, s("queued.mp4"), StyleVideoStatus::queued);
    // Three videos, but theirs.mp4 belongs to the other profile: that leaves 2 added, of which
    // only done.mp4 is analyzed.
    app->setPendingVideos({done, video(other, s("theirs.mp4"), StyleVideoStatus::analyzed), queued});
    EXPECT_EQ(view->videoList()->countsView()->text(), s("2 added \u00b7 1 analyzed"));
    items = view->videoList()->shownItems();
    // One download, two videos and a divider between each pair of neighbours: 3 rows and 2
    // dividers make 5.
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0], download); // the same row, kept
    EXPECT_EQ(items[1]->objectName(), s("rowDivider"));
    EXPECT_EQ(qobject_cast<StyleVideoRow*>(items[2])->video().id, done.id);
    EXPECT_EQ(items[3]->objectName(), s("rowDivider"));
    EXPECT_EQ(qobject_cast<StyleVideoRow*>(items[4])->video().id, queued.id);

    // Analyze passes the row's video to the model, which starts it.
    auto* queuedRow = qobject_cast<StyleVideoRow*>(items[4]);
    // The same button that restarts a video starts a queued one, and its row must follow the
    // model's new status without being looked up again.
    ui::click(queuedRow->restartButton());
    EXPECT_EQ(app->pending(queued.id)->status, StyleVideoStatus::analyzing);
    EXPECT_EQ(queuedRow->badge()->label(), s("Analyzing"));

    // Cancelling the download removes its row without asking.
    QPointer<YouTubeDownloadRow> cancelled(download);
    ui::click(download->cancelButton());
    EXPECT_TRUE(app->youtubeDownloads().empty());
    // A QPointer becomes null when its widget is destroyed, so this proves that the row was
    // deleted and not just hidden.
    EXPECT_FALSE(cancelled);
    items = view->videoList()->shownItems();
    // The two videos and the divider between them remain. The first item is a video again, so the
    // divider below the download went with it.
    ASSERT_EQ(items.size(), 3);
    EXPECT_TRUE(qobject_cast<StyleVideoRow*>(items[0]));
}
