/*
 * Tests the FCPXML validation in both directions: documents from the real writer must pass, and
 * documents with one planted fault must fail the checks that fault concerns. The round-trip tests
 * send a plan through the write step and read the report it returns. The broken-document tests
 * edit the writer's text and validate it against the unchanged plan. The rest call single checks
 * on small hand-written XML, parsed and flattened first, and compare names, results and detail
 * texts exactly. The last tests cover the DTD lookup and the run of xmllint, which depend on the
 * data folder override and on TMPDIR.
 */
#include "export/fcpxml_validation.h"

#include "export/fcpxml_test_support.h"
#include "export/fcpxml_write_step.h"
#include "export/fcpxml_writer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>

namespace kavri {

// GoogleTest finds this printer through the namespace of Check, so it has to stay in kavri itself.
// Moved into the unnamed namespace below, it would not be found and failures would print as raw
// bytes.
void PrintTo(const FCPXMLValidation::Check& c, std::ostream* os)
{
    *os << "{" << c.name.toStdString() << ", " << (c.passed ? "passed" : "failed") << ", "
        << c.detail.value_or("<none>").toStdString() << "}";
}

namespace {

using namespace fcpxml_test;
using Check = FCPXMLValidation::Check;
using Report = FCPXMLValidation::Report;

// Gives one line per check for failure messages, so a failed case shows the whole report and not
// just the first wrong value.
std::string describe(const Report& report)
{
    std::string out;
    for (const Check& c : report.checks)
        out += (c.passed ? "  ok   " : "  FAIL ") + c.name.toStdString() + ": " + c.detail.value_or("").toStdString()
               + "\n";
    return out;
}

// Names come in report order, so the expected lists in the tests have to follow that order as
// well.
QStringList failed(const Report& report)
{
    QStringList names;
    for (const Check& c : report.checks)
        if (!c.passed) names.append(c.name);
    return names;
}

// Takes the first check with the name. A missing one gives nullopt, which compares unequal to an
// expected Check, so a renamed check shows up as a plain failure.
std::optional<Check> named(const QList<Check>& checks, const QString& name)
{
    for (const Check& c : checks)
        if (c.name == name) return c;
    return std::nullopt;
}

// A mono 48 kHz recording with the fixed id "mic". It has no start timecode; the test that needs
// one sets it afterwards. A clip is tied to the recording by its own externalOffsetS.
ExportPlan::ExternalAudio recording(const QString& path, double durationS)
{
    ExportPlan::ExternalAudio e;
    e.clipID = "mic";
    e.filename = QFileInfo(path).fileName();
    e.url = QUrl::fromLocalFile(path);
    e.durationS = durationS;
    e.sampleRate = 48000;
    e.channels = 1;
    return e;
}

// Kept speech with short cuts every `step` seconds, as a review produces.
QList<Run> choppy(double durationS, double step, CutReason reason = CutReason::filler)
{
    QList<Run> runs;
    // Each step keeps its first 70 % and cuts the rest: with a step of 1.0 that is 0 to 0.7 kept
    // and 0.7 to 1.0 cut. Whole steps only: 7.3 s in steps of 0.9 gives eight, up to 7.2 s, and
    // the last 0.1 s gets no run and is left to the planner's tiling.
    for (double t = 0; t + step <= durationS; t += step) {
        runs.append(kept(t, t + step * 0.7));
        runs.append(cut(t + step * 0.7, t + step, reason));
    }
    return runs;
}

// ---- written by the writer, checked for real ----

class FCPXMLRoundTripTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so every test gets its own folder and the DTD
    // override is set again each time.
    Folder folder;

