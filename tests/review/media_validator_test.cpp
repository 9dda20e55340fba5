/*
 * Runs the media validator on fixture files and checks its outcome: a state, an optional note and
 * the media facts. check() starts the validation and waits for it, so most tests read like plain
 * calls. The table shows how the same file is judged by role, and the later tests look at the
 * facts themselves, the clip id, a damaged picture and cancellation. Expected sizes, rates and
 * lengths come from the fixture constants rather than from numbers repeated here.
 */
#include "review/media_validator.h"

#include "media/content_hash.h"
#include "support/async_test.h"
#include "support/media_fixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace kavri;
namespace fx = kavri::test::media;

namespace {

// Blocks until the validation has ended, and the temporary validator lives until then. Without a
// clip id the validator derives one from the file's content.
MediaValidator::Outcome check(const QString& path, ProjectFileRole role, std::optional<QString> clipID = std::nullopt)
{
    return kavri::test::await(MediaValidator{}.validate(QUrl::fromLocalFile(path), role, std::move(clipID)));
}

const QString kNoAudio = QStringLiteral("No audio \u2014 will sync by order only");

} // namespace

TEST(MediaValidator, VerdictsByFileAndRole)
{
    QTemporaryDir dir;
    // The name promises a movie and the content is plain text, so the failure has to come from
    // reading the file, not from its extension.
    const QString text = dir.filePath(QStringLiteral("notes.mov"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a movie at all");
    // Closing writes the buffered text to disk before the validator opens the file by its path.
    f.close();

    struct Case {
        const char* name;
        // Kept as a function, so a fixture is asked for when its row runs and not while the table
        // is being built.
        std::function<QString()> file;
        ProjectFileRole role;
        ProjectFileState state;
        std::optional<QString> note;
        bool hasMedia;
    };
    using R = ProjectFileRole;
    using S = ProjectFileState;
    // The role decides: the video without sound fails as external audio, gets a warning as a-roll
    // and is fine as b-roll. Media is absent when the file is unreadable or too short, but a
    // missing stream still leaves the facts that were found.
    const Case cases[] = {
        {"unreadable", [&] { return text; }, R::aRoll, S::failed, QStringLiteral("Could not read this file"), false},
        {"too short", fx::tinyClip, R::aRoll, S::failed, QStringLiteral("Too short to use"), false},
        {"external without audio", fx::videoOnlyFile, R::externalAudio, S::failed, QStringLiteral("No audio stream"),
         true},
        {"a-roll without video", fx::audioOnlyFile, R::aRoll, S::failed, QStringLiteral("No video stream"), true},
        {"b-roll without video", fx::audioOnlyFile, R::bRoll, S::failed, QStringLiteral("No video stream"), true},
        {"a-roll without sound", fx::videoOnlyFile, R::aRoll, S::warning, kNoAudio, true},
        {"b-roll without sound", fx::videoOnlyFile, R::bRoll, S::ok, std::nullopt, true},
        {"clean a-roll", fx::toneVideo, R::aRoll, S::ok, std::nullopt, true},
        {"external audio", fx::audioOnlyFile, R::externalAudio, S::ok, std::nullopt, true},
    };
    for (const Case& c : cases) {
        const auto outcome = check(c.file(), c.role, QStringLiteral("given"));
        EXPECT_EQ(outcome.state, c.state) << c.name;
        EXPECT_EQ(outcome.note, c.note) << c.name;
        EXPECT_EQ(outcome.media.has_value(), c.hasMedia) << c.name;
    }
}

TEST(MediaValidator, MediaFactsFollowTheStreams)
{
    const auto video = check(fx::toneVideo(), ProjectFileRole::aRoll, QStringLiteral("clip-a"));
    // Stops here when there is no media, because the lines below dereference it.
    ASSERT_TRUE(video.media);
    EXPECT_EQ(video.media->clipID, QStringLiteral("clip-a"));
    // Sound and picture are stored in whole frames, so the length can miss the nominal one by a
    // little.
    EXPECT_NEAR(video.media->durationS, fx::kToneVideoSeconds, 0.1);
    EXPECT_EQ(video.media->width, fx::kVideoWidth);
    EXPECT_EQ(video.media->height, fx::kVideoHeight);
    // A missing rate counts as 0 and fails the compare instead of being dereferenced.
    EXPECT_NEAR(video.media->fps.value_or(0), fx::kVideoFps, 0.01);
    EXPECT_EQ(video.media->videoCodec, QStringLiteral("h264"));
    EXPECT_EQ(video.media->audioCodec, QStringLiteral("aac"));
    EXPECT_EQ(video.media->audioSampleRate, 48000);
    EXPECT_EQ(video.media->audioChannels, 2);

    // External audio with no sound: the audio fields stay absent.
    const auto silent = check(fx::videoOnlyFile(), ProjectFileRole::externalAudio, QStringLiteral("x"));
    // As the table shows, this check ends as failed, yet it must still carry its media.
    ASSERT_TRUE(silent.media);
    EXPECT_FALSE(silent.media->audioCodec);
    EXPECT_FALSE(silent.media->audioSampleRate);
    EXPECT_FALSE(silent.media->audioChannels);

    // Picture-less sound: no picture fields.
    const auto sound = check(fx::audioOnlyFile(), ProjectFileRole::externalAudio, QStringLiteral("y"));
    ASSERT_TRUE(sound.media);
    EXPECT_FALSE(sound.media->videoCodec);
    EXPECT_FALSE(sound.media->fps);
    EXPECT_FALSE(sound.media->width);

    // External audio that also has a picture keeps the picture's facts.
    const auto both = check(fx::toneVideo(), ProjectFileRole::externalAudio, QStringLiteral("z"));
    EXPECT_EQ(both.state, ProjectFileState::ok);
    ASSERT_TRUE(both.media);
    EXPECT_EQ(both.media->width, fx::kVideoWidth);
}

TEST(MediaValidator, WithoutAGivenIDTheContentIDNamesTheClip)
{
    const QString path = fx::audioOnlyFile();
    const auto outcome = check(path, ProjectFileRole::externalAudio);
    ASSERT_TRUE(outcome.media);
    // The hash gives the expected id from the same path, here for a file with sound only. It is
    // recomputed rather than written down, so the test holds if the fixture's bytes change.
    EXPECT_EQ(outcome.media->clipID, ContentHash::videoIDBlocking(path));
    EXPECT_EQ(outcome.media->clipID.size(), 16);
}

TEST(MediaValidator, ADamagedPictureFailsWithTheDecodeSentence)
{
    const auto outcome = check(fx::truncatedVideo(), ProjectFileRole::aRoll, QStringLiteral("t"));
    EXPECT_EQ(outcome.state, ProjectFileState::failed);
    ASSERT_TRUE(outcome.note);
    // The file can be opened, so its note must differ from the one for an unreadable file. The
    // exact sentence is left open, and the media facts are still expected because they were read
    // before the damage counted.
    EXPECT_NE(*outcome.note, QStringLiteral("Could not read this file"));
    EXPECT_TRUE(outcome.media);
}

TEST(MediaValidator, ACancelledCheckThrows)
{
    CancellationSource source;
    // Cancelled before the validation starts, so the result does not depend on how fast the check
    // runs. The exception reaches the caller through await.
    source.cancel();
    EXPECT_THROW(kavri::test::await(MediaValidator{}.validate(QUrl::fromLocalFile(fx::toneVideo()),
                                                              ProjectFileRole::aRoll, std::nullopt, source.token())),
                 Cancelled);
}
