/*
 * Checks which log lines reach standard error under different Qt logging rules by running the test
 * program again as a child process. The parent sets an environment variable and filters the child
 * down to this one test; the child sees the variable, writes its lines and returns, and the parent
 * searches the output.
 */
#include "model/logging.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

using namespace kavri;

namespace {

// Must equal the suite and test name of the TEST below, or the filter selects nothing and the
// child writes no probe lines.
const char* const kLoggingProbeTest = "Logging.DebugLinesComeOutOnlyWhenTheRulesAskForThem";

// Runs this program again on the probe test alone, with `rules` as
// QT_LOGGING_RULES (none when empty); its standard error.
QString probeOutput(const QString& rules)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KAVRI_LOGGING_PROBE"), QStringLiteral("1"));
    // Inherited rules or a message pattern would change which lines come out or how they read, and
    // the checks expect the category, a colon and the text.
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    // With inherited sharding, the child could be a shard that skips its only test.
    env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    if (!rules.isEmpty()) env.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=") + QString::fromLatin1(kLoggingProbeTest)});
    if (!p.waitForFinished(-1)) return QStringLiteral("(the probe did not run)");
    return QString::fromUtf8(p.readAllStandardError());
}

} // namespace

TEST(Logging, DebugLinesComeOutOnlyWhenTheRulesAskForThem)
{
    // This must come before the table: without the return, each child would start children of its
    // own.
    if (qEnvironmentVariableIsSet("KAVRI_LOGGING_PROBE")) {
        // The probe itself: one debug line of each category, one info line.
        qCDebug(lcPlayer) << "probe debug";
        qCDebug(lcFiles) << "probe debug";
        qCInfo(lcReview) << "probe info";
        return;
    }
    struct Case {
        const char* rules;
        bool playerDebug;
        bool filesDebug;
    } cases[] = {
        {"", false, false},
        {"kavri.player.debug=true", true, false},
        {"kavri.*.debug=true", true, true},
    };
    for (const Case& c : cases) {
        const QString err = probeOutput(QString::fromLatin1(c.rules));
        EXPECT_EQ(err.contains(QStringLiteral("kavri.player: probe debug")), c.playerDebug) << c.rules << "\n"
                                                                                            << err.toStdString();
        EXPECT_EQ(err.contains(QStringLiteral("kavri.files: probe debug")), c.filesDebug) << c.rules;
        // The rules touch only debug lines, so this one must always appear; it also proves that
        // the child ran.
        EXPECT_TRUE(err.contains(QStringLiteral("kavri.review: probe info"))) << c.rules;
    }
}