    Report writeAndValidate(const ExportPlan& plan)
    {
        // The "out" folder is not created here, so the write step has to make it; the document's
        // own write() fails on a missing folder.
        const auto result =
            FCPXMLWriteStep::write(plan, QUrl::fromLocalFile(folder.path() + QStringLiteral("/out/cut.fcpxml")));
        // The plan in the result must equal the one passed in, since the report is about that
        // plan.
        EXPECT_EQ(result.plan, plan);
        return result.report;
    }
};

TEST_F(FCPXMLRoundTripTest, WrittenPlansPassEveryCheckIncludingTheDTD)
{
    // Without the DTD the last check would report itself as skipped and dtdValidated would be
    // false, so the assertions below could not hold.
    KAVRI_REQUIRE_PROVIDED(folder.hasDtd(), "the shared FCPXML DTD");

    const QString a = folder.media("A001.mov"), b = folder.media("B002.mov"), c = folder.media("C003.mov");
    const QString mic = folder.media("mic.wav");

    ClipMedia timecoded = media(20);
    // 90000 frames at 25 fps are 3600 s, which is the 01:00:00:00 given as text.
    timecoded.startTimecode = MediaTimecode{90000, 25, MediaTimecode::Source::timecodeTrack, "01:00:00:00"};
    ExportPlan::ExternalAudio timecodedMic = recording(mic, 40);
    // 172800000 samples at 48 kHz are also 3600 s, so camera and microphone start at the same
    // timecode but count it in different units.
    timecodedMic.startTimecode = MediaTimecode{172800000, 48000, MediaTimecode::Source::bwfTimeReference, std::nullopt};

    // Thirty clips alternating 29.97, 23.976 and 25 fps behind a 25 fps
    // first clip: offsets on the sequence grid must not drift from the
    // clips' own frame lengths.
    QList<ExportPlan::Clip> mixed{clip("m0", a, media(7.3), choppy(7.3, 0.9))};
    const double rates[] = {29.97, 23.976, 25};
    // Starts at 1 because m0 is already in the list. The remainder picks the rate, so m1 has
    // 23.976, m2 has 25 and m3 has 29.97 fps. Each clip gets a real file, as the relink check
    // looks on disk.
    for (int i = 1; i < 30; ++i)
        mixed.append(clip(QStringLiteral("m%1").arg(i), folder.media(QStringLiteral("m%1.mov").arg(i)),
                          media(7.3, rates[i % 3]), choppy(7.3, 0.77)));

    struct Case {
        const char* what;
        ExportPlan plan;
    };
    // An external offset is the recording time at which the clip's source starts. In the
    // microphone case c2 covers 28.5 to 48.5 s of a 45 s recording, so its last 3.5 s have no
    // microphone sound, and c3 has no offset and so no link to it. The other cases take away
    // something the writer might lean on: a size or rate on the first clip, or a kept segment in a
    // synced clip.
    const QList<Case> cases{
        {"one clip with cuts",
         plan({clip("c1", a, media(10), {kept(0, 4), cut(4, 5, CutReason::filler), kept(5, 10)})})},
        {"mixed frame rates", plan(mixed)},
        {"29.97 fps first",
         plan({clip("c1", b, media(12, 29.97), choppy(12, 1.3)), clip("c2", a, media(9), choppy(9, 0.5))})},
        {"microphone, partly outside the recording",
         [&] {
             // c1 starts 2 s before the recording, c2 runs past its end.
             ExportPlan p =
                 plan({clip("c1", a, media(30), choppy(30, 1.0), -2.0), clip("c2", b, media(20), choppy(20, 1.1), 28.5),
                       clip("c3", c, media(5), {kept(0, 5)})},
                      recording(mic, 45));
             return p;
         }()},
        {"timecoded camera and microphone", plan({clip("c1", a, timecoded, choppy(20, 2.0), 3.0)}, timecodedMic)},
        {"a synced clip cut entirely",
         plan({clip("c1", a, media(5), {cut(0, 5, CutReason::retake)}, 1.0), clip("c2", b, media(5), {kept(0, 5)})},
              recording(mic, 30))},
        {"a first clip without a size", plan({clip("c1", a, media(5, 25.0, std::nullopt, std::nullopt), {kept(0, 5)}),
                                              clip("c2", b, media(5, 25.0, 1080, 1920), choppy(5, 1.0))})},
        {"no frame rate anywhere", plan({clip("c1", a, media(6, std::nullopt), choppy(6, 0.8))})},
        {"removed material only at the ends", plan({clip("c1", a, media(10), {cut(0, 2), kept(2, 8), cut(8, 10)})})},
    };
    for (const Case& c : cases) {
        const Report report = writeAndValidate(c.plan);
        // The count includes the DTD check, which comes last. A check that silently dropped out
        // would leave allPassed() true, so the number is asserted as well.
        EXPECT_EQ(report.checks.size(), 21) << c.what;
        EXPECT_TRUE(report.allPassed()) << c.what << "\n" << describe(report);
        EXPECT_TRUE(report.dtdValidated) << c.what;
        EXPECT_EQ(report.checks.last().detail, "validated against FCPXMLv1_13.dtd") << c.what;
    }
}

TEST_F(FCPXMLRoundTripTest, OddFileNamesStillGiveValidDocuments)
{
    KAVRI_REQUIRE_PROVIDED(folder.hasDtd(), "the shared FCPXML DTD");

    // Names that are real files here pass every check; a name whose bytes
    // were not UTF-8 can no longer name its file, but the document must
    // still parse and follow the DTD.
    const QStringList realNames{
        QStringLiteral("A&B <\"take\" 1> it's.mov"),
        QStringLiteral("ctl\x01\x1f\tend.mov"),
        QStringLiteral("Über café 🎬 100%.mov"),
        QStringLiteral("  spaces  .mov"),
    };
    for (const QString& name : realNames) {
        const QString path = folder.media(name);
        // The project name carries markup characters too, so they are tested outside the clip's
        // name.
        ExportPlan p =
            plan({clip("c1", path, media(6), choppy(6, 1.0))}, std::nullopt, name + QStringLiteral(" & <project>"));
        // XML cannot carry the control characters in the second name, so the written name differs
        // from the real one. The relink check passing shows that the link to the file does not go
        // through the name.
        const Report report = writeAndValidate(p);
        EXPECT_TRUE(report.allPassed()) << name.toStdString() << "\n" << describe(report);
    }

    // Decoding replaces the invalid bytes with U+FFFD, so the original bytes are lost. The lone
    // surrogate and U+FFFF are added as characters that XML cannot hold.
    const QString broken = QString::fromUtf8("bad\xff\xfe name.mov") + QChar(0xD800) + QChar(0xFFFF);
    // The path is put together by hand instead of through folder.media(), so no such file exists.
    ExportPlan p = plan({clip("c1", folder.path() + u'/' + broken, media(6), choppy(6, 1.0))}, std::nullopt, broken);
    const Report report = writeAndValidate(p);
    // Only the relink check may fail. The other structural checks and the DTD have to accept the
    // document even though its media cannot be found.
    EXPECT_EQ(failed(report), QStringList{"every asset relinks to media on disk"}) << describe(report);
    EXPECT_TRUE(report.dtdValidated);
}

// ---- broken documents fail the right check ----

class FCPXMLBrokenDocumentTest : public ::testing::Test {
protected:
    // Built before SetUp() runs, so its constructor has already pointed the validation at a data
    // folder that may hold the DTD; SetUp() undoes that.
    Folder folder;
    ExportPlan plan;
    QString text;

    void SetUp() override
    {
        FCPXMLValidation::setDataDirectoryOverride(QString()); // structural checks only
        // The namespace is spelled out because the member named plan hides the function inside
        // this class. Clip a.mov keeps 0 to 4 and 5 to 10, b.mov keeps 0 to 3 and 4 to 6, so the
        // cut lasts 9 + 5 = 14 s out of 16 s of material.
        ExportPlan p = fcpxml_test::plan({clipWithSegments("c1", folder.media("a.mov"), media(10),
                                                           {seg(0, 4), seg(4, 5, CutReason::filler), seg(5, 10)}),
                                          clipWithSegments("c2", folder.media("b.mov"), media(6),
                                                           {seg(0, 3), seg(3, 4, CutReason::silence), seg(4, 6)})},
                                         recording(folder.media("mic.wav"), 60));
        // Second 0 of b.mov is second 10 of the recording. Its kept part from 4 to 6 s therefore
        // plays the microphone from 14 to 16 s, and its removed part is 13 to 14 s there. Clip
        // a.mov stays without microphone sound.
        p.clips[1].externalOffsetS = 10.0;
        plan = p;
        text = FCPXMLWriter::document(plan).text();
    }

