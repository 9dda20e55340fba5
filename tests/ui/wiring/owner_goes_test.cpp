// The services and tasks the application starts, each left pending while
// its owner goes: the models, the session and the services of one run of
// the application (as the end of a test or a restart drops them), or the
// application itself at quit. Afterwards nothing of them calls back into
// the owner, sends, or keeps the owner's uploader alive.

#include "app/app_live_fixture.h"

#include "app/updater.h"
#include "model/json_coding.h"
#include "review/review_state.h"
#include "ui/shell/quit_path.h"
#include "ui/shell/shell_application.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>

using namespace kavri;
using namespace kavri::test;

namespace {

// Longer than any owner takes to go: an answer held this long comes after it.
constexpr int kHeldMs = 30000;

class OwnerGoes : public AppLiveFixture {
protected:
    void TearDown() override
    {
        shell.reset();
        AppLiveFixture::TearDown();
    }

    // A fresh run of the application's services, none of them started, on
    // an empty footage queue: an item an earlier row left waits in front of
    // this row's.
    void freshServices()
    {
        shell.reset();
        dropServices();
        ASSERT_TRUE(QDir(home.filePath(QStringLiteral("queue"))).removeRecursively());
        service->reset();
        makeServices();
    }

    void startSignedIn()
    {
        plantSession(QStringLiteral("owner@example.com"));
        start();
    }

    // A cut, recorded as the review model records it: it waits in the
    // uploader for the idle send, which is held while the test waits for the
    // cut, however long that takes.
    void recordCut(app::AppState& model)
    {
        QTimer* idle = events->findChild<QTimer*>();
        ASSERT_TRUE(idle);
        const HeldTimer held(*idle);
        const std::size_t before = events->buffered().size();
        model.review()->events().logEvent(ReviewEvent::Action::cut, ReviewEvent::Source::user, CutReason::manual, 1, 2,
                                          1);
        until([&] { return events->buffered().size() > before; });
        ASSERT_TRUE(events->isIdleFlushPending());
    }

    // The service's next answer to `path` comes only after the owner went.
    void holdNext(const char* method, const char* path)
    {
        service->admin(
            QStringLiteral("POST"), QStringLiteral("faults"),
            QJsonArray{QJsonObject{{"method", method}, {"path", path}, {"delay_ms", kHeldMs}, {"times", 1}}});
    }

    static void fireIdleSend(cloud::EventUploader& uploader)
    {
        QTimer* idle = uploader.findChild<QTimer*>();
        ASSERT_TRUE(idle);
        if (idle->isActive()) fireTimer(*idle);
    }

    // Whether this process has `file` open.
    static bool holdsOpen(const QString& file)
    {
        const QString target = QFileInfo(file).canonicalFilePath();
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target) return true;
        return false;
    }

    // The compact copy of a style video being sent, its send held. The copy
    // is staged already: no tool runs (a tool at background priority may
    // wait long on a loaded machine).
    void sendFootageCopy()
    {
        const QUuid profile = QUuid::createUuid();
        cloud::FootageUploadItem item;
        item.kind = cloud::FootageUploadItem::Kind::ingest;
        item.path = exportfx::landscape25().path;
        item.profileID = json::formatUuid(profile);
        item.videoID = QStringLiteral("v1");
        const QString staging =
            QDir(cloud::FootageUploader::stagingRoot()).filePath(cloud::FootageUploader::stagingKey(item));
        ASSERT_TRUE(QDir().mkpath(staging));
        const QString copy = staging + QStringLiteral("/footage.mp4");
        // Larger than the connection takes in at once: Qt is still reading it.
        writeFile(copy, QByteArray(8 << 20, 'c'));
        holdNext("PUT", "/storage/footage/*/*");
        footage->recordIngest(item.path, profile, *item.videoID);
        // Its send reads it.
        until([&] { return holdsOpen(copy); });
    }

