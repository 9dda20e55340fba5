/*
 * Runs the write step against real temporary folders and compares what it returns with what lies
 * on disk. A write hands back the target, the plan and a validation report. A failed check is
 * recorded in that report and the file stays, while a folder that cannot be made ends in an
 * exception with no file.
 */
#include "export/fcpxml_write_step.h"

#include "export/fcpxml_test_support.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kavri {
namespace {

using namespace fcpxml_test;

TEST(FCPXMLWriteStepTest, CreatesTheFolderWritesAndChecksTheDocument)
{
    Folder folder;
    FCPXMLValidation::setDataDirectoryOverride(QString()); // no DTD: structural checks only
    const ExportPlan p =
        plan({clipWithSegments("c1", folder.media("a.mov"), media(4), {seg(0, 2), seg(2, 4, CutReason::filler)})});
    // Neither of the two folders in this path exists yet, so the step has to create both levels
    // before it can open the file.
    const QUrl target = QUrl::fromLocalFile(folder.path() + "/new/deeper/output.fcpxml");

    const auto result = FCPXMLWriteStep::write(p, target);
    EXPECT_EQ(result.url, target);
    EXPECT_EQ(result.plan, p);
    EXPECT_TRUE(result.report.allPassed());
    EXPECT_FALSE(result.report.dtdValidated);
    QFile file(target.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n"));
}

TEST(FCPXMLWriteStepTest, ADocumentThatFailsChecksIsStillWritten)
{
    Folder folder;
    FCPXMLValidation::setDataDirectoryOverride(QString());
    // The media file does not exist, so the relink check fails.
    const ExportPlan p = plan({clipWithSegments("c1", folder.path() + "/missing.mov", media(4), {seg(0, 4)})});
    const QUrl target = QUrl::fromLocalFile(folder.path() + "/output.fcpxml");
    const auto result = FCPXMLWriteStep::write(p, target);
    EXPECT_TRUE(QFile::exists(target.toLocalFile()));
    EXPECT_FALSE(result.report.allPassed());
    QStringList failing;
    for (const auto& c : result.report.checks)
        if (!c.passed) failing.append(c.name);
    // Comparing the full list of failed names shows that the missing movie trips this check alone.
    EXPECT_EQ(failing, QStringList{"every asset relinks to media on disk"});
}

TEST(FCPXMLWriteStepTest, AFolderThatCannotBeMadeFailsTheStepAndWritesNothing)
{
    Folder folder;
    const QString blocker = folder.media("a-file");
    // The parent path runs through an existing file, so no directory can be created below it.
    const QUrl target = QUrl::fromLocalFile(blocker + "/sub/output.fcpxml");
    EXPECT_THROW(FCPXMLWriteStep::write(plan({}), target), FCPXMLWriteStep::FolderError);
    EXPECT_FALSE(QFile::exists(target.toLocalFile()));
}

} // namespace
} // namespace kavri
