/*
 * Runs projects through processing with a scripted runner and checks what each ending leaves on
 * the project, in the notices and on disk. The runner factory reads `held`, `end` and `fractions`
 * when it builds a FakeRunner, so a test sets them before it calls startProcessing. A held run
 * reports its progress and then stops at the gate, which lets the test rename, delete or switch
 * accounts in the middle of it. After release() the test turns the event loop until the model no
 * longer counts the project as processing.
 */
#include "app_state_fixture.h"

#include "cloud/api_error.h"
#include "model/job_pause.h"

#include <QCoroSignal>
#include <QSignalSpy>

#include <thread>

using namespace kavri;
using namespace kavri::test;
using app::AppState;

namespace {

// Neither a cloud API error nor a pause, so the model has only its general failure note to fall
// back on; the case table expects that same note when the service is unreachable.
class RunFailed : public Error {
public:
    RunFailed() : Error(QStringLiteral("The run failed."), QStringLiteral("stage c0 broke")) {}
};

// A release the held runs wait for.
class Gate : public QObject {
    Q_OBJECT
public:
    // A signal reaches only those already waiting, so the flag tells a run that arrives after
    // release() not to wait.
    bool open = false;
    void release()
    {
        open = true;
        Q_EMIT released();
    }
Q_SIGNALS:
    void released();
};

// A run that reports its fractions from another thread, waits at the gate,
// writes its result into the project folder of the account it was built
// for, then ends as scripted.
class FakeRunner : public app::ProcessingRunner {
public:
    enum class End {
        done,
        paused,
        failed,
        unreachable,
        tooManyJobs,
        updateRequired,
        insufficientMinutes,
        unauthorized
    };

    // A null gate means the run does not wait. The root is kept by value, so the run goes on
    // writing to the account it was built for after the model has moved to another.
    FakeRunner(app::AccountRoot root, Gate* gate, End end, std::vector<double> fractions)
        : m_root(std::move(root)), m_gate(gate), m_end(end), m_fractions(std::move(fractions))
    {}

    // The order is fixed: progress, gate, file, cancel check, scripted end. A cancelled run has
    // therefore already written its file, and it throws at the check before its scripted end can
    // show.
    QCoro::Task<void> runProcess(Project project, bool, Progress progress, CancellationToken cancel) override
    {
        std::thread reporter([&] {
            for (double f : m_fractions) progress(f);
        });
        reporter.join();
        if (m_gate && !m_gate->open) {
            auto waiting = qCoro(m_gate.data(), &Gate::released);
            co_await std::move(waiting);
        }
        // A run that misses its cancel still writes where it was built for.
        const QString folder = m_root.workspace.create(project.id);
        writeFile(QDir(folder).filePath(QStringLiteral("artifacts_job.json")), "{}");
        cancel.throwIfCancelled();
        switch (m_end) {
        case End::failed:
            throw RunFailed();
        case End::unreachable:
            throw cloud::APIError::transport(QStringLiteral("Connection refused"));
        case End::tooManyJobs:
            throw cloud::APIError::tooManyJobs(2, 2, QStringLiteral("Too many."));
        case End::updateRequired:
            throw cloud::APIError::updateRequired(QStringLiteral("9.0"), QStringLiteral("https://example.com/update"),
                                                  QStringLiteral("Update Kavri."));
        case End::insufficientMinutes:
            throw cloud::APIError::insufficientMinutes(12, 3, QStringLiteral("Top up."));
        case End::unauthorized:
            throw cloud::APIError::unauthorized(QStringLiteral("session expired"));
        default:
            break;
        }
        // Done and paused both pass the switch by its default; a pause throws here, while done
        // simply returns.
        if (m_end == End::paused) {
            JobPause pause;
            pause.jobName = project.name;
            pause.schemaVersion = 1;
            throw JobPausedError(pause);
        }
    }

private:
    app::AccountRoot m_root;
    QPointer<Gate> m_gate;
    End m_end;
    std::vector<double> m_fractions;
};

class AppStateProcessing : public AppStateFixture {
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        signOut = [this] { ++signedOut; };
        runners = [this](const app::AccountRoot& root) {
            ++built;
            return std::make_unique<FakeRunner>(root, held ? &gate : nullptr, end, fractions);
        };
        // The base SetUp has already built a model, but without this sign-out and runner factory.
        // make() reads both as it fills the dependencies, so the model is built again, and the
        // sign-in must follow on the new one.
        app = make();
        signIn("user-a");
    }

