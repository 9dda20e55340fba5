#include "app/auth_copy.h"
#include "app/download_folder_error.h"
#include "app/update_controller.h"
#include "app/user_facing_error.h"
#include "cloud/api_error.h"
#include "cloud/cloud_pipeline.h"
#include "cloud/footage_uploader.h"
#include "cloud/job_poller.h"
#include "cloud/upload_manager.h"
#include "cloud/web_sign_in.h"
#include "export/fcpxml_write_step.h"
#include "export/mp4_renderer.h"
#include "media/audio_sync.h"
#include "media/content_hash.h"
#include "media/ffmpeg_runner.h"
#include "media/private_temp_folder.h"
#include "media/process_runner.h"
#include "media/wav_reader.h"
#include "media/yt_dlp.h"
#include "model/atomic_write.h"
#include "model/job_pause.h"
#include "model/json_coding.h"
#include "review/measurements_exporter.h"
#include "review/project_workspace.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <functional>
#include <stdexcept>

using namespace kavri;
using namespace kavri::app;
using kavri::cloud::APIError;
using kavri::cloud::AuthFlowError;
using kavri::test::s;

namespace {

const char* const kGeneric = "Something went wrong. Try again.";
const char* const kConnection = "Couldn’t reach Kavri. Check your connection and try again.";
const char* const kOurSide = "Something went wrong on our side. Try again in a moment.";

JobPause pause(qint64 schema, const char* message)
{
    JobPause p;
    p.schemaVersion = schema;
    p.message = QString::fromUtf8(message);
    p.stage = QStringLiteral("transcribe");
    p.provider = QStringLiteral("speechco");
    p.model = QStringLiteral("v2");
    p.failedRequests = 3;
    return p;
}

// What `message` gives for each thrown failure.
struct MessageCase {
    const char* name;
    std::function<void()> raise;
    const char* sentence;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class UserFacingMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(UserFacingMessage, GivesTheSentenceOfTheFailure)
{
    try {
        GetParam().raise();
        FAIL() << "nothing thrown";
    } catch (const std::exception& e) {
        EXPECT_EQ(UserFacingError::message(e), s(GetParam().sentence));
        EXPECT_EQ(UserFacingError::message(std::current_exception()), s(GetParam().sentence));
    }
}

const char* const kResume = "\n\nResume picks the job up where it stopped: everything already done is kept.";
const std::string kGenericPause = std::string("Kavri stopped partway through. Nothing you’ve done is lost.") + kResume;
const std::string kOwnPause = std::string("The transcriber is down.") + kResume;

INSTANTIATE_TEST_SUITE_P(
    Cases, UserFacingMessage,
    ::testing::Values(
        MessageCase{"cancel", [] { throw Cancelled(); }, kGeneric},
        MessageCase{"renderCancel", [] { throw MP4Renderer::RenderCancelled(); }, "Render cancelled."},
        // Another cancel in the render's words is still a cancel nobody asked for.
        MessageCase{"cancelInRenderWords", [] { throw Cancelled(MP4Renderer::cancelledMessage()); }, kGeneric},
        MessageCase{"update", [] { throw APIError::updateRequired("2.0", "https://x/u", "Please update Kavri."); },
                    "Please update Kavri."},
        MessageCase{"minutes", [] { throw APIError::insufficientMinutes(12, 3, "no"); },
                    "Not enough minutes: this job needs 12, you have 3."},
        MessageCase{"tooManyJobsNoMax", [] { throw APIError::tooManyJobs(std::nullopt, std::nullopt, "Slow down."); },
                    "Slow down."},
        MessageCase{"tooManyJobsMax", [] { throw APIError::tooManyJobs(2, 2, "Slow down."); },
                    "You've reached the limit of 2 jobs running at once — wait for one to finish."},
        MessageCase{"unauthorized", [] { throw APIError::unauthorized("Session expired"); },
                    "Sign in again to continue."},
        MessageCase{"notConfirmed", [] { throw APIError::userNotConfirmed("x"); }, "Sign in again to continue."},
        MessageCase{"notFound", [] { throw APIError::notFound("x"); }, kGeneric},
        MessageCase{"conflict", [] { throw APIError::conflict("x", QStringLiteral("running")); }, kGeneric},
        MessageCase{"badRequest", [] { throw APIError::badRequest("x"); }, kGeneric},
        MessageCase{"payload", [] { throw APIError::payloadTooLarge("x"); },
                    "That file is too large for Kavri to take. Try a shorter clip."},
        MessageCase{"s3put", [] { throw APIError::server(502, "s3_put", "x"); }, kConnection},
        MessageCase{"s3get", [] { throw APIError::server(502, "s3_get", "x"); }, kConnection},
        MessageCase{"s3Upper", [] { throw APIError::server(502, "S3_GET", "x"); }, kOurSide},
        MessageCase{"server", [] { throw APIError::server(500, "internal", "x"); }, kOurSide},
        MessageCase{"transport", [] { throw APIError::transport("timed out"); }, kConnection},
        MessageCase{"unusableAnswer", [] { throw APIError::unusableAnswer("Me: the answer is not usable"); }, kOurSide},
        MessageCase{"decoding", [] { throw APIError::decoding("bad json"); }, kOurSide},
        MessageCase{"insecure", [] { throw APIError::insecureConnection("pin"); },
                    "The secure connection to Kavri could not be verified, so Kavri stopped. This usually means "
                    "something on this computer or network is intercepting traffic — a proxy, a VPN, or security "
                    "software. Turn it off for Kavri and try again."},
        MessageCase{"toolMissing", [] { throw ProcessRunner::Failure::toolNotFound("ffprobe"); },
                    "Kavri is missing part of its video toolkit. Reinstall Kavri."},
        MessageCase{"toolFailed", [] { throw ProcessRunner::Failure::failed("ffmpeg", 1, "boom"); },
                    "Kavri couldn’t process that file."},
        MessageCase{"nothingToRender", [] { throw MP4Renderer::Failure::nothingToRender(); },
                    "Nothing left to render — every segment is cut."},
        MessageCase{"encoderMissing", [] { throw MP4Renderer::Failure::encoderMissing(); },
                    "Could not start the encoder."},
        MessageCase{"renderFailed", [] { throw MP4Renderer::Failure::failed("x264 said no"); },
                    "Kavri couldn’t finish the render. Try again."},
        MessageCase{"ytPrivate", [] { throw YtDlp::Failure::tool("ERROR: Private video. Sign in if you've"); },
                    "That video is private, so Kavri can’t download it."},
        MessageCase{"ytBadLink", [] { throw YtDlp::Failure::badLink(); },
                    "That doesn’t look like a YouTube video link."},
        MessageCase{"uploadTooMany", [] { throw cloud::UploadManager::UploadError::tooManyClips(41); },
                    "41 clips is over the 40-clip limit for one job."},
        MessageCase{"pauseV1", [] { throw JobPausedError(pause(1, "The transcriber is down.")); },
                    kGenericPause.c_str()},
        MessageCase{"pauseV2Blank", [] { throw JobPausedError(pause(2, "   \n ")); }, kGenericPause.c_str()},
        MessageCase{"pauseV2", [] { throw JobPausedError(pause(2, "  The transcriber is down.\n")); },
                    kOwnPause.c_str()},
        MessageCase{"jobCancelled", [] { throw cloud::CloudPipelineError::jobStopped("j1", "cancelled", "by admin"); },
                    "That run was cancelled. Start it again when you’re ready."},
        MessageCase{"jobCancelledUpper",
                    [] { throw cloud::CloudPipelineError::jobStopped("j1", "Cancelled", "by admin"); },
                    "That run didn’t finish. Try running it again."},
        MessageCase{"jobFailed", [] { throw cloud::CloudPipelineError::jobStopped("j1", "failed", "GPU fell over"); },
                    "That run didn’t finish. Try running it again."},
        MessageCase{"resultsDropped", [] { throw cloud::ResultsUnusableError(true, "c1_transcript does not decode"); },
                    "Kavri couldn’t get usable results for that run. Start it again to run it afresh."},
        MessageCase{"resultsKept", [] { throw cloud::ResultsUnusableError(false, "no transcript"); },
                    "Kavri couldn’t get usable results for that run yet. Start it again to fetch them."},
        MessageCase{"flowCancelled", [] { throw AuthFlowError::of(AuthFlowError::Kind::Cancelled); },
                    "Sign-in was cancelled."},
        MessageCase{"other", [] { throw std::runtime_error("odd"); }, kGeneric}),
    [](const auto& info) { return std::string(info.param.name); });

// Every failure type of ours, by the header (below src/) and the class that
// declares it, and the sentence a person reads for it.
struct TypeCase {
    const char* type;
    std::function<void()> raise;
    const char* sentence;
};

const TypeCase kEveryType[] = {
    {"model/error.h Cancelled", [] { throw Cancelled(); }, kGeneric},
    {"export/mp4_renderer.h RenderCancelled", [] { throw MP4Renderer::RenderCancelled(); }, "Render cancelled."},
    {"model/json_coding.h DecodeError", [] { throw json::DecodeError("expected a number", "c0_probe.json"); },
     "Kavri couldn’t read one of its saved files."},
    {"model/json_coding.h EncodeError", [] { throw json::EncodeError("an invalid date"); },
     "Kavri couldn’t save one of its files."},
    {"model/atomic_write.h FileWriteError", [] { throw FileWriteError("/data/state.json: I/O error"); },
     "Kavri couldn’t save one of its files."},
    {"model/atomic_write.h FileWriteError", [] { throw FileWriteError("/media/cuts/Talk.fcpxml", ENOSPC); },
     "There isn’t enough space in /media/cuts. Free up some space and try again."},
    {"model/atomic_write.h FileWriteError", [] { throw FileWriteError("/media/cuts/Talk.fcpxml", EROFS); },
     "Kavri can’t write to /media/cuts. Choose a folder you can write to and try again."},
    {"model/atomic_write.h FileWriteError", [] { throw FileWriteError("/media/cuts/Talk.fcpxml", EIO); },
     "Kavri couldn’t save one of its files."},
    {"model/job_pause.h JobPausedError", [] { throw JobPausedError(pause(1, "x")); }, kGenericPause.c_str()},
    {"app/download_folder_error.h DownloadFolderError", [] { throw DownloadFolderError("/dl"); },
     "Kavri couldn’t make its download folder."},
    {"app/update_controller.h UpdateCheckError", [] { throw UpdateCheckError::unreachable("refused"); },
     "Kavri couldn’t reach its update server. Check your connection and try again."},
    {"review/measurements_exporter.h ExportError", [] { throw MeasurementsExporter::ExportError::noUsableClips(); },
     "No usable clips to export"},
    {"review/project_workspace.h FolderError", [] { throw ProjectWorkspace::FolderError("/p: denied"); },
     "Kavri couldn’t create a folder for this project."},
    {"review/project_workspace.h FolderGone", [] { throw ProjectWorkspace::FolderGone("/p/ABC"); },
     "This project’s folder is gone (/p/ABC). Kavri can’t save your edits or export this project without it."},
    {"export/fcpxml_write_step.h FolderError", [] { throw FCPXMLWriteStep::FolderError("/x: odd"); },
     "Kavri couldn’t create the folder for the export."},
    {"export/fcpxml_write_step.h FolderError", [] { throw FCPXMLWriteStep::FolderError("/ro/new", EROFS, "ro"); },
     "Kavri can’t write to /ro/new. Choose a folder you can write to and try again."},
    {"export/mp4_renderer.h Failure", [] { throw MP4Renderer::Failure::failed("x264 said no"); },
     "Kavri couldn’t finish the render. Try again."},
    {"export/mp4_renderer.h Failure", [] { throw MP4Renderer::Failure::cannotWrite("/full", ENOSPC, "full"); },
     "There isn’t enough space in /full. Free up some space and try again."},
    {"export/mp4_renderer.h Failure", [] { throw MP4Renderer::Failure::cannotWrite("/x", EIO, "odd"); },
     "Kavri couldn’t finish the render. Try again."},
    {"export/mp4_renderer.h Failure", [] { throw MP4Renderer::Failure::sourceMissing({"/clips/a.mp4"}); },
     nullptr}, // names the file: its own sentence, checked below
    {"media/audio_sync.h ReadError", [] { throw AudioSync::ReadError("short"); },
     "Kavri couldn’t compare the sound of a clip."},
    {"media/content_hash.h ReadError", [] { throw ContentHash::ReadError("/a.mp4", ENOENT); },
     "Kavri couldn’t read this file."},
    {"media/process_runner.h Failure", [] { throw ProcessRunner::Failure::failed("ffmpeg", 1, "boom"); },
     "Kavri couldn’t process that file."},
    {"media/process_runner.h LaunchError", [] { throw ProcessRunner::LaunchError("/usr/bin/ffmpeg", EMFILE); },
     "Kavri couldn’t start one of its tools."},
    {"media/process_runner.h TimedOut", [] { throw ProcessRunner::TimedOut("/usr/bin/ffprobe"); },
     "ffprobe took too long and was stopped."},
    {"media/private_temp_folder.h PrivateTempFolderError", [] { throw PrivateTempFolderError("/tmp: full"); },
     "Kavri couldn’t make room for its temporary files."},
    {"media/ffmpeg_runner.h NotAFile", [] { throw FFmpegRunner::NotAFile("/dev/zero"); },
     "Kavri can read media only from ordinary files, not from folders or devices."},
    {"media/ffmpeg_runner.h FolderError", [] { throw FFmpegRunner::FolderError("/tmp/x"); },
     "Kavri couldn’t make room for its temporary files."},
    {"media/wav_reader.h FormatError", [] { throw WavReader::FormatError("no fmt chunk"); },
     "Kavri couldn’t read a sound file it made."},
    {"media/yt_dlp.h Failure", [] { throw YtDlp::Failure::badLink(); }, "That doesn’t look like a YouTube video link."},
    {"cloud/job_poller.h WriteError", [] { throw cloud::JobPoller::WriteError("/p/x.json"); },
     "The results of the cloud job could not be saved in the project folder."},
    {"cloud/upload_manager.h UploadError", [] { throw cloud::UploadManager::UploadError::tooManyClips(41); },
     "41 clips is over the 40-clip limit for one job."},
    {"cloud/footage_uploader.h Unsupported", [] { throw cloud::FootageUploader::Unsupported(); },
     "This file can’t be copied for upload."},
    {"cloud/footage_uploader.h OutOfSpace", [] { throw cloud::FootageUploader::OutOfSpace(); },
     "There isn’t enough disk space to copy this file."},
    {"cloud/cloud_pipeline.h ResultsUnusableError", [] { throw cloud::ResultsUnusableError(true, "c1 not JSON"); },
     "Kavri couldn’t get usable results for that run. Start it again to run it afresh."},
    {"cloud/cloud_pipeline.h ResultsUnusableError", [] { throw cloud::ResultsUnusableError(false, "c1 not JSON"); },
     "Kavri couldn’t get usable results for that run yet. Start it again to fetch them."},
    {"cloud/cloud_pipeline.h CloudPipelineError", [] { throw cloud::CloudPipelineError::jobStopped("j", "failed"); },
     "That run didn’t finish. Try running it again."},
    {"cloud/api_error.h APIError", [] { throw APIError::unauthorized("Session expired"); },
     "Sign in again to continue."},
    {"cloud/web_sign_in.h AuthFlowError", [] { throw AuthFlowError::of(AuthFlowError::Kind::NoCode); },
     "The website didn't finish signing you in. Please try again."},
};

TEST(UserFacingMessage, EveryFailureTypeReadsAsASentence)
{
    for (const TypeCase& c : kEveryType) {
        SCOPED_TRACE(c.type);
        try {
            c.raise();
            ADD_FAILURE() << "nothing thrown";
        } catch (const Error& e) {
            const QString shown = UserFacingError::message(e);
            EXPECT_EQ(shown, c.sentence ? s(c.sentence) : e.userMessage());
            EXPECT_FALSE(shown.isEmpty());
            // What is for the log never reaches the user.
            if (!e.detail().isEmpty() && !c.sentence) {
                EXPECT_FALSE(shown.contains(e.detail()));
            }
        }
    }
}

// A failure type added without a row above would reach the user unchecked.
TEST(UserFacingMessage, TheTableHoldsEveryFailureTypeOfTheSources)
{
    QSet<QString> listed;
    for (const TypeCase& c : kEveryType) listed.insert(QString::fromUtf8(c.type));

    static const QRegularExpression declared(
        QStringLiteral(R"(class\s+(\w+)\s+(?:final\s+)?:\s+public\s+(?:kavri::)?(?:\w+::)*(\w+)\b)"));
    const QString src = QStringLiteral(KAVRI_SOURCE_DIR "/src/");
    // Class -> base, and where each class is declared.
    QList<std::tuple<QString, QString, QString>> classes;
    QDirIterator files(src, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString text = QString::fromUtf8(test::readFile(path));
        auto it = declared.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            classes.append({path.mid(src.size()), m.captured(1), m.captured(2)});
        }
    }
    QSet<QString> errorNames{QStringLiteral("Error")};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [file, name, base] : classes)
            if (errorNames.contains(base) && !errorNames.contains(name)) {
                errorNames.insert(name);
                grew = true;
            }
    }
    int found = 0;
    for (const auto& [file, name, base] : classes) {
        if (!errorNames.contains(base)) continue;
        ++found;
        EXPECT_TRUE(listed.contains(file + QLatin1Char(' ') + name))
            << "no row for " << qPrintable(name) << " in " << qPrintable(file);
    }
    EXPECT_GT(found, 20); // the sources were found at all
}