    // The window's application over this run's services.
    void startApplication()
    {
        updater = std::make_unique<app::Updater>(app::UpdateController::Config{});
        shell::ShellApplication::Options options;
        options.updater = updater.get();
        options.events = events;
        options.footage = footage.get();
        shell = std::make_unique<shell::ShellApplication>(std::move(options));
    }

    // The application quits by its one way out, and ends.
    void quitApplication()
    {
        QSignalSpy ready(shell.get(), &shell::ShellApplication::quitReady);
        shell->quitPath().request();
        ASSERT_TRUE(ready.count() == 1 || ready.wait(30000));
        shell.reset();
    }

    std::unique_ptr<app::Updater> updater;
    std::unique_ptr<shell::ShellApplication> shell;
};

} // namespace

TEST_F(OwnerGoes, NothingItStartedCallsBackSendsOrOutlivesIt)
{
    enum class Owner {
        run,        // the models, the session and the services go
        application // the window's application quits; the services stay
    };
    const struct Row {
        const char* pending;
        Owner owner;
        std::function<void()> arrange;
        std::size_t heldAfter = 0; // events a surviving uploader still holds
    } rows[] = {
        {"an idle send armed", Owner::run,
         [this] {
             startSignedIn();
             recordCut(*app);
         }},
        {"an idle send out", Owner::run,
         [this] {
             startSignedIn();
             recordCut(*app);
             holdNext("POST", "/v1/events");
             fireIdleSend(*events);
             ASSERT_TRUE(events->isSending());
         }},
        {"the flush on closing a review, out", Owner::run,
         [this] {
             startSignedIn();
             recordCut(*app);
             holdNext("POST", "/v1/events");
             app->closeReview();
             until([&] { return events->isSending(); });
         }},
        {"a footage copy being sent", Owner::run,
         [this] {
             startSignedIn();
             sendFootageCopy();
         }},
        {"a send the quit did not wait for", Owner::application,
         [this] {
             startApplication();
             plantSession(QStringLiteral("owner@example.com"));
             recordCut(*shell->context().state);
             holdNext("POST", "/v1/events");
             fireIdleSend(*events);
             ASSERT_TRUE(events->isSending());
         },
         1},
        {"a footage copy at quit", Owner::application,
         [this] {
             startApplication();
             plantSession(QStringLiteral("owner@example.com"));
             sendFootageCopy();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pending);
        freshServices();
        // One count for every run: a leftover of an earlier row shows too.
        const int lateBefore = *lateCalls;
        row.arrange();
        if (HasFatalFailure()) return;
        const std::weak_ptr<cloud::EventUploader> uploader = events;
        if (row.owner == Owner::run)
            dropServices();
        else
            quitApplication();

        // What survived runs to its end: an armed idle send fires, a held
        // answer arrives, the model's work ends. Then a review made later
        // records a cut, as the next window's or the next test's would.
        if (const auto survivor = uploader.lock()) {
            fireIdleSend(*survivor);
            until([&] { return !survivor->isSending(); });
        }
        EXPECT_TRUE(app::AppTask::settleAll(std::chrono::seconds(60)));
        ReviewState later(Transcript::empty());
        later.events().logEvent(ReviewEvent::Action::cut, ReviewEvent::Source::user, CutReason::manual, 3, 4, 1);
        QCoreApplication::processEvents();
        if (const auto survivor = uploader.lock()) fireIdleSend(*survivor);

        EXPECT_EQ(*lateCalls, lateBefore) << "called into the session after it went";
        const auto survivor = uploader.lock();
        EXPECT_EQ(bool(survivor), row.owner == Owner::application) << "the uploader outlives its owner";
        if (survivor) {
            EXPECT_FALSE(survivor->isSending());
            EXPECT_FALSE(survivor->isIdleFlushPending());
            EXPECT_EQ(survivor->buffered().size(), row.heldAfter) << "sent after the application ended";
        }
        if (footage) {
            EXPECT_FALSE(footage->isDraining());
        }
    }
}
