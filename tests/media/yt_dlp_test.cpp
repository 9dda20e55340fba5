/*
 * Checks the YtDlp path from a pasted link to a finished file. A link is reduced to a video ID,
 * one line of tool output becomes the metadata that names the file, and the download's output
 * becomes progress fractions plus a tail of text. When a run fails, that tail decides the sentence
 * shown to the user. Parsers are fed fixed text, while the process tests mostly run shell scripts
 * that log their arguments and act out success, failure or a long run. Cancellation is checked
 * both before a start and in the middle of a download, and it surfaces as Cancelled, not as
 * YtDlp::Failure.
 */
#include "media/yt_dlp.h"
#include "support/fake_tools.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

using namespace kavri;
using kavri::test::alive;
using kavri::test::FakeTools;
using kavri::test::ScopedEnv;
using kavri::test::ScopedResources;

namespace {

// Also written out in the links, tool output and expected arguments below, so it cannot be changed
// here alone.
const QString kID = QStringLiteral("dQw4w9WgXcQ");

} // namespace

// --- links ---

TEST(YtDlpLinks, AcceptedLinks)
{
    // These hosts share the same path forms. On youtu.be the ID is the first part of the path
    // instead.
    const QStringList webHosts{QStringLiteral("youtube.com"), QStringLiteral("www.youtube.com"),
                               QStringLiteral("m.youtube.com"), QStringLiteral("music.youtube.com")};
    struct Case {
        QString link;
        QString id;
    };
    // The scheme may be missing, scheme and host ignore case, and surrounding blanks are dropped,
    // but the ID keeps its case. The IDs of 8 and 16 characters are the shortest and longest
    // accepted here; the refused links below hold one of 7 and one of 17.
    std::vector<Case> cases{
        {QStringLiteral("https://youtu.be/dQw4w9WgXcQ"), kID},
        {QStringLiteral("youtu.be/dQw4w9WgXcQ/extra/parts?t=3"), kID},
        {QStringLiteral("  https://youtu.be/dQw4w9WgXcQ \n"), kID},
        {QStringLiteral("HTTPS://WWW.YOUTUBE.COM/watch?v=dQw4w9WgXcQ"), kID},
        {QStringLiteral("http://youtube.com/watch?v=dQw4w9WgXcQ"), kID},
        {QStringLiteral("https://www.youtube.com/watch?v=abcdefgh"), QStringLiteral("abcdefgh")},
        {QStringLiteral("https://www.youtube.com/watch?v=abcdefgh_-123456"), QStringLiteral("abcdefgh_-123456")},
        {QStringLiteral("https://www.youtube.com/watch?v=AbC-_dEf9"), QStringLiteral("AbC-_dEf9")},
    };
    for (const QString& host : webHosts) {
        // The v parameter need not come first in the query.
        cases.push_back({QStringLiteral("https://%1/watch?feature=share&v=%2&t=42s").arg(host, kID), kID});
        cases.push_back({QStringLiteral("%1/watch?v=%2").arg(host, kID), kID});
        cases.push_back({QStringLiteral("https://%1/shorts/%2").arg(host, kID), kID});
        // The query after a path ID must not become part of the ID.
        cases.push_back({QStringLiteral("https://%1/live/%2?si=x").arg(host, kID), kID});
        // Further path parts after /watch are ignored, and the first v wins over a later one.
        cases.push_back({QStringLiteral("https://%1/watch/ignored?v=%2&v=other").arg(host, kID), kID});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        EXPECT_EQ(YtDlp::videoID(c.link), c.id);
    }
}