TEST(UserFacingMessage, AnUnknownOrMissingFailureGetsTheGenericSentence)
{
    EXPECT_EQ(UserFacingError::message(std::exception_ptr()), s(kGeneric));
    EXPECT_EQ(UserFacingError::message(std::make_exception_ptr(42)), s(kGeneric));
}

struct AuthCase {
    APIError error;
    const char* sentence;
};

TEST(AuthCopy, WordsServiceFailuresForTheAccountScreens)
{
    const AuthCase cases[] = {
        {APIError::unauthorized("Session expired"), "Your session expired. Sign in again to continue."},
        {APIError::unauthorized("your SESSION is gone"), "Your session expired. Sign in again to continue."},
        {APIError::unauthorized("bad token"), "Kavri couldn't verify that sign-in. Please try again."},
        {APIError::server(502, "s3_get", "x"), "Something broke on our side. Please try again in a moment."},
        {APIError::server(500, "internal", "x"), "Something broke on our side. Please try again in a moment."},
        {APIError::transport("x"), "Can't reach Kavri. Check your internet connection and try again."},
        {APIError::decoding("x"), "Kavri got an answer it couldn't read. Please try again."},
        {APIError::userNotConfirmed("x"), "Sign in again to continue."},
        {APIError::payloadTooLarge("x"), "That file is too large for Kavri to take. Try a shorter clip."},
        {APIError::notFound("x"), kGeneric},
    };
    for (const auto& c : cases) EXPECT_EQ(AuthCopy::message(c.error), s(c.sentence)) << c.error.what();
}

