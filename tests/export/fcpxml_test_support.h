/*
 * Makes the plans and the temporary folder that the FCPXML tests feed to the writer and the
 * validation. Runs built by kept() and cut() go through the planner in clip(), while seg() and
 * clipWithSegments() bypass the tiling when a test needs exact segment bounds. Both kinds of clip
 * end in plan(), which lays them on the timeline. Folder supplies real files and points the
 * validation at its own data folder through a process-wide setting, which it clears again when
 * destroyed.
 */
#pragma once

// Small plans and folders for the FCPXML tests.

#include "export/export_plan.h"
#include "export/export_planner.h"
#include "export/fcpxml_validation.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace kavri::fcpxml_test {

using Run = ExportPlanner::Run;

// The defaults describe a 25 fps, 1920 by 1080 clip with stereo sound. Passing nullopt gives media
// whose rate or size is unknown, and audio = false leaves the three audio fields unset.
inline ClipMedia media(double durationS, std::optional<double> fps = 25.0, std::optional<qint64> width = 1920,
                       std::optional<qint64> height = 1080, bool audio = true)
{
    ClipMedia m;
    m.durationS = durationS;
    m.fps = fps;
    m.width = width;
    m.height = height;
    m.videoCodec = QStringLiteral("h264");
    if (audio) {
        m.audioCodec = QStringLiteral("aac");
        m.audioSampleRate = 48000;
        m.audioChannels = 2;
    }
    return m;
}

// A run without a reason is kept; a reason marks it as removed.
inline Run kept(double start, double end) { return Run{start, end, std::nullopt, true}; }
inline Run cut(double start, double end, CutReason reason = CutReason::silence)
{
    return Run{start, end, reason, true};
}

// A clip tiled by the planner from its runs.
inline ExportPlan::Clip clip(const QString& id, const QString& path, ClipMedia m, const QList<Run>& runs,
                             std::optional<double> externalOffsetS = std::nullopt)
{
    ExportPlan::Clip c;
    c.clipID = id;
    c.filename = QFileInfo(path).fileName();
    c.url = QUrl::fromLocalFile(path);
    c.media = std::move(m);
    // Set after the move, because the media passed in replaces the whole member and with it any
    // clip id.
    c.media.clipID = id;
    c.externalOffsetS = externalOffsetS;
    // The duration and rate are read from c.media, since m has been moved from by now. Media
    // without a rate is tiled at 25 fps.
    c.segments = ExportPlanner::tile(std::span<const Run>(runs.data(), runs.size()), c.media.durationS,
                                     c.media.fps.value_or(25.0));
    return c;
}

// A clip with segments given directly (source seconds, reason).
inline ExportPlan::Clip clipWithSegments(const QString& id, const QString& path, ClipMedia m,
                                         const QList<ExportPlan::Segment>& segments)
{
    ExportPlan::Clip c;
    c.clipID = id;
    c.filename = QFileInfo(path).fileName();
    c.url = QUrl::fromLocalFile(path);
    c.media = std::move(m);
    c.media.clipID = id;
    c.segments = segments;
    return c;
}

// Times are seconds in the source file. Leaving out the reason makes a kept segment.
inline ExportPlan::Segment seg(double start, double end, std::optional<CutReason> reason = std::nullopt)
{
    return ExportPlan::Segment{start, end, 0, reason};
}

inline ExportPlan plan(QList<ExportPlan::Clip> clips, std::optional<ExportPlan::ExternalAudio> external = std::nullopt,
                       const QString& name = QStringLiteral("Demo"))
{
    ExportPlan p;
    p.projectName = name;
    p.clips = std::move(clips);
    p.externalAudio = std::move(external);
    // Comes last because it works on the clips already stored in the plan. A test that changes the
    // segments afterwards has to run it again.
    ExportPlanner::assignTimeline(p);
    return p;
}

// A temporary folder for media stand-ins (the checks only test that the
// files exist) and, when the shared DTD is there, a data folder holding it.
class Folder {
public:
    // The data folder is set up even when the DTD is absent, so the override then names a folder
    // without a DTD and nothing is picked up from elsewhere.
    Folder()
    {
        m_dataDir = m_dir.path() + QStringLiteral("/data");
        QDir().mkpath(m_dataDir + QStringLiteral("/dtd"));
        const QString dtd = test::sharedDir() + QStringLiteral("/fcpxml/FCPXMLv1_13.dtd");
        // The copy fails when the shared DTD is not there. Tests that need it ask hasDtd() first.
        m_hasDtd = QFile::copy(dtd, m_dataDir + QStringLiteral("/dtd/FCPXMLv1_13.dtd"));
        FCPXMLValidation::setDataDirectoryOverride(m_dataDir);
    }
    // The override is shared by the whole process, so two Folder objects alive together would
    // disturb each other. It is cleared here before m_dir is destroyed and removes the files.
    ~Folder() { FCPXMLValidation::setDataDirectoryOverride(QString()); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool hasDtd() const { return m_hasDtd; }
    QString path() const { return m_dir.path(); }

    // Creates an empty file with this name and returns its path.
    QString media(const QString& fileName) const
    {
        const QString path = m_dir.path() + u'/' + fileName;
        QFile file(path);
        // An ASSERT would not compile here, because it returns without a value, so a failure is
        // recorded and the path is still returned.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        return path;
    }

private:
    QTemporaryDir m_dir;
    QString m_dataDir;
    bool m_hasDtd = false;
};

} // namespace kavri::fcpxml_test