    void waitForEnd(const QUuid& id)
    {
        until([&] { return !app->isProcessing(id); });
    }

    Gate gate;
    bool held = false;
    FakeRunner::End end = FakeRunner::End::done;
    // The second report is lower than the first: the model must stay at 0.4.
    std::vector<double> fractions{0.4, 0.3};
    int built = 0;
    int signedOut = 0;
};

} // namespace

TEST_F(AppStateProcessing, OutcomesOfARun)
{
    // An empty `fraction` or `note` means the project must hold none. `logged` is how standard
    // error must begin; an empty string means nothing may be logged.
    struct Case {
        const char* what;
        FakeRunner::End end;
        ProjectStatus status;
        std::optional<double> fraction;
        std::optional<QString> note;
        bool paused;
        const char* logged;
    } cases[] = {
        {"done", FakeRunner::End::done, ProjectStatus::ready, std::nullopt, std::nullopt, false, ""},
        {"failed", FakeRunner::End::failed, ProjectStatus::draft, std::nullopt,
         QStringLiteral("Processing didn\u2019t finish. Try again."), false, "kavri: process failed: "},
        {"service unreachable", FakeRunner::End::unreachable, ProjectStatus::draft, std::nullopt,
         QStringLiteral("Processing didn\u2019t finish. Try again."), false, "kavri: process failed: "},
        {"paused", FakeRunner::End::paused, ProjectStatus::paused, 0.4, std::nullopt, true,
         "kavri: job paused failed: "},
        // No notice tells of it: the card does.
        {"too many jobs", FakeRunner::End::tooManyJobs, ProjectStatus::draft, std::nullopt,
         QStringLiteral("You've reached the limit of 2 jobs running at once \u2014 wait for one to finish."), false,
         ""},
        {"update required", FakeRunner::End::updateRequired, ProjectStatus::draft, std::nullopt, std::nullopt, false,
         ""},
        {"no minutes", FakeRunner::End::insufficientMinutes, ProjectStatus::draft, std::nullopt, std::nullopt, false,
         ""},
        {"signed out", FakeRunner::End::unauthorized, ProjectStatus::draft, std::nullopt, std::nullopt, false, ""},
    };
    held = true;
    for (const Case& c : cases) {
        end = c.end;
        // The gate stays open once released, and the next run would pass it without waiting.
        gate.open = false;
        const Project p = addProject(s(c.what));
        ::testing::internal::CaptureStderr();
        app->startProcessing(p.id, false);
        EXPECT_EQ(app->project(p.id)->status, ProjectStatus::processing) << c.what;
        EXPECT_EQ(app->project(p.id)->progressFraction, 0.0) << c.what;
        until([&] { return app->project(p.id)->progressFraction >= 0.4; });
        gate.release();
        waitForEnd(p.id);
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
        const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
        const Project now = *app->project(p.id);
        EXPECT_EQ(now.status, c.status) << c.what;
        EXPECT_EQ(now.progressFraction, c.fraction) << c.what;
        EXPECT_EQ(now.failureNote, c.note) << c.what;
        EXPECT_EQ(now.pause.has_value(), c.paused) << c.what;
        if (*c.logged)
            EXPECT_TRUE(err.startsWith(s(c.logged))) << err.toStdString();
        else
            EXPECT_TRUE(err.isEmpty()) << c.what << ": " << err.toStdString();
    }

    // The account-wide answers each raised their own notice.
    ASSERT_TRUE(app->updateRequired());
    EXPECT_EQ(app->updateRequired()->minVersion, "9.0");
    // This alert can come after its run has ended, so it is waited for; 12 and 3 are the numbers
    // the scripted error carried.
    until([&] { return app->minutesAlert().has_value(); });
    EXPECT_EQ(app->minutesAlert()->needed, 12);
    EXPECT_EQ(app->minutesAlert()->balance, 3); // no account record held
    EXPECT_EQ(signedOut, 1);
    ASSERT_TRUE(app->pauseAlert());
    EXPECT_EQ(app->pauseAlert()->title(), "“paused” is paused");
}