TEST(AuthCopy, WordsSignInFailuresAndLogsOnlyTheTwoWithText)
{
    using K = AuthFlowError::Kind;
    struct Case {
        AuthFlowError error;
        const char* sentence;
        const char* logged; // empty: nothing written
    };
    const Case cases[] = {
        {AuthFlowError::provider("access_denied"), "Signing in didn't finish. Please try again.",
         "kavri: website sign-in failed: AuthFlowError.provider(\"access_denied\")\n"},
        {AuthFlowError::tokenExchange("No browser would open the sign-in page."),
         "Kavri couldn't open the sign-in page in your browser. Try again.",
         "kavri: website sign-in failed: AuthFlowError.tokenExchange(\"No browser would open the sign-in page.\")\n"},
        {AuthFlowError::of(K::Cancelled), "Sign-in was cancelled.", ""},
        {AuthFlowError::of(K::StateMismatch), "We couldn't verify that sign-in. Please try again.", ""},
        {AuthFlowError::of(K::NoCode), "The website didn't finish signing you in. Please try again.", ""},
        {AuthFlowError::of(K::NoPendingSignIn), "Start signing in first — then paste the code the website gives you.",
         ""},
        {AuthFlowError::of(K::CodeRejected),
         "That code didn't work — codes expire after 2 minutes. Try signing in again.", ""},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        const QString sentence = AuthCopy::message(c.error);
        const std::string written = testing::internal::GetCapturedStderr();
        EXPECT_EQ(sentence, s(c.sentence));
        EXPECT_EQ(written, c.logged);
        // The general wording goes through the same table.
        testing::internal::CaptureStderr();
        EXPECT_EQ(UserFacingError::message(c.error), s(c.sentence));
        testing::internal::GetCapturedStderr();
    }
}