TEST(YtDlpLinks, RefusedLinks)
{
    // Each entry breaks one rule: a scheme other than http or https, a foreign host (even one that
    // begins with an accepted name), a missing ID, a path form that names no video, a wrong length
    // or a character outside the ID alphabet. The parameter name is case-sensitive, so "V" does
    // not count. An accented letter is refused because only ASCII letters are allowed, and "%2F"
    // is no way to get a slash into an ID.
    const QString cases[] = {
        QString(),
        QStringLiteral(" \n\t "),
        QStringLiteral("ftp://www.youtube.com/watch?v=dQw4w9WgXcQ"),
        QStringLiteral("https://vimeo.com/watch?v=dQw4w9WgXcQ"),
        QStringLiteral("https://www.youtube.com.evil.example/watch?v=dQw4w9WgXcQ"),
        QStringLiteral("https://www.youtube.com/watch"),
        QStringLiteral("https://www.youtube.com/watch?list=abc"),
        QStringLiteral("https://www.youtube.com/watch?V=dQw4w9WgXcQ"),
        QStringLiteral("https://www.youtube.com/shorts/"),
        QStringLiteral("https://www.youtube.com/channel/dQw4w9WgXcQ"),
        QStringLiteral("https://www.youtube.com/"),
        QStringLiteral("https://youtu.be/"),
        QStringLiteral("https://youtu.be/abcdefg"),           // 7 characters
        QStringLiteral("https://youtu.be/abcdefghijklmnopq"), // 17 characters
        QStringLiteral("https://youtu.be/abcd.efgh"),
        QStringLiteral("https://youtu.be/abcd\u00e9fgh"),
        QStringLiteral("https://www.youtube.com/watch?v=..%2F..%2Fetc"),
    };
    for (const QString& link : cases) {
        SCOPED_TRACE(link.toStdString());
        // A bad link gives an empty optional here, not an exception.
        EXPECT_EQ(YtDlp::videoID(link), std::nullopt);
    }
}

// --- metadata ---