TEST_F(AppStateProcessing, ProgressNeverGoesBack)
{
    held = true;
    const Project p = addProject();
    app->startProcessing(p.id, false);
    until([&] { return app->project(p.id)->progressFraction >= 0.4; });
    // Leaves time for the lower 0.3 to arrive, which must not replace 0.4.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(app->project(p.id)->progressFraction, 0.4);
    gate.release();
    waitForEnd(p.id);
}

TEST_F(AppStateProcessing, StartingAMissingProjectDoesNothing)
{
    app->startProcessing(QUuid::createUuid(), false);
    EXPECT_EQ(built, 0);
}

TEST_F(AppStateProcessing, AStartedAgainRunLeavesTheProjectToTheNewOne)
{
    held = true;
    const Project p = addProject();
    app->startProcessing(p.id, false);
    QCoreApplication::processEvents();
    app->startProcessing(p.id, true);
    EXPECT_EQ(built, 2);
    // Opens the gate for both runs. The older one also comes to an end, and its result must not
    // settle the project over the newer run.
    gate.release();
    waitForEnd(p.id);
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(app->project(p.id)->status, ProjectStatus::ready);
}

TEST_F(AppStateProcessing, RenamingDuringARunKeepsTheNewName)
{
    held = true;
    const Project p = addProject(QStringLiteral("Before"));
    app->startProcessing(p.id, false);
    until([&] { return app->project(p.id)->progressFraction >= 0.4; });
    app->rename(p.id, QStringLiteral("After"));
    // The run was handed the project under its old name, so ending it must not write that copy
    // back.
    gate.release();
    waitForEnd(p.id);
    EXPECT_EQ(app->project(p.id)->name, "After");
    EXPECT_EQ(app->project(p.id)->status, ProjectStatus::ready);
}

TEST_F(AppStateProcessing, ARunHeldAcrossAnAccountSwitchLeavesNothingInTheNewAccount)
{
    held = true;
    const Project p = addProject(QStringLiteral("A's talk"));
    // Read before the switch, because accountRoot() follows the signed-in account.
    const QString folderOfA = app->accountRoot().workspace.folder(p.id);
    app->startProcessing(p.id, false);
    QCoreApplication::processEvents();

    signIn("user-b");
    const QString projectsOfB = app->accountRoot().workspace.root();
    gate.release();
    // The project is no longer in the model's list, so there is no status to wait for, only turns
    // to give the run.
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    app->flushPersist();

    // The run wrote into A's folder only, and nothing of A reached B.
    EXPECT_TRUE(QFileInfo::exists(QDir(folderOfA).filePath(QStringLiteral("artifacts_job.json"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(projectsOfB).filePath(json::formatUuid(p.id))));
    EXPECT_TRUE(app->projects().empty());
    EXPECT_TRUE(cloud::StateStore().load().projects.empty());
}

TEST_F(AppStateProcessing, DeletingTheProjectCancelsItsRun)
{
    held = true;
    const Project p = addProject();
    app->startProcessing(p.id, false);
    QCoreApplication::processEvents();
    app->deleteProject(p.id);
    // The model lets go of the run at once, while it still waits at the gate; when it ends later,
    // it must not bring the project back.
    EXPECT_FALSE(app->isProcessing(p.id));
    gate.release();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(app->project(p.id));
}

#include "app_state_processing_test.moc"
