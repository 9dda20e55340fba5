#pragma once

#include "app/app_state_fixture.h"

#include "app/style_library.h"
#include "ui/styles/your_style_view.h"

#include "support/fake_tools.h"
#include "support/ui/real_input.h"

#include <QTest>

#include <unicode/locid.h>

#include <memory>

namespace kavri::test {

// A real application model in temp folders, signed in, with profiles made in
// the local index, pending videos set directly and a fake yt-dlp: a video
// id starting with "FAIL" fails its download, any other one reports 42 %
// and waits until cancelled.
class StyleScreenFixture : public AppStateFixture {
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        // Publication dates read the same whatever the machine's language.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        signIn("styles-user");
        // The account starts without the profile the migration makes.
        for (const CreatorProfile& p : app->styles().local().profiles()) app->styles().local().remove(p.id);
        app->styles().reloadLocalProfiles();
        resources = std::make_unique<ScopedResources>(tools.folder(QStringLiteral("res")));
        FakeTools::downloader(tools.folder(QStringLiteral("res/yt-dlp")), tools.root() + QStringLiteral("/args"),
                              "last=''; for a in \"$@\"; do last=\"$a\"; done; id=\"${last##*v=}\"; id=\"${id##*/}\"\n"
                              "if [ -z \"$out\" ]; then printf '%s\\tNA\\tTalk %s\\n' \"$id\" \"$id\"; exit 0; fi\n"
                              "case \"$id\" in FAIL*) echo 'ERROR: [youtube] This video is private.' >&2; exit 1;; "
                              "esac\n"
                              "printf '[download]  42.0%% of 1MiB\\n'; sleep 60 & wait");
    }

    void TearDown() override
    {
        view.reset();
        // A copy: each cancel replaces the model's list.
        const std::vector<app::YouTubeDownload> downloads = app->youtubeDownloads();
        for (const app::YouTubeDownload& d : downloads) app->cancelYouTubeDownload(d.id);
        AppStateFixture::TearDown();
        resources.reset();
    }

    QUuid makeProfile(const QString& name)
    {
        const CreatorProfile p = app->styles().local().create(name);
        app->styles().reloadLocalProfiles();
        return p.id;
    }

    static StyleVideo video(const QUuid& profile, const QString& filename, StyleVideoStatus status, bool local = true)
    {
        StyleVideo v;
        v.id = QUuid::createUuid();
        v.filename = filename;
        if (local) v.url = QUrl::fromLocalFile(QStringLiteral("/videos/") + filename);
        v.profileID = profile;
        v.status = status;
        return v;
    }

    // The screen as the shell makes it, shown off screen at a window's size.
    styles::YourStyleView& show(styles::YourStyleSeams seams = {})
    {
        // The importer "opens" by handing its answer to the test.
        seams.importer = [this](QWidget*, std::function<void(const QList<QUrl>&)> chosen) {
            importerAnswer = std::move(chosen);
        };
        view = std::make_unique<styles::YourStyleView>(*app, std::move(seams));
        view->resize(1100, 700);
        ui::showActive(view.get());
        return *view;
    }

    // Starts a download through the model and waits until it shows
    // progress or a failure.
    void startDownload(const QString& videoID)
    {
        const std::optional<QString> refused = app->addYouTubeVideo(QStringLiteral("https://youtu.be/") + videoID);
        ASSERT_FALSE(refused) << refused->toStdString();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const app::YouTubeDownload& d : app->youtubeDownloads())
                    if (d.youtubeID == videoID && (d.progress || d.failure)) return true;
                return false;
            },
            30000));
    }

    FakeTools tools;
    std::unique_ptr<ScopedResources> resources;
    std::unique_ptr<styles::YourStyleView> view;
    // The importer's answer while it is "open".
    std::function<void(const QList<QUrl>&)> importerAnswer;
};

} // namespace kavri::test