std::string logged(const QString& what, const std::exception& e)
{
    testing::internal::CaptureStderr();
    UserFacingError::log(what, e);
    return testing::internal::GetCapturedStderr();
}

TEST(UserFacingErrorLog, WritesOneLineWithTheCaseAndItsValues)
{
    EXPECT_EQ(logged(QStringLiteral("process"), APIError::server(500, "internal", "boom")),
              "kavri: process failed: APIError.server(status: 500, code: \"internal\", message: \"boom\")\n");
    EXPECT_EQ(logged(QStringLiteral("render"), ProcessRunner::Failure::toolNotFound("ffmpeg")),
              "kavri: render failed: ProcessRunner.Failure.toolNotFound(\"ffmpeg\")\n");
    EXPECT_EQ(
        logged(QStringLiteral("process"), cloud::CloudPipelineError::jobStopped("j1", "failed")),
        "kavri: process failed: CloudPipelineError.jobStopped(jobID: \"j1\", status: \"failed\", message: nil)\n");
}

TEST(UserFacingErrorLog, WritesAPausesSummaryNotItsDescription)
{
    const JobPause p = pause(2, "The transcriber is down.");
    EXPECT_EQ(logged(QStringLiteral("process"), JobPausedError(p)),
              ("kavri: process failed: " + p.summary() + "\n").toStdString());
}

