/*
 * Checks how ffmpeg's version is parsed and remembered, and how the command that compresses audio
 * is put together. Parsing and arguments are compared with fixed text. The cache tests place shell
 * scripts in a resources folder, where lookup finds them first, and count starts through a file
 * the scripts append to. Two further tests run the real ffmpeg, one for its version and one to
 * inspect the audio file it writes.
 */
#include "media/process_runner.h"
#include "media/tool_versions.h"
#include "support/fake_tools.h"
#include "support/media_fixtures.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kavri;
using kavri::test::FakeTools;
using kavri::test::ScopedResources;

// Empty lines are skipped and the first remaining line is trimmed. If it starts with "ffmpeg
// version" and has a third word, that word is the answer, otherwise the whole line is. A line of
// only spaces and tabs still counts as the first line, so it gives nullopt even when a good line
// follows.
TEST(ToolVersions, VersionFromOutput)
{
    struct Case {
        const char* label;
        QString output;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"usual first line", QStringLiteral("ffmpeg version 7.0-custom Copyright (c) 2000-2024\nbuilt with gcc\n"),
         QStringLiteral("7.0-custom")},
        {"leading spaces and tabs", QStringLiteral(" \t ffmpeg version 5.1.6-0+deb12u1 Copyright\n"),
         QStringLiteral("5.1.6-0+deb12u1")},
        {"empty lines first", QStringLiteral("\n\nffmpeg version n6.1 x\n"), QStringLiteral("n6.1")},
        {"only two words", QStringLiteral("ffmpeg version\n"), QStringLiteral("ffmpeg version")},
        {"another first line", QStringLiteral("avconv 12\nffmpeg version 7.1 later\n"), QStringLiteral("avconv 12")},
        {"first word differs in case", QStringLiteral("FFmpeg version 7.1 x"), QStringLiteral("FFmpeg version 7.1 x")},
        {"nothing printed", QString(), std::nullopt},
        {"a blank first line", QStringLiteral(" \t \nffmpeg version 7\n"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ToolVersions::versionFromOutput(c.output), c.expected);
    }
}

TEST(ToolVersions, CacheAsksTheToolOnce)
{
    FakeTools tools;
    // Each start of the script appends one line here, so the content shows how often it ran.
    const QString counter = tools.root() + QStringLiteral("/runs");
    // The fake is the resources copy, so lookup takes it before the real one.
    FakeTools::script(tools.folder(QStringLiteral("resources/ffmpeg")), QStringLiteral("ffmpeg"),
                      QStringLiteral("[ \"$1\" = -version ] || exit 9\necho run >> '%1'\n"
                                     "echo 'ffmpeg version 7.1.1 Copyright (c) the authors'")
                          .arg(counter)
                          .toUtf8());
    // Declared after tools, so the override is undone before tools is destroyed.
    ScopedResources resources(tools.root() + QStringLiteral("/resources"));

    FFmpegVersionCache cache;
    EXPECT_EQ(test::await(cache.version()), QStringLiteral("7.1.1"));
    EXPECT_EQ(test::await(cache.version()), QStringLiteral("7.1.1"));
    // Two questions but one line, so the second answer came from the cache. The script exits with
    // 9 before writing when its first argument is not -version, so the line also proves the
    // argument.
    EXPECT_EQ(FakeTools::read(counter), QByteArray("run\n"));
}

TEST(ToolVersions, NoAnswerIsRememberedToo)
{
    FakeTools tools;
    const QString counter = tools.root() + QStringLiteral("/runs");
    // The echo goes into the counter file, so the tool exits with 0 and prints nothing.
    const QString fake = FakeTools::script(tools.folder(QStringLiteral("resources/ffmpeg")), QStringLiteral("ffmpeg"),
                                           QStringLiteral("echo run >> '%1'").arg(counter).toUtf8());
    ScopedResources resources(tools.root() + QStringLiteral("/resources"));

    FFmpegVersionCache cache;
    EXPECT_EQ(test::await(cache.version()), std::nullopt); // prints nothing
    // A working ffmpeg later does not change the answer.
    FakeTools::script(QFileInfo(fake).absolutePath(), QStringLiteral("ffmpeg"), "echo 'ffmpeg version 8 x'");
    // The replacement script would answer "8" and writes no counter line, so this check, not the
    // count below, shows that it was not asked.
    EXPECT_EQ(test::await(cache.version()), std::nullopt);
    EXPECT_EQ(FakeTools::read(counter), QByteArray("run\n"));
}

