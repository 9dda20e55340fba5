/*
 * Checks which dropped URLs a zone keeps, what it reports about the rest, and how it looks while a
 * drag hovers. The static filter is tested on its own first; then URLs go in through handle, the
 * browse button or synthetic drag events. Results come back as the added signal, caught by a
 * QSignalSpy, and as the refusal text, so one mixed batch can produce both. No file on disk is
 * needed, since the local URLs are only built from names.
 */
#include "ui/kit/kavri_button.h"
#include "ui/kit/theme.h"
#include "ui/library/drop_zone.h"

#include "support/test_support.h"
#include "support/ui/animations.h"
#include "ui/kit/icons.h"
#include "ui/kit/motion.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kavri;
using kavri::library::DropZone;
using kavri::test::s;

namespace {

QUrl local(const char* name) { return QUrl::fromLocalFile(s("/footage/") + s(name)); }

// Hands a drop straight to the zone, as the window system would.
class DropTarget : public DropZone {
public:
    using DropZone::DropZone;
    // Returns whether the zone accepted the event, which is separate from whether it emitted
    // added.
    bool drop(const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        QDropEvent event(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Starting from unaccepted means a true result can only come from dropEvent itself.
        event.setAccepted(false);
        dropEvent(&event);
        return event.isAccepted();
    }
    void dragIn(const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent event(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        dragEnterEvent(&event);
    }
    void dragOut()
    {
        QDragLeaveEvent event;
        dragLeaveEvent(&event);
    }
};

// The spy must already hold emission number `call`, so callers assert its size first.
QList<QUrl> addedUrls(const QSignalSpy& spy, int call) { return spy.at(call).at(0).value<QList<QUrl>>(); }

} // namespace

TEST(DropZoneFilter, KeepsOnlyLocalFilesOfTheRolesType)
{
    const struct {
        ProjectFileRole role;
        QUrl url;
        bool kept;
    } cases[] = {
        {ProjectFileRole::aRoll, local("take.mov"), true},
        {ProjectFileRole::aRoll, local("take.MP4"), true},
        {ProjectFileRole::aRoll, local("voice.wav"), false},
        {ProjectFileRole::aRoll, local("notes.txt"), false},
        {ProjectFileRole::aRoll, local("no-extension"), false},
        {ProjectFileRole::aRoll, QUrl(s("http://example.com/take.mov")), false},
        {ProjectFileRole::aRoll, QUrl(s("https://example.com/take.mp4")), false},
        {ProjectFileRole::aRoll, QUrl(s("ftp://example.com/take.mp4")), false},
        {ProjectFileRole::externalAudio, local("lav.wav"), true},
        {ProjectFileRole::externalAudio, local("lav.m4a"), true},
        {ProjectFileRole::externalAudio, local("take.mov"), false},
        {ProjectFileRole::externalAudio, QUrl(s("http://example.com/lav.wav")), false},
        {ProjectFileRole::bRoll, local("cutaway.mkv"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        // Each list holds one URL, so the size is 1 when it is kept and 0 when it is dropped.
        EXPECT_EQ(DropZone::keep({c.url}, DropZone::forRole(c.role)).size(), c.kept ? 1 : 0);
    }
    // A zone that takes any file still takes local files only.
    const DropZone::Kind any{s("film"), s("Videos"), s(""), s("Only local files"), {}, {}};
    // The remote URL ends in .mov and still goes, while the local text file stays: here the scheme
    // decides, not the extension.
    EXPECT_EQ(DropZone::keep({local("notes.txt"), QUrl(s("http://example.com/a.mov"))}, any),
              QList<QUrl>{local("notes.txt")});
}

TEST(DropZoneHandling, PassesTheFittingFilesOnceAndShowsTheRefusalForItsOwnTime)
{
    DropZone zone(DropZone::forRole(ProjectFileRole::aRoll));
    QSignalSpy added(&zone, &DropZone::added);
    EXPECT_EQ(zone.statusText(), s(" "));

    // Two of four URLs fit, so a single emission carries a.mov and b.mp4 in their dropped order,
    // and the refusal text appears beside it.
    zone.handle({local("a.mov"), local("notes.txt"), local("b.mp4"), QUrl(s("http://example.com/c.mov"))});
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(addedUrls(added, 0), (QList<QUrl>{local("a.mov"), local("b.mp4")}));
    EXPECT_EQ(zone.rejection(), s("Only video files"));
    EXPECT_EQ(zone.findChild<QLabel*>(s("status"))->text(), s("Only video files"));

    // A second refusal starts a timer of its own; the first one still clears.
    zone.handle({local("voice.wav")});
    // Nothing in the second batch fits, so the count stays at 1: no emission with an empty list.
    EXPECT_EQ(added.size(), 1);
    const QList<QTimer*> timers = zone.rejectionTimers();
    ASSERT_EQ(timers.size(), 2);
    EXPECT_EQ(timers.front()->interval(), DropZone::kRejectionMs);
    // Only the older timer fires, with the newer one still in the list, and that is enough to
    // clear the text.
    test::fireTimer(*timers.front());
    EXPECT_FALSE(zone.rejection());

    zone.setCount(3);
    EXPECT_EQ(zone.statusText(), s("3 added"));
    // An empty batch is neither an addition nor a refusal.
    zone.handle({});
    EXPECT_EQ(added.size(), 1);
    EXPECT_FALSE(zone.rejection());
}

TEST(DropZoneHandling, BrowseGoesThroughTheSameTest)
{
    DropZone zone(DropZone::forRole(ProjectFileRole::externalAudio));
    QStringList offered;
    // This picker answers before it returns, so the result is already in the spy when mouseClick
    // comes back.
    zone.setPicker([&](QWidget*, const QStringList& types, std::function<void(const QList<QUrl>&)> done) {
        offered = types;
        done({local("lav.wav"), local("take.mov")});
    });
    QSignalSpy added(&zone, &DropZone::added);
    QTest::mouseClick(zone.browseButton(), Qt::LeftButton);
    EXPECT_EQ(offered, QStringList{s("audio/*")});
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(addedUrls(added, 0), QList<QUrl>{local("lav.wav")});
    EXPECT_EQ(zone.rejection(), s("Only audio files"));
}

TEST(DropZoneHandling, ADropOfOnlyRemoteOrUnfittingFilesIsRefused)
{
    DropTarget zone(DropZone::forRole(ProjectFileRole::aRoll));
    QSignalSpy added(&zone, &DropZone::added);
    EXPECT_FALSE(zone.drop({QUrl(s("http://example.com/take.mov"))}));
    EXPECT_EQ(added.size(), 0);
    EXPECT_EQ(zone.rejection(), s("Only video files"));
    // One fitting file is enough for the drop to be accepted, even with an unfitting one beside
    // it.
    EXPECT_TRUE(zone.drop({local("take.mov"), local("notes.txt")}));
    EXPECT_EQ(added.size(), 1);
}

// A drag of files over the zone brings its targeted look in over 0.12 s and
// takes it away the same way.
TEST(DropZoneHandling, ATargetedZoneEasesItsLookInAndOut)
{
    // Declared before the zone, so it is destroyed after it and covers the zone's whole life.
    kavri::test::ui::AnimationsOn motion;
    DropTarget zone(DropZone::forRole(ProjectFileRole::aRoll));
    zone.dragIn({local("a.mov")});
    EXPECT_TRUE(zone.isTargeted());
    auto* target = kavri::test::ui::runningEase(&zone, s("targeted"), 120);
    ASSERT_TRUE(target);
    auto* symbol = zone.findChild<SymbolView*>();
    ASSERT_TRUE(symbol);
    // At 30 of 120 ms the ease is under way, so the colour must equal neither end.
    target->setCurrentTime(30);
    EXPECT_NE(symbol->colour().rgba(), Theme::accent.rgba());
    EXPECT_NE(symbol->colour().rgba(), Theme::textTertiary.rgba());
    target->setCurrentTime(120);
    EXPECT_EQ(symbol->colour().rgba(), Theme::accent.rgba());
    zone.dragOut();
    // The same animation object runs again for the way out, so the pointer found earlier is still
    // good. Time 120 is now the end at the resting colour.
    EXPECT_EQ(target->state(), QAbstractAnimation::Running);
    target->setCurrentTime(120);
    EXPECT_EQ(symbol->colour().rgba(), Theme::textTertiary.rgba());
}