    // Makes one edit to the good text and returns what then fails. The plan is left as it was, so
    // a fault is also seen where the document no longer agrees with it.
    QStringList failedAfter(const QString& from, const QString& to)
    {
        // The pattern must occur exactly once. If the writer's attribute order or formatting
        // changed, a pattern that no longer matched would leave the text intact, and one that
        // matched twice would plant two faults.
        EXPECT_EQ(text.count(from), 1) << from.toStdString() << "\n" << text.toStdString();
        QString broken = text;
        broken.replace(from, to);
        return failed(FCPXMLValidation::validate(broken, plan));
    }
};

TEST_F(FCPXMLBrokenDocumentTest, EachFaultFailsItsOwnCheck)
{
    // The unedited text has to pass first, or a failure below could come from the starting
    // document and not from the edit.
    EXPECT_TRUE(FCPXMLValidation::validate(text, plan).allPassed()) << describe(FCPXMLValidation::validate(text, plan));

    struct Case {
        const char* what;
        QString from, to;
        // The complete list of failing checks in report order. The comparison is exact, so an
        // extra failure counts as much as a missing one.
        QStringList failing;
    };
    // An offset of 4001/1000 s is off the 25 fps grid but only 1 ms late, so the spine still
    // counts as contiguous. A start of 24/5 s is 4.8 s and reaches 0.2 s into the removed 4 to 5
    // s; 67/5 s is 13.4 s and reaches 0.6 s into the recording's removed 13 to 14 s. Moving the
    // asset start to 1 s puts the clip that reads from 0 s out of bounds. "4.0s" cannot be parsed,
    // so the contiguity check has no offset to work with and fails as well.
    const QList<Case> cases{
        {"a hole in the storyline",
         "offset=\"4s\" name=\"a.mov\"",
         "offset=\"5s\" name=\"a.mov\"",
         {"spine is contiguous"}},
        {"an offset between frames",
         "offset=\"4s\" name=\"a.mov\"",
         "offset=\"4001/1000s\" name=\"a.mov\"",
         {"spine times frame-aligned"}},
        {"a kept clip that reads removed camera sound",
         "start=\"5s\" duration=\"5s\"",
         "start=\"24/5s\" duration=\"5s\"",
         {"no enabled audio reads removed source ranges"}},
        {"a microphone clip that reads removed recording time",
         "start=\"14s\" duration=\"2s\"",
         "start=\"67/5s\" duration=\"2s\"",
         {"no enabled audio reads removed source ranges"}},
        {"an unreferenced resource",
         "<resources>",
         "<resources>\n        <format id=\"r99\" name=\"FFVideoFormat1080p25\"/>",
         {"every resource referenced"}},
        {"an asset start off the media's timecode",
         "name=\"a.mov\" start=\"0s\" duration=\"10s\"",
         "name=\"a.mov\" start=\"1s\" duration=\"10s\"",
         {"source ranges and anchor offsets in bounds", "asset start matches the media's timecode"}},
        {"a time written as a decimal",
         "offset=\"4s\" name=\"a.mov\"",
         "offset=\"4.0s\" name=\"a.mov\"",
         {"times are rational seconds", "spine is contiguous"}},
        {"a removed clip enabled on its lane",
         "enabled=\"0\" format=\"r1\" audioRole=\"dialogue\">\n                                <marker start=\"4s\"",
         "format=\"r1\" audioRole=\"dialogue\">\n                                <marker start=\"4s\"",
         {"ride-along count matches plan", "ride-along duration matches plan", "segment count matches plan",
          "no enabled audio reads removed source ranges"}},
        {"a clip on the storyline that is disabled",
         "offset=\"0s\" name=\"a.mov\"",
         "offset=\"0s\" enabled=\"0\" name=\"a.mov\"",
         {"spine holds kept clips only", "removed segments ride above the storyline"}},
        {"a sequence as long as the raw material",
         "duration=\"14s\" tcStart",
         "duration=\"16s\" tcStart",
         {"sequence duration is the kept cut"}},
    };
    for (const Case& c : cases) EXPECT_EQ(failedAfter(c.from, c.to), c.failing) << c.what;
}

TEST_F(FCPXMLBrokenDocumentTest, ReportShapes)
{
    // When the text cannot be parsed the report stops after the first check, and the parser's
    // message becomes its detail. Callers cannot count on the later checks being there.
    const Report empty = FCPXMLValidation::validate(QString(), plan);
    ASSERT_EQ(empty.checks.size(), 1);
    EXPECT_EQ(empty.checks[0].name, "well-formed XML");
    EXPECT_FALSE(empty.checks[0].passed);
    EXPECT_FALSE(empty.checks[0].detail.value_or("").isEmpty());
    EXPECT_FALSE(empty.dtdValidated);

    EXPECT_EQ(FCPXMLValidation::validate("<fcpxml><a></b></fcpxml>", plan).checks.size(), 1);

    QString noSpine = text;
    // The spine runs over many lines, so the dot has to match newlines too.
    noSpine.replace(QRegularExpression("<spine>.*</spine>", QRegularExpression::DotMatchesEverythingOption), "");
    const Report withoutSpine = FCPXMLValidation::validate(noSpine, plan);
    // One failed "spine present" stands in for eight checks that cannot run without a spine: 21 -
    // 8 + 1 = 14. The eleven checks before it keep their places, which puts it at index 11.
    ASSERT_EQ(withoutSpine.checks.size(), 14) << describe(withoutSpine);
    EXPECT_EQ(withoutSpine.checks[11].name, "spine present");
    EXPECT_EQ(withoutSpine.checks[11].detail, "missing");

    QString noDuration = text;
    noDuration.replace("duration=\"14s\" tcStart", "tcStart");
    // Without a duration on the sequence, the comparison of that duration is left out of the
    // report and not counted as failed, so one check fewer remains.
    EXPECT_EQ(FCPXMLValidation::validate(noDuration, plan).checks.size(), 20);

    const Report full = FCPXMLValidation::validate(text, plan);
    // Both the names and their order are fixed here. Other tests find checks by these exact texts,
    // so renaming one means changing it there too.
    const QStringList order{"well-formed XML",
                            "every ref/format resolves",
                            "every resource referenced",
                            "references point at the right resource kind",
                            "sequence format is a usable <format>",
                            "every asset relinks to media on disk",
                            "clips only ask assets for media they have",
                            "source ranges and anchor offsets in bounds",
                            "asset start matches the media's timecode",
                            "times are rational seconds",
                            "spine times frame-aligned",
                            "spine holds kept clips only",
                            "spine is contiguous",
                            "kept duration matches plan",
                            "removed segments ride above the storyline",
                            "ride-along count matches plan",
                            "ride-along duration matches plan",
                            "segment count matches plan",
                            "sequence duration is the kept cut",
                            "no enabled audio reads removed source ranges",
                            "DTD validation (FCPXML v1.13)"};
    QStringList names;
    for (const Check& c : full.checks) names.append(c.name);
    EXPECT_EQ(names, order);
    EXPECT_EQ(full.checks.last().detail, "skipped — Final Cut Pro DTD or xmllint unavailable; structural checks only");
    // A skipped DTD check counts as passed, so allPassed() does not say that the DTD was used.
    // That has to be read from dtdValidated.
    EXPECT_TRUE(full.allPassed());
    EXPECT_FALSE(full.dtdValidated);
}

// ---- the checks on small documents ----

FCPXMLValidation::Parsed parsed(const QString& xml)
{
    // Callers dereference root without looking, so XML given to this helper has to be well formed.
    // A parse error is reported here with its message.
    FCPXMLValidation::Parsed p = FCPXMLValidation::parse(xml);
    EXPECT_FALSE(p.error) << p.error.value_or("").toStdString();
    return p;
}

QList<Check> semantic(const QString& xml)
{
    // The result stays in a local variable so that the tree outlives the checks on its flattened
    // elements. Only checks that need no plan run here; the others are called directly by their
    // tests.
    const auto p = parsed(xml);
    return FCPXMLValidation::semanticChecks(FCPXMLValidation::flatten(*p.root));
}

TEST(FCPXMLValidationTest, ReferenceChecksListSortedProblems)
{
    const auto p = parsed("<fcpxml><resources><format id=\"r1\"/><format id=\"r5\"/></resources>"
                          "<asset-clip ref=\"r2\" format=\"r1\"/><asset-clip ref=\"r10\"/><clip ref=\"r2\"/></fcpxml>");
    const auto checks = FCPXMLValidation::referenceChecks(FCPXMLValidation::flatten(*p.root));
    // Both bad uses of r2 make one entry. The ids are sorted as text, which puts r10 before r2.
    EXPECT_EQ(checks[0], (Check{"every ref/format resolves", false, "unresolved: r10, r2"}));
    EXPECT_EQ(checks[1], (Check{"every resource referenced", false, "orphaned: r5"}));

    const auto good =
        parsed("<fcpxml><format id=\"r1\"/><asset id=\"r2\" format=\"r1\"/><asset-clip ref=\"r2\"/></fcpxml>");
    const auto passed = FCPXMLValidation::referenceChecks(FCPXMLValidation::flatten(*good.root));
    // A format attribute counts as a reference just like ref, so the asset's format and the clip's
    // ref make two. The resources are found here although no resources element surrounds them.
    EXPECT_EQ(passed[0], (Check{"every ref/format resolves", true, "2 references"}));
    EXPECT_EQ(passed[1], (Check{"every resource referenced", true, "2 resources"}));
}

TEST(FCPXMLValidationTest, SequenceFormatMustBeAUsableFormat)
{
    struct Case {
        QString body;
        Check expected;
    };
    const QString name = "sequence format is a usable <format>";
    // A document without a sequence passes, while a sequence that names no format fails and shows
    // it as "nil". An empty attribute counts as missing, so width="" is listed next to the absent
    // frameDuration. The last row has a name, a frame duration and both sides, and passes.
    const QList<Case> cases{
        {"", {name, true, "no sequence"}},
        {"<sequence/>", {name, false, "nil is <missing>, not a <format>"}},
        {"<asset id=\"r2\"/><sequence format=\"r2\"/>", {name, false, "r2 is <asset>, not a <format>"}},
        {"<format id=\"r1\" name=\"F\" height=\"1080\" width=\"\"/><sequence format=\"r1\"/>",
         {name, false, "format r1 is missing frameDuration, width"}},
        {"<format id=\"r1\" name=\"FFVideoFormat1080p25\" frameDuration=\"100/2500s\" width=\"1920\" "
         "height=\"1080\"/><sequence format=\"r1\"/>",
         {name, true, "r1 = FFVideoFormat1080p25"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(named(semantic("<fcpxml>" + c.body + "</fcpxml>"), name), c.expected) << c.body.toStdString();
}

TEST(FCPXMLValidationTest, AssetsMustRelinkToFilesOnDisk)
{
    QTemporaryDir dir;
    const QString present = dir.filePath("with space.mov");
    // The temporary QFile is closed at the end of the statement, which leaves an empty file. That
    // is enough, as the check asks whether the file exists and not what it holds.
    QFile(present).open(QIODevice::WriteOnly);
    // The encoded form turns the space into %20, so the check has to decode the URL before it
    // looks on disk.
    const QString presentURL = QString::fromUtf8(QUrl::fromLocalFile(present).toEncoded());
    const QString absent = dir.filePath("gone.mov");
    const QString absentURL = QString::fromUtf8(QUrl::fromLocalFile(absent).toEncoded());
    // The first asset passes: its proxy is ignored, and a media-rep without a kind counts as the
    // original. The second has just a proxy, so it fails even though that file exists. The others
    // fail on a web address, a file URL without an absolute path, a missing src and a missing
    // file.
    const QString xml =
        "<fcpxml>"
        "<asset id=\"r1\" name=\"ok\"><media-rep kind=\"proxy-media\" src=\"https://x/y\"/>"
        "<media-rep src=\""
        + presentURL
        + "\"/></asset>"
          "<asset id=\"r2\"><media-rep kind=\"proxy-media\" src=\""
        + presentURL
        + "\"/></asset>"
          "<asset name=\"web\"><media-rep kind=\"original-media\" src=\"https://example.invalid/a.mov\"/></asset>"
          "<asset name=\"relative\"><media-rep src=\"file:a.mov\"/></asset>"
          "<asset name=\"nosrc\"><media-rep/></asset>"
          "<asset name=\"gone\"><media-rep src=\""
        + absentURL
        + "\"/></asset>"
          "</fcpxml>";
    const auto check = named(semantic(xml), "every asset relinks to media on disk");
    ASSERT_TRUE(check);
    EXPECT_FALSE(check->passed);
    // Problems are listed in document order, and an asset without a name is called by its id, as
    // r2 is here. A missing file is shown as a decoded path, not as a URL.
    EXPECT_EQ(check->detail, "r2: no original-media rep, "
                             "web: src is not an absolute file:// URL — https://example.invalid/a.mov, "
                             "relative: src is not an absolute file:// URL — file:a.mov, "
                             "nosrc: src missing or unparseable, "
                             "gone: media missing at "
                                 + absent);

    // Six failing assets: five lines, the sixth is not mentioned.
    QString six = "<fcpxml>";
    // These assets have no media-rep at all, which gives the same message as having no original
    // one.
    for (int i = 1; i <= 6; ++i) six += QStringLiteral("<asset name=\"a%1\"/>").arg(i);
    const auto many = named(semantic(six + "</fcpxml>"), "every asset relinks to media on disk");
    EXPECT_EQ(many->detail->count("no original-media rep"), 5);
    EXPECT_FALSE(many->detail->contains("a6"));

    const auto fine =
        named(semantic("<fcpxml><asset id=\"r1\"><media-rep src=\"" + presentURL + "\"/></asset></fcpxml>"),
              "every asset relinks to media on disk");
    EXPECT_EQ(fine, (Check{"every asset relinks to media on disk", true, "1 asset(s)"}));
}

TEST(FCPXMLValidationTest, ClipsAskOnlyForMediaTheirAssetHas)
{
    const QString name = "clips only ask assets for media they have";
    // One asset has sound only and one has picture only. The format "u" is the undefined-rate
    // format that a sound-only clip on a lane is expected to name.
    const QString resources =
        "<format id=\"r1\" frameDuration=\"100/2500s\"/><format id=\"u\" name=\"FFVideoFormatRateUndefined\"/>"
        "<asset id=\"snd\" hasAudio=\"1\" hasVideo=\"0\"/><asset id=\"pic\" hasVideo=\"1\"/>";
    struct Case {
        QString clip;
        Check expected;
    };
    // On a lane, a sound-only clip without a format of its own fails, and so does one that names
    // the video format r1. "+2" is read as lane 2, but "x" is no number and does not count as a
    // lane. A clip whose sound is switched off asks for picture, which "snd" does not have. The
    // last row refers to a format and not to an asset, so it is not counted.
    const QList<Case> cases{
        {"<asset-clip ref=\"snd\" lane=\"-1\" format=\"u\"/>", {name, true, "1 clip(s)"}},
        {"<asset-clip ref=\"snd\" lane=\"-1\" name=\"Mic\"/>",
         {name, false,
          "<asset-clip> Mic is audio-only but inherits or names a video format (no format attribute) — it "
          "needs its own FFVideoFormatRateUndefined format"}},
        {"<asset-clip ref=\"snd\" lane=\"+2\" format=\"r1\"/>",
         {name, false,
          "<asset-clip> snd is audio-only but inherits or names a video format (r1) — it needs its own "
          "FFVideoFormatRateUndefined format"}},
        {"<asset-clip ref=\"snd\" lane=\"x\"/>", {name, true, "1 clip(s)"}},
        {"<asset-clip ref=\"snd\" srcEnable=\"video\"/>", {name, false, "<asset-clip> snd needs video, snd has none"}},
        {"<asset-clip ref=\"snd\"><audio-channel-source enabled=\"0\"/></asset-clip>",
         {name, false, "<asset-clip> snd needs video, snd has none"}},
        {"<audio ref=\"pic\" name=\"A\"/>", {name, false, "<audio> A needs audio, pic has none"}},
        {"<asset-clip ref=\"r1\"/>", {name, true, "0 clip(s)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(named(semantic("<fcpxml>" + resources + c.clip + "</fcpxml>"), name), c.expected)
            << c.clip.toStdString();
}

TEST(FCPXMLValidationTest, SourceRangesAndAnchorsStayInBounds)
{
    const QString name = "source ranges and anchor offsets in bounds";
    const QString asset = "<asset id=\"a\" start=\"10s\" duration=\"20s\"/>";
    struct Case {
        QString clip;
        bool passed;
        QString detail;
    };
    // The asset holds 10 to 30 s. A duration of 1002/50 s ends at 30.04 s and is let through,
    // while 1003/50 s ends at 30.06 s and is not. A clip without a duration is not counted. In the
    // nested rows the parent's local time runs from its start, 10 to 15 s, and the child at 14 s
    // ends at 19 s. A disabled ride-along may stick out like that; an enabled clip may not. Three
    // ranges are two source reads plus one anchor.
    const QList<Case> cases{
        {"<asset-clip ref=\"a\" name=\"X\" start=\"10s\" duration=\"1002/50s\"/>", true, "1 range(s)"}, // 0.04 s over
        {"<asset-clip ref=\"a\" name=\"X\" start=\"10s\" duration=\"1003/50s\"/>", false,
         "X reads 10.000–30.060s of an asset that holds 10.000–30.000s"},
        {"<asset-clip ref=\"a\" name=\"X\" start=\"9s\" duration=\"1s\"/>", false,
         "X reads 9.000–10.000s of an asset that holds 10.000–30.000s"},
        {"<asset-clip ref=\"a\" start=\"10s\"/>", true, "0 range(s)"},
        {"<asset-clip ref=\"a\" start=\"10s\" duration=\"5s\"><asset-clip ref=\"a\" name=\"R\" lane=\"1\" "
         "offset=\"14s\" "
         "start=\"20s\" duration=\"5s\" enabled=\"0\"/></asset-clip>",
         true, "3 range(s)"},
        {"<asset-clip ref=\"a\" start=\"10s\" duration=\"5s\"><asset-clip ref=\"a\" name=\"M\" lane=\"-1\" "
         "offset=\"14s\" "
         "start=\"20s\" duration=\"5s\"/></asset-clip>",
         false, "anchored M sits 14.000–19.000s in a parent local timeline of 10.000–15.000s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(named(semantic("<fcpxml>" + asset + c.clip + "</fcpxml>"), name), (Check{name, c.passed, c.detail}))
            << c.clip.toStdString();
}

TEST(FCPXMLValidationTest, AssetStartsMatchTheirMediaTimecode)
{
    QTemporaryDir dir;
    // No file is created here: the asset is matched to the plan's clip by its URL alone.
    const QString path = dir.filePath("tc.mov");
    const QString src = QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
    ExportPlan p;
    ExportPlan::Clip c;
    c.url = QUrl::fromLocalFile(path);
    // 90000 frames at 25 fps put the start of the media at 3600 s.
    c.media.startTimecode = MediaTimecode{90000, 25, MediaTimecode::Source::timecodeTrack, std::nullopt};
    p.clips = {c};
    const QString name = "asset start matches the media's timecode";
    struct Case {
        QString start;
        Check expected;
    };
    // 3600s and 90000/25s are the same moment with different timescales. 345600001/96000 s is one
    // tick, about 10 µs, later and still passes, so the comparison allows for rounding between
    // timescales.
    const QList<Case> cases{
        {"3600s", {name, true, "1 asset(s), 1 timecoded"}},
        {"90000/25s", {name, true, "1 asset(s), 1 timecoded"}},
        {"345600001/96000s", {name, true, "1 asset(s), 1 timecoded"}},
        {"0s",
         {name, false,
          "T declares start 0.000s but its media timecode is 3600.000s (01:00:00.000) — every reference "
          "into it points at time the file does not contain"}},
    };
    for (const Case& k : cases) {
        // The second asset belongs to no clip in the plan. Its start of 5 s is not judged, and the
        // count stays at one asset.
        const auto doc =
            parsed("<fcpxml><asset name=\"T\" start=\"" + k.start + "\"><media-rep src=\"" + src
                   + "\"/></asset><asset name=\"other\" start=\"5s\"><media-rep src=\"file:///elsewhere.mov\"/>"
                     "</asset></fcpxml>");
        EXPECT_EQ(FCPXMLValidation::timecodeCheck(FCPXMLValidation::flatten(*doc.root), p), k.expected)
            << k.start.toStdString();
    }
}

TEST(FCPXMLValidationTest, TimesMustBeRationalAndOnTheFrameGrid)
{
    const auto doc =
        parsed("<fcpxml><format id=\"f\" frameDuration=\"100/2500s\"/><format id=\"z\" frameDuration=\"0s\"/>"
               "<asset id=\"a\" format=\"f\"/><asset id=\"b\"/>"
               "<sequence format=\"f\" duration=\"3\"><spine>"
               "<asset-clip ref=\"a\" name=\"Take 3\" offset=\"36/25s\" start=\"361/250s\" duration=\"1s\">"
               "<asset-clip ref=\"a\" offset=\"1/3s\"/></asset-clip>"
               "<asset-clip ref=\"b\" name=\"B\" offset=\"361/250s\" start=\"1/7s\"/>"
               "<asset-clip ref=\"a\" format=\"z\" name=\"Z\" start=\"1s\" offset=\"1.5s\"/>"
               "</spine></sequence></fcpxml>");
    const auto elements = FCPXMLValidation::flatten(*doc.root);
    // "3" lacks the unit and "1.5s" is a decimal. The checked attributes are reported as
    // element@attribute=value, in document order.
    EXPECT_EQ(FCPXMLValidation::timeFormatCheck(elements),
              (Check{"times are rational seconds", false, "sequence@duration=3, asset-clip@offset=1.5s"}));
    // A frame lasts 1/25 s, so 36/25 s is on the grid while 361/250 s is 36.1 frames. The nested
    // clip's offset of 1/3 s is not judged, as it does not sit directly on the spine. B's start is
    // passed over because its asset has no format, but its offset is measured on the sequence
    // grid. Z names a format with a zero frame duration, so even a start of 1 s does not align.
    // Its offset cannot be parsed and is left to the time format check.
    EXPECT_EQ(
        FCPXMLValidation::frameAlignmentChecks(*doc.root, elements),
        (QList<Check>{{"spine times frame-aligned", false, "Take 3@start=361/250s, B@offset=361/250s, Z@start=1s"}}));
}

TEST(FCPXMLValidationTest, LayoutCountsGapsAndFindsDisabledClipsOffTheirLanes)
{
    // Kept 0 to 1 and 2 to 4 make 3 s in two segments, with one segment removed between them.
    ExportPlan p =
        plan({clipWithSegments("c", "/m/a.mov", media(4), {seg(0, 1), seg(1, 2, CutReason::filler), seg(2, 4)})});
    const auto doc = parsed("<fcpxml><sequence><spine>"
                            "<asset-clip name=\"K\" offset=\"0s\" duration=\"1s\"/>"
                            "<gap offset=\"1s\" duration=\"1s\"/>"
                            "<asset-clip name=\"L\" offset=\"51/25s\" duration=\"1s\">"
                            "<asset-clip name=\"Low\" lane=\"-1\" enabled=\"0\" duration=\"1s\"/></asset-clip>"
                            "</spine></sequence></fcpxml>");
    const auto checks = FCPXMLValidation::layoutChecks(FCPXMLValidation::flatten(*doc.root), p);
    ASSERT_EQ(checks.size(), 7);
    // The gap counts as a kept piece of the spine: K, the gap and L make three, and their
    // durations add up to the plan's 3 s.
    EXPECT_EQ(checks[0], (Check{"spine holds kept clips only", true, "3 kept clip(s)"}));
    EXPECT_EQ(checks[1],
              (Check{"spine is contiguous", false, "L starts at 2.040s, the clip before it ends at 2.000s"}));
    EXPECT_EQ(checks[2], (Check{"kept duration matches plan", true, "xml 3.000s vs plan 3.000s"}));
    // A disabled clip below the storyline is reported here and is not counted as a ride-along, so
    // the next check finds 0 against the plan's 1. The segment total still agrees, because the gap
    // makes up for the missing ride-along.
    EXPECT_EQ(checks[3], (Check{"removed segments ride above the storyline", false, "Low is disabled on lane -1"}));
    EXPECT_EQ(checks[4], (Check{"ride-along count matches plan", false, "xml 0 vs plan 1"}));
    EXPECT_EQ(checks[6], (Check{"segment count matches plan", true, "xml 3 + 0 vs plan 3"}));

    const auto empty = parsed("<fcpxml><spine/></fcpxml>");
    const auto none = FCPXMLValidation::layoutChecks(FCPXMLValidation::flatten(*empty.root), ExportPlan{});
    ASSERT_EQ(none.size(), 7);
    // With nothing in the document and nothing in the plan, zero matches zero, and the empty
    // layout must not divide by or index into anything.
    for (const Check& c : none) EXPECT_TRUE(c.passed) << c.name.toStdString();
    EXPECT_EQ(none[3].detail, "0 ride-along(s) on lane(s) ");
}

TEST(FCPXMLValidationTest, LayoutTolerancesAreExactSoTiesPass)
{
    // At 25 fps half a frame is 1/50 s; in doubles 1.02 − 1.0 comes out a
    // hair above 0.02. A difference of exactly the tolerance passes.
    ExportPlan p =
        plan({clipWithSegments("c", "/m/a.mov", media(4), {seg(0, 1), seg(1, 2, CutReason::filler), seg(2, 3)})});
    struct Case {
        const char* offset; // of the second spine clip, the first ending at 1 s
        const char* second; // its duration
        bool contiguous;
        bool keptMatches; // against the plan's 2 s
    };
    // The first clip ends at 1 s. 51/50 s is late by exactly 0.02 s, and 5101/5000 s by 0.0202 s,
    // which is too much. The kept duration is the sum of the clip durations, so a moved offset
    // leaves it at 2 s. A second clip of 26/25 s makes 2.04 s, one frame over, and 5201/5000 s
    // makes 2.0402 s.
    const Case cases[] = {
        {"51/50s", "1s", true, true},      // exactly half a frame late
        {"49/50s", "1s", true, true},      // exactly half a frame early
        {"5101/5000s", "1s", false, true}, // a little more than half
        {"1s", "26/25s", true, true},      // kept duration exactly one frame long
        {"1s", "5201/5000s", true, false}, // a little more than one frame
    };
    for (const Case& c : cases) {
        const auto doc = parsed(QStringLiteral("<fcpxml><sequence><spine>"
                                               "<asset-clip name=\"K\" offset=\"0s\" duration=\"1s\"/>"
                                               "<asset-clip name=\"L\" offset=\"%1\" duration=\"%2\">"
                                               "<asset-clip lane=\"1\" enabled=\"0\" duration=\"1s\"/></asset-clip>"
                                               "</spine></sequence></fcpxml>")
                                    .arg(c.offset, c.second));
        const auto checks = FCPXMLValidation::layoutChecks(FCPXMLValidation::flatten(*doc.root), p);
        EXPECT_EQ(named(checks, "spine is contiguous")->passed, c.contiguous) << c.offset;
        EXPECT_EQ(named(checks, "kept duration matches plan")->passed, c.keptMatches) << c.second;
        // The ride-along lasts 1 s like the plan's removed segment in each row, so only the two
        // checks above may change their answer.
        EXPECT_TRUE(named(checks, "ride-along duration matches plan")->passed) << c.offset;
    }
}

TEST(FCPXMLValidationTest, MixedRateExportsPassTheLayoutChecks)
{
    // Clips of another rate than the sequence land on sequence frames
    // rounded from the exact spine length, so offsets sit up to half a
    // sequence frame off the running end, ties included.
    const double rates[] = {23.976, 24, 25, 29.97, 30, 50, 59.94, 60};
    struct Case {
        double first;
        double others;
    };
    // These pairs run in each case; forty random ones are added below. The first number is the
    // rate of the first clip, which the sequence follows.
    std::vector<Case> cases{{25, 50}, {30, 60}, {59.94, 23.976}, {50, 25}, {23.976, 59.94}};
    // The seed is fixed, so a failing case comes up again on the same standard library. The
    // distributions are not specified exactly, so another library may draw other cases.
    std::mt19937 random(20261214);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(rates) - 1);
    for (int i = 0; i < 40; ++i) cases.push_back({rates[pick(random)], rates[pick(random)]});

    std::uniform_real_distribution<double> step(0.13, 1.7), length(2, 9);
    for (const Case& c : cases) {
        QList<ExportPlan::Clip> clips;
        for (int k = 0; k < 8; ++k) {
            // Clip 0 takes the first rate and odd clips take the second. The even ones after it
            // draw at random, so a sequence can mix more than two rates.
            const double fps = k == 0 ? c.first : k % 2 ? c.others : rates[pick(random)];
            // Drawn once and used for both the media and its runs, which have to agree on the
            // length.
            const double d = length(random);
            clips.append(clip(QStringLiteral("c%1").arg(k), QStringLiteral("/m/c%1.mov").arg(k), media(d, fps),
                              choppy(d, step(random))));
        }
        const ExportPlan p = plan(clips);
        // The paths do not exist, which does not matter here: the text goes straight to the layout
        // checks and no file is looked up.
        const auto doc = parsed(FCPXMLWriter::document(p).text());
        const auto checks = FCPXMLValidation::layoutChecks(FCPXMLValidation::flatten(*doc.root), p);
        for (const Check& check : checks)
            EXPECT_TRUE(check.passed) << c.first << " + " << c.others << ": " << check.name.toStdString() << ": "
                                      << check.detail.value_or("").toStdString();
    }
}

TEST(FCPXMLValidationTest, GhostAudioFindsHeardRemovedMaterialOnly)
{
    // Removed are 5 to 6 s and 8 to 9 s of the camera file.
    ExportPlan p = plan({clipWithSegments("c", "/m/a.mov", media(20),
                                          {seg(0, 5), seg(5, 6, CutReason::filler), seg(6, 8),
                                           seg(8, 9, CutReason::noise), seg(9, 20)})},
                        recording("/m/mic.wav", 60));
    // With this offset, the same removed parts are 7 to 8 s and 10 to 11 s in the recording. Each
    // asset is therefore judged against the ranges of the file its src names.
    p.clips[0].externalOffsetS = 2.0;
    // "mute" points to the same file as "cam" but declares no sound, so whether a clip is heard
    // depends on the asset and not on the file.
    const QString assets =
        "<asset id=\"cam\" hasAudio=\"1\" hasVideo=\"1\"><media-rep src=\"file:///m/a.mov\"/></asset>"
        "<asset id=\"mic\" hasAudio=\"1\"><media-rep src=\"file:///m/mic.wav\"/></asset>"
        "<asset id=\"mute\" hasVideo=\"1\"><media-rep src=\"file:///m/a.mov\"/></asset>";
    const QString name = "no enabled audio reads removed source ranges";
    struct Case {
        QString clips;
        Check expected;
    };
    // The microphone from 6.5 to 7.5 s overlaps the removed range by 0.5 s. A camera clip ending
    // at 5.01 s overlaps by just 10 ms and passes. A clip that crosses two removed ranges counts
    // as one leak and names the first. Sound is off with srcEnable="video", with its channel
    // sources disabled, or when the clip is disabled, but one channel source left on is enough to
    // be heard. An audio element counts as heard even on an asset that declares no sound. In the
    // last row the disabled spine silences the camera, but not the microphone on its own lane.
    const QList<Case> cases{
        {"<asset-clip ref=\"mic\" lane=\"-1\" name=\"Mic\" start=\"13/2s\" duration=\"1s\"/>",
         {name, false, "1 leak(s): Mic plays 6.500–7.500s, which was removed (7.000–8.000s, 500 ms of it)"}},
        {"<asset-clip ref=\"cam\" start=\"401/100s\" duration=\"1s\"/>", {name, true, "1 audible element(s) checked"}},
        {"<asset-clip ref=\"cam\" start=\"4s\" duration=\"6s\"/>",
         {name, false, "1 leak(s): cam plays 4.000–10.000s, which was removed (5.000–6.000s, 1000 ms of it)"}},
        {"<asset-clip ref=\"cam\" srcEnable=\"video\" start=\"4s\" duration=\"6s\"/>"
         "<asset-clip ref=\"cam\" start=\"4s\" duration=\"6s\"><audio-channel-source enabled=\"0\"/></asset-clip>"
         "<asset-clip ref=\"cam\" lane=\"1\" enabled=\"0\" start=\"4s\" duration=\"6s\"/>"
         "<asset-clip ref=\"mute\" start=\"4s\" duration=\"6s\"/>",
         {name, true, "0 audible element(s) checked"}},
        {"<audio ref=\"mute\" start=\"4s\" duration=\"6s\"/>",
         {name, false, "1 leak(s): mute plays 4.000–10.000s, which was removed (5.000–6.000s, 1000 ms of it)"}},
        {"<asset-clip ref=\"cam\" start=\"4s\" duration=\"6s\"><audio-channel-source enabled=\"0\"/>"
         "<audio-channel-source active=\"1\"/></asset-clip>",
         {name, false, "1 leak(s): cam plays 4.000–10.000s, which was removed (5.000–6.000s, 1000 ms of it)"}},
        {"<spine enabled=\"0\"><asset-clip ref=\"cam\" start=\"4s\" duration=\"6s\"/>"
         "<asset-clip ref=\"mic\" lane=\"-1\" start=\"4s\" duration=\"6s\"/></spine>",
         {name, false, "1 leak(s): mic plays 4.000–10.000s, which was removed (7.000–8.000s, 1000 ms of it)"}},
    };
    for (const Case& c : cases) {
        const auto doc = parsed("<fcpxml>" + assets + c.clips + "</fcpxml>");
        EXPECT_EQ(FCPXMLValidation::ghostAudioCheck(FCPXMLValidation::flatten(*doc.root), p), c.expected)
            << c.clips.toStdString();
    }

    QString four;
    for (int i = 0; i < 4; ++i) four += "<asset-clip ref=\"cam\" start=\"4s\" duration=\"6s\"/>";
    const auto doc = parsed("<fcpxml>" + assets + four + "</fcpxml>");
    // The total counts all four leaks while the detail spells out three, which two separators
    // show.
    const Check many = FCPXMLValidation::ghostAudioCheck(FCPXMLValidation::flatten(*doc.root), p);
    EXPECT_TRUE(many.detail->startsWith("4 leak(s): "));
    EXPECT_EQ(many.detail->count("; "), 2);
}

// ---- the DTD check ----

TEST(FCPXMLValidationTest, GhostAudioJudgesDeeplyNestedClipsByTheirContainers)
{
    // A disabled container silences what it holds, a clip on a lane of its
    // own plays whatever holds it, and each answer passes down to the clips
    // inside. Repeated many levels deep, so answers reused from a container
    // are checked as well as answers found on the way up.
    ExportPlan p =
        plan({clipWithSegments("c", "/m/a.mov", media(4), {seg(0, 1), seg(1, 2, CutReason::filler), seg(2, 4)})});
    // Every clip reads 1 to 2 s, exactly the removed range, so each one that is heard is a leak.
    // The first placeholder is the name, the second takes extra attributes.
    const QString clip = "<asset-clip ref=\"cam\" name=\"%1\" start=\"1s\" duration=\"1s\"%2>";
    QString body, closing;
    constexpr int repeats = 300;
    // The opening tags are not closed within a round, so each round sits inside the one before and
    // the tree ends up 1800 clips deep. Each "off" clip after the first is thus inside a silent
    // one.
    for (int i = 0; i < repeats; ++i) {
        body += clip.arg("off", " enabled=\"0\"");                // does not play
        body += clip.arg("held", "");                             // inside a disabled clip: silent
        body += clip.arg("lane", " lane=\"2\"");                  // on a lane of its own: plays
        body += clip.arg("inLane", "");                           // inside it: plays
        body += clip.arg("offLane", " lane=\"1\" enabled=\"0\""); // disabled ride-along
        body += clip.arg("underOffLane", "");                     // inside it: silent
        // One closing tag for each of the six clips opened above; the two numbers have to change
        // together.
        closing += "</asset-clip></asset-clip></asset-clip></asset-clip></asset-clip></asset-clip>";
    }
    const auto doc = parsed("<fcpxml><asset id=\"cam\" hasAudio=\"1\"><media-rep src=\"file:///m/a.mov\"/></asset>"
                            + body + closing + "</fcpxml>");
    const Check check = FCPXMLValidation::ghostAudioCheck(FCPXMLValidation::flatten(*doc.root), p);
    EXPECT_FALSE(check.passed);
    // "lane" and "inLane" are heard in each round, which makes 600 leaks. The three that are
    // spelled out follow document order, so the third is the "lane" clip of the second round.
    EXPECT_EQ(check.detail, QString::number(2 * repeats)
                                + " leak(s): lane plays 1.000–2.000s, which was removed "
                                  "(1.000–2.000s, 1000 ms of it); inLane plays 1.000–2.000s, which "
                                  "was removed (1.000–2.000s, 1000 ms of it); lane plays "
                                  "1.000–2.000s, which was removed (1.000–2.000s, 1000 ms of it)");
}

TEST(FCPXMLDtdTest, RunsXmllintOnATemporaryCopyAndRemovesIt)
{
    Folder folder;
    KAVRI_REQUIRE_PROVIDED(folder.hasDtd(), "the shared FCPXML DTD");
    KAVRI_REQUIRE_PROVIDED(QFile::exists("/usr/bin/xmllint"), "xmllint");

    // A temporary folder of its own, so the emptiness test at the end sees nothing but what the
    // check left behind.
    const QString temp = folder.path() + "/tmp";
    QDir().mkpath(temp);
    // A null result means the variable was not set, as opposed to set but empty, and the two are
    // restored differently below.
    const QByteArray oldTemp = qgetenv("TMPDIR");
    // Has to be set before the check runs, because Qt takes its temporary folder from TMPDIR on
    // Unix.
    qputenv("TMPDIR", temp.toUtf8());

    const auto url = FCPXMLValidation::dtdURL("1.13");
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->toLocalFile().endsWith("/dtd/FCPXMLv1_13.dtd"));

    const QString valid =
        FCPXMLWriter::document(plan({clipWithSegments("c", folder.media("a.mov"), media(4), {seg(0, 4)})})).text();
    EXPECT_EQ(FCPXMLValidation::dtdCheck(valid),
              (Check{"DTD validation (FCPXML v1.13)", true, "validated against FCPXMLv1_13.dtd"}));

    QString invalid = valid;
    // The DTD knows no such element, so the text stays well-formed XML and is refused by the DTD
    // alone.
    invalid.replace("<resources>", "<resources>\n<bogus/>");
    const Check rejected = FCPXMLValidation::dtdCheck(invalid);
    EXPECT_FALSE(rejected.passed);
    // The message from xmllint has to reach the detail so that the offending element can be found,
    // but its length is capped at 400 characters.
    EXPECT_TRUE(rejected.detail->contains("bogus")) << rejected.detail->toStdString();
    EXPECT_LE(rejected.detail->size(), 400);

    // Looks after one accepted and one rejected document, so the copy must go away on both paths.
    // Hidden files are included because a temporary name may start with a dot.
    EXPECT_TRUE(QDir(temp).entryList(QDir::Files | QDir::Hidden).isEmpty());
    if (oldTemp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTemp);
}

TEST(FCPXMLDtdTest, WithoutADtdTheCheckIsSkipped)
{
    Folder folder;
    // Replaces the override that Folder has just set. The folder does not exist, so no DTD can be
    // found whether or not the shared one was copied.
    FCPXMLValidation::setDataDirectoryOverride(folder.path() + "/nowhere");
    EXPECT_FALSE(FCPXMLValidation::dtdURL("1.13"));
    const Check check = FCPXMLValidation::dtdCheck("<fcpxml/>");
    // A skip is reported as passed, with the reason in the detail, so an export does not fail on a
    // machine without the DTD.
    EXPECT_EQ(check, (Check{"DTD validation (FCPXML v1.13)", true,
                            "skipped — Final Cut Pro DTD or xmllint unavailable; structural checks only"}));

    FCPXMLValidation::setDataDirectoryOverride(folder.path());
    // Folder creates its dtd folder under data, so one directly under the root has to be made here
    // to match the new override.
    QDir().mkpath(folder.path() + "/dtd");
    QFile(folder.path() + "/dtd/FCPXMLv1_2_3.dtd").open(QIODevice::WriteOnly);
    // Each dot of the version becomes an underscore in the file name, so 1.2.3 looks for
    // FCPXMLv1_2_3.dtd. The file is empty, which shows that the lookup goes by existence and does
    // not read it.
    EXPECT_TRUE(FCPXMLValidation::dtdURL("1.2.3"));
}

} // namespace
} // namespace kavri