TEST(UserFacingErrorLog, NeverWritesSignedQueriesOrTokens)
{
    const char* const jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhIn0.c2lnbmF0dXJl";
    const struct {
        QString detail;
        const char* secret;
    } cases[] = {
        {QStringLiteral("download: timed out (https://bucket.example.com/a/b.mp4?X-Amz-Signature=abc123&X-Amz-"
                        "Credential=AKIA999)"),
         "abc123"},
        {QStringLiteral("PUT http://127.0.0.1:9000/upload/x?sig=s3cr3t failed"), "s3cr3t"},
        {QStringLiteral("Authorization: Bearer tok_live_0123456789"), "tok_live_0123456789"},
        {QStringLiteral("refresh_token=rt-secret-value was refused"), "rt-secret-value"},
        {QStringLiteral("{\"id_token\": \"idsecret\"}"), "idsecret"},
        {QStringLiteral("token ") + QString::fromLatin1(jwt), "c2lnbmF0dXJl"},
    };
    for (const auto& c : cases) {
        const std::string line = logged(QStringLiteral("upload"), APIError::transport(c.detail));
        EXPECT_EQ(line.find(c.secret), std::string::npos) << line;
        EXPECT_EQ(line.rfind("kavri: upload failed: APIError.transport(", 0), 0u) << line;
    }
    // The address itself stays readable.
    EXPECT_NE(logged(QStringLiteral("upload"), APIError::transport(cases[0].detail))
                  .find("https://bucket.example.com/a/b.mp4"),
              std::string::npos);
}