TEST(YtDlpMetadata, ParsesTheLastLine)
{
    struct Case {
        const char* label;
        QString output;
        YtDlp::Metadata expected;
    };
    // The last non-empty line is split at tabs into ID, date and title. A date counts only with
    // exactly eight ASCII digits; otherwise it is dropped and the rest is kept, so "2009102" and
    // "NA" both give nullopt. The title is trimmed, an empty one becomes nullopt, and a tab inside
    // it ends it: "part one", tab, "part two" gives "part one".
    const Case cases[] = {
        {"no date, padded title",
         QStringLiteral("dQw4w9WgXcQ\tNA\t A title \n"),
         {kID, std::nullopt, QStringLiteral("A title")}},
        {"full",
         QStringLiteral("dQw4w9WgXcQ\t20091025\tNever\n"),
         {kID, QStringLiteral("20091025"), QStringLiteral("Never")}},
        {"seven-digit date", QStringLiteral("dQw4w9WgXcQ\t2009102\tT"), {kID, std::nullopt, QStringLiteral("T")}},
        {"nine-digit date", QStringLiteral("dQw4w9WgXcQ\t200910251\tT"), {kID, std::nullopt, QStringLiteral("T")}},
        {"non-ASCII digits are no date",
         QStringLiteral("dQw4w9WgXcQ\t\u0662\u0660\u0660\u0669\u0661\u0660\u0662\u0665\tT"),
         {kID, std::nullopt, QStringLiteral("T")}},
        {"empty title", QStringLiteral("dQw4w9WgXcQ\t20091025\t \t"), {kID, QStringLiteral("20091025"), std::nullopt}},
        {"title cut at a tab",
         QStringLiteral("dQw4w9WgXcQ\t20091025\tpart one\tpart two"),
         {kID, QStringLiteral("20091025"), QStringLiteral("part one")}},
        {"earlier lines ignored",
         QStringLiteral("[info] ok\nWARNING: x\n\ndQw4w9WgXcQ\tNA\tT\n\n"),
         {kID, std::nullopt, QStringLiteral("T")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(YtDlp::parseMetadata(c.output), c.expected);
    }
}

TEST(YtDlpMetadata, RefusesUnusableOutput)
{
    // Unlike a bad date, a missing field or a malformed ID fails the whole parse. The ID becomes
    // part of a file name, so one with a slash or dots could point outside the download folder.
    const QString cases[] = {
        QString(),
        QStringLiteral("\n\n"),
        QStringLiteral("dQw4w9WgXcQ\t20091025\n"),   // two fields
        QStringLiteral("../../evil\t20091025\tT\n"), // an id that would leave the folder
        QStringLiteral("a/b/cdefgh\tNA\tT\n"),
        QStringLiteral("short\tNA\tT\n"),
    };
    for (const QString& output : cases) {
        SCOPED_TRACE(output.toStdString());
        // Caught by hand because the kind and the tail of the failure are checked too, which
        // EXPECT_THROW alone would not do.
        try {
            YtDlp::parseMetadata(output);
            ADD_FAILURE() << "accepted";
        } catch (const YtDlp::Failure& f) {
            EXPECT_EQ(f.kind(), YtDlp::Failure::Kind::tool);
            // The failure carries the output unchanged, even when it is empty.
            EXPECT_EQ(f.tail(), output);
        }
    }
}

TEST(YtDlpMetadata, FileNames)
{
    // With the date in front, names sort by upload day. Without a date the underscore goes as
    // well, as the next check shows.
    EXPECT_EQ(YtDlp::filename({kID, QStringLiteral("20091025"), QStringLiteral("T")}),
              QStringLiteral("20091025_dQw4w9WgXcQ.mp4"));
    EXPECT_EQ(YtDlp::filename({kID, std::nullopt, std::nullopt}), QStringLiteral("dQw4w9WgXcQ.mp4"));
}

TEST(YtDlpMetadata, RunsTheToolWithThePrintTemplate)
{
    FakeTools tools;
    const QString argsFile = tools.root() + QStringLiteral("/args");
    // The script logs each argument on its own line, then prints an unrelated line before the
    // record, so the result also depends on the last line being picked. arg() replaces only "%"
    // followed by a digit, so the "%s" reaches the shell intact.
    const QString ok = FakeTools::script(
        tools.root(), QStringLiteral("ok"),
        QStringLiteral("printf '%s\\n' \"$@\" > '%1'\nprintf '[youtube] x\\ndQw4w9WgXcQ\\t20091025\\tTitle\\n'")
            .arg(argsFile)
            .toUtf8());
    const auto metadata = test::await(YtDlp::metadata(kID, ok));
    EXPECT_EQ(metadata, (YtDlp::Metadata{kID, QStringLiteral("20091025"), QStringLiteral("Title")}));
    // The template holds real tab characters, the separators parseMetadata splits at. The bare ID
    // has been turned into a full watch link, which comes last.
    EXPECT_EQ(FakeTools::read(argsFile),
              QByteArray("--no-playlist\n--skip-download\n--no-warnings\n--print\n"
                         "%(id)s\t%(upload_date)s\t%(title)s\nhttps://www.youtube.com/watch?v=dQw4w9WgXcQ\n"));

    // The message goes to stderr, so finding it in the tail shows that stderr is captured as well.
    const QString failing = FakeTools::script(tools.root(), QStringLiteral("failing"),
                                              "echo 'ERROR: [youtube] x: Private video' >&2; exit 1");
    try {
        test::await(YtDlp::metadata(kID, failing));
        ADD_FAILURE() << "no failure";
    } catch (const YtDlp::Failure& f) {
        EXPECT_EQ(f.tail(), QStringLiteral("ERROR: [youtube] x: Private video\n"));
        EXPECT_EQ(f.userMessage(), QStringLiteral("That video is private, so Kavri can\u2019t download it."));
    }
    // The script is the one that just worked, so the failure comes from the ID, which is too short
    // and contains a space.
    EXPECT_THROW(test::await(YtDlp::metadata(QStringLiteral("a b"), ok)), YtDlp::Failure);
}

// --- progress ---

TEST(YtDlpProgress, ReportsFractionsOfCompleteLines)
{
    struct Case {
        const char* label;
        std::vector<QByteArray> chunks;
        std::vector<double> reports;
    };
    // A line counts only if it starts with "[download]" and its next word is a number with "%".
    // The number is divided by 100 and held between 0 and 1, so 45.3% gives 0.453, 250% gives 1
    // and -3% gives 0. Values may fall again, because a second stream starts from the beginning.
    // In the split case the first report comes with the third chunk, which brings the line feed,
    // and the final "60" is never reported.
    const Case cases[] = {
        {"two spaces before the number", {"[download]  45.3% of 10.00MiB at 1MiB/s\n"}, {0.453}},
        {"whole", {"[download] 100% of 10.00MiB\n"}, {1.0}},
        {"destination line", {"[download] Destination: /tmp/x.mp4\n"}, {}},
        {"above 100", {"[download] 250% of x\n"}, {1.0}},
        {"zero and below", {"[download] 0.0% of x\n[download] -3% of x\n"}, {0.0, 0.0}},
        {"other tag", {"[ffmpeg] 45% merging\n", "ERROR: 12% oops\n"}, {}},
        {"not a number", {"[download] Got 12% of x\n", "[download] nan% of x\n"}, {}},
        {"a second stream starts lower", {"[download] 90% of x\n[download] 5% of y\n"}, {0.9, 0.05}},
        {"split mid-line",
         {"[download]  4", "5.3% of 10", "MiB\n[downl", "oad] 50% of 10MiB\n[download] 60"},
         {0.453, 0.5}},
        {"no final line feed", {"[download] 75% of x"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<double> reports;
        YtDlp::ProgressParser parser([&](double f) { reports.push_back(f); });
        // One parser takes all chunks of a case, since it has to carry an unfinished line from one
        // call to the next.
        for (const QByteArray& chunk : c.chunks) parser.append(chunk);
        // Must stop on a mismatch, because the loop below indexes both lists by the same counter.
        ASSERT_EQ(reports.size(), c.reports.size());
        for (std::size_t i = 0; i < reports.size(); ++i) EXPECT_DOUBLE_EQ(reports[i], c.reports[i]);
    }
}

TEST(YtDlpProgress, TailKeepsTheLastCompleteLines)
{
    // The tail is kept even when no progress callback is given.
    YtDlp::ProgressParser parser({});
    // A two-byte character split across two pieces is not garbled.
    parser.append("ERROR: caf\xc3");
    // The bytes C3 and A9 together are one "é", so text may be decoded only once its line is
    // complete. "partial" has no line feed yet and therefore stays out of the tail.
    parser.append("\xa9 closed\npartial");
    EXPECT_EQ(parser.tail(), QStringLiteral("ERROR: caf\u00e9 closed\n"));

    // These lines add up to 7890 characters, far more than the tail holds, so the ERROR line is
    // pushed out.
    for (int i = 0; i < 500; ++i) parser.append(QByteArray::number(i) + " filler line\n");
    parser.append("last line\n");
    // The limit counts characters, not lines. The last line takes 10 and each filler line before
    // it 16, which leaves 1990 = 124 * 16 + 6, so the tail begins in the middle of a line.
    EXPECT_EQ(parser.tail().size(), 2000);
    EXPECT_TRUE(parser.tail().endsWith(QStringLiteral("499 filler line\nlast line\n")));
}

// --- failure sentences ---

TEST(YtDlpFailure, SentenceForToolOutput)
{
    struct Case {
        QString output;
        QString sentence;
    };
    // Used when no known phrase matches, and also for empty output.
    const QString fallback =
        QStringLiteral("Couldn\u2019t download that video. It may be private, region-locked or removed.");
    // Phrases are matched without regard to case, and a specific cause wins over a general one:
    // "private video" decides even when an earlier line speaks of a timeout. "Sign in" alone does
    // not mean an age limit, since the private message contains it too. A bare "connection reset"
    // or a 403 is not enough for the network sentence and gives the fallback.
    const Case cases[] = {
        {QStringLiteral("ERROR: Private video. Sign in if you've been granted access"),
         QStringLiteral("That video is private, so Kavri can\u2019t download it.")},
        {QStringLiteral("ERROR: unable to download video data: timed out\nERROR: private video"),
         QStringLiteral("That video is private, so Kavri can\u2019t download it.")},
        {QStringLiteral("Join this channel to get access to members-only content"),
         QStringLiteral("That video is for channel members only, so Kavri can\u2019t download it.")},
        {QStringLiteral("Sign in to confirm your age"),
         QStringLiteral("That video is age-restricted, so Kavri can\u2019t download it.")},
        {QStringLiteral(
             "The uploader has not made this video available in your country... not available in your country"),
         QStringLiteral("That video isn\u2019t available in your country.")},
        {QStringLiteral("This video has been removed by the uploader"),
         QStringLiteral("That video has been removed from YouTube.")},
        {QStringLiteral("ERROR: [youtube] dQw4w9WgXcQ: Video unavailable"),
         QStringLiteral("That video isn\u2019t available to download.")},
        {QStringLiteral("ERROR: 'x' is not a valid URL"),
         QStringLiteral("That doesn\u2019t look like a YouTube video link.")},
        {QStringLiteral("This live event will begin in 3 hours"),
         QStringLiteral("That video hasn\u2019t finished streaming yet. Try again once it\u2019s published.")},
        {QStringLiteral("ERROR: Unable to download webpage: <urlopen error [Errno 111] Connection refused>"),
         QStringLiteral("Couldn\u2019t reach YouTube. Check your connection and try again.")},
        {QStringLiteral("ERROR: unable to download video data: HTTP Error 403: Forbidden"), fallback},
        {QStringLiteral("connection reset"), fallback},
        {QString(), fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output.toStdString());
        EXPECT_EQ(YtDlp::Failure::reason(c.output), c.sentence);
        // A failure built from the same output has to show the same sentence as the plain lookup.
        EXPECT_EQ(YtDlp::Failure::tool(c.output).userMessage(), c.sentence);
    }
    // A link refused up front reads the same as one the tool itself calls invalid.
    EXPECT_EQ(YtDlp::Failure::badLink().userMessage(),
              QStringLiteral("That doesn\u2019t look like a YouTube video link."));
}

// --- tool lookup ---

TEST(YtDlpTool, ResourcesCopyFirstThenTheSearchPath)
{
    FakeTools tools;
    const QString onPath = FakeTools::script(tools.folder(QStringLiteral("bin")), QStringLiteral("yt-dlp"), "exit 0");
    // The PATH holds only the folder with the fake, so an installed yt-dlp elsewhere on it cannot
    // be found first.
    ScopedEnv env("PATH", (tools.root() + QStringLiteral("/bin")).toLocal8Bit());
    ScopedResources resources(tools.root() + QStringLiteral("/resources"));
    const QString bundledFolder = tools.folder(QStringLiteral("resources/yt-dlp"));

    // Not executable: not taken.
    FakeTools::script(bundledFolder, QStringLiteral("yt-dlp"), "exit 0", false);
    // The file exists, but without the execute bit it must be passed over, and resolve() then
    // falls back to the PATH.
    EXPECT_EQ(YtDlp::bundledPath(), std::nullopt);
    EXPECT_EQ(YtDlp::resolve(), (ProcessRunner::ResolvedTool{onPath, ProcessRunner::ToolSource::system}));

    // Writes the same file again, this time executable.
    const QString bundled = FakeTools::script(bundledFolder, QStringLiteral("yt-dlp"), "exit 0");
    EXPECT_EQ(YtDlp::bundledPath(), bundled);
    // The answer changes within one test, so the lookup has to check the disk on each call and not
    // keep an earlier result.
    EXPECT_EQ(YtDlp::resolve(), (ProcessRunner::ResolvedTool{bundled, ProcessRunner::ToolSource::bundled}));
}

// --- download ---

TEST(YtDlpDownload, Outcomes)
{
    struct Case {
        const char* label;
        QByteArray body; // $dest is the destination path
        std::vector<double> reports;
        std::optional<QString> sentence; // nullopt: success
        const char* tailEnd;
    };
    // Success needs both exit code 0 and a file at the destination; the first body creates an
    // empty one, and that is enough. Its pause splits a progress line over two writes, which must
    // still give a single 0.453. The second body exits with 0 but leaves no file, so it fails with
    // the fallback sentence although 100% was reported. In the shell's printf, "%%" prints one
    // "%".
    const Case cases[] = {
        {"progress split mid-line, then the file",
         "printf '[youtube] x: Downloading webpage\\n[download]  45.3%% of'; sleep 0.1\n"
         "printf ' 10.00MiB at 1MiB/s\\n'; printf '[download] 100%% of 10.00MiB\\n'; : > \"$dest\"",
         {0.453, 1.0},
         std::nullopt,
         ""},
        {"exit 0 without a file",
         "printf '[download] 100%% of 1MiB\\n'; exit 0",
         {1.0},
         QStringLiteral("Couldn\u2019t download that video. It may be private, region-locked or removed."),
         "[download] 100% of 1MiB\n"},
        {"tool error",
         "printf 'ERROR: [youtube] x: Video unavailable\\n' >&2; exit 1",
         {},
         QStringLiteral("That video isn\u2019t available to download."),
         "Video unavailable\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // New for each case, so a file from an earlier case cannot pass for this one's result.
        FakeTools tools;
        const QString exe = FakeTools::downloader(tools.root(), tools.root() + QStringLiteral("/args"), c.body);
        const QString destination =
            tools.folder(QStringLiteral("downloads")) + QStringLiteral("/20091025_dQw4w9WgXcQ.mp4");
        std::vector<double> reports;
        try {
            test::await(YtDlp::download(kID, destination, exe, [&](double f) { reports.push_back(f); }));
            // Reached only when the download did not throw, so a case that expects a sentence has
            // gone wrong here.
            EXPECT_FALSE(c.sentence.has_value()) << "succeeded";
            EXPECT_TRUE(QFileInfo::exists(destination));
        } catch (const YtDlp::Failure& f) {
            // Guards the dereference below and prints the message of an unexpected failure.
            ASSERT_TRUE(c.sentence.has_value()) << f.userMessage().toStdString();
            EXPECT_EQ(f.userMessage(), *c.sentence);
            // Only the end is compared, because the tail may hold more text before it.
            EXPECT_TRUE(f.tail().endsWith(QString::fromUtf8(c.tailEnd))) << f.tail().toStdString();
        }
        // Reports are checked for failed downloads too: the case without a file still reports 1.0
        // before it fails.
        ASSERT_EQ(reports.size(), c.reports.size());
        for (std::size_t i = 0; i < reports.size(); ++i) EXPECT_DOUBLE_EQ(reports[i], c.reports[i]);
    }
}

TEST(YtDlpDownload, ArgumentsAndAPercentInThePath)
{
    FakeTools tools;
    const QString argsFile = tools.root() + QStringLiteral("/args");
    const QString exe = FakeTools::downloader(tools.root(), argsFile, ": > \"$dest\"");
    // The folder name holds a bare "%" and a piece that looks like a yt-dlp template field.
    const QString destination =
        tools.folder(QStringLiteral("100% %(id)s")) + QStringLiteral("/20091025_dQw4w9WgXcQ.mp4");
    test::await(YtDlp::download(kID, destination, exe, {}));
    // The file must be at the real path, with single percent signs, not at the escaped one.
    EXPECT_TRUE(QFileInfo::exists(destination));

    // yt-dlp reads the value of -o as a template, so each "%" in the path is doubled: "100%
    // %(id)s" becomes "100%% %%(id)s". The format choice asks for MP4 video with M4A audio first,
    // then a ready MP4, then the best single file.
    QStringList expected{QStringLiteral("--no-playlist"),
                         QStringLiteral("--newline"),
                         QStringLiteral("-f"),
                         QStringLiteral("bv*[ext=mp4]+ba[ext=m4a]/b[ext=mp4]/b"),
                         QStringLiteral("--merge-output-format"),
                         QStringLiteral("mp4"),
                         QStringLiteral("-o"),
                         tools.root() + QStringLiteral("/100%% %%(id)s/20091025_dQw4w9WgXcQ.mp4")};
    // This option depends on the machine: it is expected only where the same lookup finds an
    // ffmpeg, and its value is the folder, not the program.
    if (auto ffmpeg = ProcessRunner::resolve(QStringLiteral("ffmpeg"), ProcessRunner::standardExtraDirectories()))
        expected << QStringLiteral("--ffmpeg-location") << QFileInfo(ffmpeg->path).absolutePath();
    expected << QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    // The script logs one argument per line, so the text also ends with a line feed.
    EXPECT_EQ(QString::fromUtf8(FakeTools::read(argsFile)), expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

TEST(YtDlpDownload, RealToolReadsTheEscapedPathAsIs)
{
    // The installed yt-dlp expands its output template offline for a local
    // file; the escaped path must come back unchanged.
    const auto tool = ProcessRunner::resolve(QStringLiteral("yt-dlp"), ProcessRunner::standardExtraDirectories());
    KAVRI_REQUIRE_PROVIDED(tool.has_value(), "yt-dlp");
    FakeTools tools;
    const QString source = tools.root() + QStringLiteral("/source.m4a");
    // The content need not be real media, because the tool is asked only for a file name.
    FakeTools::write(source, QByteArray(64, 'x'));
    const QString destination = tools.folder(QStringLiteral("50% %(id)s %d")) + QStringLiteral("/D_X.mp4");
    // Takes the template from the function that builds the download's arguments, so its escaping
    // is what gets tested. The ID plays no part in that.
    const QStringList download = YtDlp::downloadArguments(QStringLiteral("unused"), destination);
    const QString outputTemplate = download.at(download.indexOf(QStringLiteral("-o")) + 1);
    // --ignore-config keeps personal settings out of the result, --enable-file-urls is needed
    // because yt-dlp refuses file links by default, and --get-filename prints the expanded name
    // without downloading.
    const auto out = ProcessRunner::runSeparatedBlocking(
        tool->path,
        {QStringLiteral("--ignore-config"), QStringLiteral("--no-cache-dir"), QStringLiteral("--enable-file-urls"),
         QStringLiteral("--get-filename"), QStringLiteral("-o"), outputTemplate, QStringLiteral("file://") + source});
    ASSERT_EQ(out.status, 0) << out.stderr.toStdString();
    // The doubled percent signs have to come back single, and "%(id)s" must not be replaced by an
    // ID.
    EXPECT_EQ(out.stdout.trimmed(), destination);
}

TEST(YtDlpDownload, CancelStopsTheToolAndItsHelpers)
{
    FakeTools tools;
    const QString pidFile = tools.root() + QStringLiteral("/helper");
    // The script starts a background sleep, logs its process ID, prints one progress line and
    // waits. If it outlived the cancel and its wait ended, it would create the destination file,
    // which is checked below.
    const QString exe = FakeTools::downloader(
        tools.root(), tools.root() + QStringLiteral("/args"),
        // The helper is written down before the progress line that cancels.
        QStringLiteral("sleep infinity & echo $! > '%1'; printf '[download]  10.0%% of 1MiB\\n'; wait; : > \"$dest\"")
            .arg(pidFile)
            .toUtf8());
    const QString destination = tools.root() + QStringLiteral("/D_X.mp4");
    CancellationSource source;
    std::vector<double> reports;
    // Cancels from inside the download's own callback, so the request arrives while the tool is
    // still running.
    auto progress = [&](double f) {
        reports.push_back(f);
        source.cancel();
    };
    // A YtDlp::Failure would not do here: callers must be able to tell a cancel from an error.
    EXPECT_THROW(test::await(YtDlp::download(kID, destination, exe, progress, source.token())), Cancelled);
    // 10.0% gives 0.1, and nothing may be reported after the cancel.
    EXPECT_EQ(reports, std::vector<double>{0.1});
    EXPECT_FALSE(QFileInfo::exists(destination));
    const qint64 helper = FakeTools::read(pidFile).trimmed().toLongLong();
    // Text that is no number is read as 0, and asking about process 0 would say nothing about the
    // helper.
    ASSERT_GT(helper, 0);
    // Ending a process does not by itself end its children, so the sleep has to be stopped as
    // well. That may take a moment, so this checks repeatedly for up to 20 seconds while events
    // are still handled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(helper); }, 20000));
}

TEST(YtDlpDownload, CancelBeforeTheStartRunsNothing)
{
    FakeTools tools;
    const QString argsFile = tools.root() + QStringLiteral("/args");
    const QString exe = FakeTools::downloader(tools.root(), argsFile, ": > \"$dest\"");
    CancellationSource source;
    // Comes before both calls, so each gets a token that is already cancelled.
    source.cancel();
    const QString destination = tools.root() + QStringLiteral("/D_X.mp4");
    EXPECT_THROW(test::await(YtDlp::download(kID, destination, exe, {}, source.token())), Cancelled);
    EXPECT_THROW(test::await(YtDlp::metadata(kID, exe, source.token())), Cancelled);
    // Without this wait, a missing log could just mean that a started tool had not written it yet.
    test::waitUntilNoToolRuns();
    // The script would log its arguments here, so no file means that neither call started it.
    EXPECT_FALSE(QFileInfo::exists(argsFile));
    EXPECT_FALSE(QFileInfo::exists(destination));
}

TEST(YtDlpDownload, RemoveArtifacts)
{
    FakeTools tools;
    const QString folder = tools.folder(QStringLiteral("downloads"));
    // The final name without its extension, "D_X", is what counts: a file goes if its name is
    // exactly that or continues with a dot. This covers partial files, single streams such as
    // D_X.f137.mp4 and temporary merges.
    const QStringList removed{QStringLiteral("D_X.mp4"),      QStringLiteral("D_X.mp4.part"),
                              QStringLiteral("D_X.f137.mp4"), QStringLiteral("D_X.f140.m4a"),
                              QStringLiteral("D_X.temp.mp4"), QStringLiteral("D_X")};
    // Near misses: "D_XY" goes on without a dot, and the others have "D_X" only after other
    // characters or not at all.
    const QStringList kept{QStringLiteral("D_Y.mp4"), QStringLiteral("other.mp4"), QStringLiteral(".D_X.mp4"),
                           QStringLiteral("D_XY.mp4"), QStringLiteral("notes D_X.txt")};
    for (const QString& name : removed + kept) FakeTools::write(folder + QLatin1Char('/') + name, "x");
    YtDlp::removeArtifacts(folder + QStringLiteral("/D_X.mp4"));
    // Hidden files must be listed, or .D_X.mp4 would seem to be deleted.
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    QStringList expected = kept;
    expected.sort();
    // Comparing the whole listing catches both a leftover and a file deleted by mistake.
    EXPECT_EQ(left, expected);

    // A folder that cannot be listed: nothing happens.
    YtDlp::removeArtifacts(tools.root() + QStringLiteral("/missing/D_X.mp4"));
}