TEST(ToolVersions, RealFfmpegReportsItsVersion)
{
    ScopedResources none{QString()};
    const auto version = test::await(ToolVersions::readBinaryVersion());
    // Must stop the test here, since the value is dereferenced below.
    ASSERT_TRUE(version.has_value());
    // Debian's build: "5.1.x-0+deb12uN"; whatever it is, one word.
    EXPECT_FALSE(version->contains(QLatin1Char(' '))) << version->toStdString();
    // Release builds start with a digit, builds from a git tag with "n", as in n6.1.
    EXPECT_TRUE(version->at(0).isDigit() || version->startsWith(QLatin1Char('n'))) << version->toStdString();
}

TEST(ToolVersions, CompressAudioArguments)
{
    // The order matters to ffmpeg: what stands after -i applies to the output. The "file:" prefix
    // stops ffmpeg from reading a protocol name out of the input path, -vn drops the video, and
    // ipod is the name of the muxer for M4A. The space and "%" stay as they are, because each
    // argument is passed whole.
    const QStringList expected{QStringLiteral("-nostdin"),
                               QStringLiteral("-y"),
                               QStringLiteral("-v"),
                               QStringLiteral("error"),
                               QStringLiteral("-protocol_whitelist"),
                               QStringLiteral("file,pipe"),
                               QStringLiteral("-i"),
                               QStringLiteral("file:/in/a b%.mov"),
                               QStringLiteral("-vn"),
                               QStringLiteral("-c:a"),
                               QStringLiteral("aac"),
                               QStringLiteral("-b:a"),
                               QStringLiteral("96k"),
                               QStringLiteral("-f"),
                               QStringLiteral("ipod"),
                               QStringLiteral("-movflags"),
                               QStringLiteral("+faststart"),
                               QStringLiteral("/out/a b%.m4a")};
    // The bit rate is given in kilobits, so 96 becomes "96k".
    EXPECT_EQ(ToolVersions::compressAudioArguments(QStringLiteral("/in/a b%.mov"), QStringLiteral("/out/a b%.m4a"), 96),
              expected);
}

TEST(ToolVersions, CompressedAudioIsAacWithItsIndexFirst)
{
    // Real ffmpeg on a generated clip, in a folder whose name holds "%" and
    // a space: the paths are plain, not patterns.
    const QString source = test::media::toneVideo();
    FakeTools tools;
    const QString output = tools.folder(QStringLiteral("50% done")) + QStringLiteral("/audio.m4a");
    const auto ffmpeg = ProcessRunner::resolve(QStringLiteral("ffmpeg"), ProcessRunner::standardExtraDirectories());
    ASSERT_TRUE(ffmpeg.has_value());
    const auto run = ProcessRunner::runBlocking(ffmpeg->path, ToolVersions::compressAudioArguments(source, output, 96));
    ASSERT_EQ(run.status, 0) << run.text.toStdString();

    const auto ffprobe = ProcessRunner::resolve(QStringLiteral("ffprobe"), ProcessRunner::standardExtraDirectories());
    ASSERT_TRUE(ffprobe.has_value());
    // Output and errors are read apart, so a warning cannot mix with the CSV text compared below.
    const auto probe = ProcessRunner::runSeparatedBlocking(
        ffprobe->path,
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
         QStringLiteral("stream=codec_type,codec_name"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), output});
    ASSERT_EQ(probe.status, 0) << probe.stderr.toStdString();
    // ffprobe prints one line per stream and uses its own field order, so the codec name comes
    // first although the type was asked for first. A second stream would add a line and break the
    // match.
    EXPECT_EQ(probe.stdout.trimmed(), QStringLiteral("aac,audio")); // no video stream

    // "+faststart": the index (moov) comes before the media data (mdat).
    const QByteArray bytes = FakeTools::read(output);
    const qsizetype moov = bytes.indexOf("moov");
    const qsizetype mdat = bytes.indexOf("mdat");
    // indexOf gives -1 for a missing name, and -1 would pass the comparison below, so both must be
    // found first.
    ASSERT_GE(moov, 0);
    ASSERT_GE(mdat, 0);
    EXPECT_LT(moov, mdat);
}