TEST(PlainLine, FlattensLinesDropsAddressesAndCutsAtTheLimit)
{
    const struct {
        QString text;
        int limit;
        const char* line;
    } cases[] = {
        {s("ERROR: first line\n  see https://x.example/a?b=1 for more  \r\n"), 240, "ERROR: first line see for more"},
        {s("ERROR: first line\n  see https://x.example/a for more"), 10, "ERROR: fir…"},
        {s("ERROR: first line\n  see https://x.example/a for more"), 7, "ERROR:…"},
        {s("exactly ten"), 11, "exactly ten"},
        {s("exactly ten"), 10, "exactly te…"},
        {s(" \n\r\n \u2028\t"), 240, ""},
        {s("a\u2029b\u0085c\vd\fe\rf"), 240, "a b c d e f"},
        {s("file:///tmp/x.mov could not be read"), 240, "could not be read"},
        {s("tabs\tinside stay"), 240, "tabs\tinside stay"},
        {s("e\u0301e\u0301e\u0301"), 3, "e\u0301e\u0301e\u0301"},
        {s("e\u0301e\u0301e\u0301e"), 2, "e\u0301e\u0301…"},
        {s("👍🏽👍🏽x"), 2, "👍🏽👍🏽…"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UserFacingError::plainLine(c.text, c.limit), s(c.line)) << c.text.toStdString() << " / " << c.limit;
}

} // namespace
