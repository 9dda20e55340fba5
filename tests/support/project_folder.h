/*
 * Builds stage documents for tests and writes them into a temporary project folder, from which the
 * real pipeline then makes its review bundle. The free functions make single clip records; a test
 * gathers them into vectors and passes these to the ProjectFolder method of the stage, which wraps
 * them in a document with a fixed date and writes it through put(). Put the stages a test needs
 * first, then call build() or buildCapturing(), as both work on what the folder holds by then.
 */
#pragma once

#include "model/clip_order_document.h"
#include "model/cuts_document.h"
#include "model/plan_document.h"
#include "model/probe_document.h"
#include "model/seams_document.h"
#include "model/sync_document.h"
#include "model/takes_document.h"
#include "model/transcript_document.h"
#include "review/process_pipeline.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace kavri::test {

// Names the folder the files go into; probe() and transcript() also write it into their documents.
inline const QUuid kProject = QUuid::fromString(QStringLiteral("3c2b1a09-8f7e-4d6c-9b5a-493827160544"));
inline const QDateTime kWhen(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);

struct W {
    const char* text;
    double start;
    double end;
};

// The id doubles as the file name: "a" gives clip "a" in "a.mov". probeClip() and cleanupClip()
// name files the same way, so records made with one id describe the same clip in each stage.
inline C1Transcript::Clip transcriptClip(const char* id, std::vector<W> words, std::optional<QString> language = {})
{
    C1Transcript::Clip c;
    c.clipID = QString::fromUtf8(id);
    c.filename = QString::fromUtf8(id) + QStringLiteral(".mov");
    for (const W& w : words) c.words.push_back(TimedWord{QString::fromUtf8(w.text), w.start, w.end});
    c.language = std::move(language);
    return c;
}

// `count` kept words of 0.3 s, 0.1 s apart, none ending a sentence.
inline C1Transcript::Clip manyWords(const char* id, int count, std::optional<QString> language = {})
{
    C1Transcript::Clip c = transcriptClip(id, {}, std::move(language));
    // A word starts every 0.4 s: a count of 3 gives 0 to 0.3, 0.4 to 0.7 and 0.8 to 1.1 s.
    for (int i = 0; i < count; ++i) c.words.push_back(TimedWord{QStringLiteral("word"), i * 0.4, i * 0.4 + 0.3});
    return c;
}

inline C0Probe::Clip probeClip(const char* id, std::optional<double> durationS,
                               ProjectFileRole role = ProjectFileRole::aRoll)
{
    C0Probe::Clip c;
    c.clipID = QString::fromUtf8(id);
    c.filename = QString::fromUtf8(id) + QStringLiteral(".mov");
    c.path = QStringLiteral("/footage/") + c.filename;
    c.role = role;
    c.state = ProjectFileState::ok;
    // Without a duration the clip carries no media facts at all, though its state is still ok.
    if (durationS) {
        ClipMedia m;
        m.clipID = c.clipID;
        m.durationS = *durationS;
        c.media = m;
    }
    return c;
}

// An empty cleanup record of one clip.
inline C3Cuts::Clip cleanupClip(const char* id)
{
    C3Cuts::Clip c;
    c.clipID = QString::fromUtf8(id);
    c.filename = c.clipID + QStringLiteral(".mov");
    return c;
}

// A stretch of a cleanup record after word `afterWord`.
inline C3Cuts::Gap gap(qint64 afterWord, double startS, double endS, std::optional<CutReason> reason = {})
{
    // The fourth value is the length in milliseconds, derived from the two times: 1.0 to 1.25 s
    // gives 250.
    return C3Cuts::Gap{afterWord, startS, endS, (endS - startS) * 1000, reason};
}

// A project folder written from the stage documents given to it.
class ProjectFolder {
public:
    ProjectFolder() : m_pipeline{ProjectWorkspace{m_dir.path()}, MediaValidator{}} {}

    const ProcessPipeline& pipeline() const { return m_pipeline; }
    QString path(const char* name) const
    {
        return m_pipeline.workspace.artifactPath(QString::fromUtf8(name), kProject);
    }

    template <typename T>
    void put(const char* name, const T& document, const json::Encoder& encoder = json::documentEncoder) const
    {
        ProcessPipeline::write(document, path(name), encoder);
    }
    void putText(const char* name, const QByteArray& text) const
    {
        // This text does not go through the pipeline's write(), so the folder is made here in case
        // no stage has been put yet.
        QDir().mkpath(m_pipeline.workspace.folder(kProject));
        QFile f(path(name));
        // A failure ends putText() but not the test that called it. ASSERT_TRUE also needs the
        // enclosing function to return void.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // Pass another schema to store the same clips under a different version number; takes() and
    // seams() offer this too.
    void probe(std::vector<C0Probe::Clip> clips, qint64 schema = 2) const
    {
        C0Probe p;
        p.schemaVersion = schema;
        p.projectID = json::formatUuid(kProject);
        p.createdAt = kWhen;
        p.clips = std::move(clips);
        put("c0_probe.json", p);
    }
    void transcript(std::vector<C1Transcript::Clip> clips) const
    {
        C1Transcript t;
        t.schemaVersion = 1;
        t.projectID = json::formatUuid(kProject);
        t.createdAt = kWhen;
        t.clips = std::move(clips);
        put("c1_transcript.json", t);
    }
    void order(std::vector<QString> timeline) const
    {
        ClipOrder o;
        o.schemaVersion = 1;
        o.createdAt = kWhen;
        o.timelineOrder = std::move(timeline);
        put("c15_order.json", o);
    }
    void sync(std::vector<C05Sync::Clip> clips, std::optional<QString> external = {}) const
    {
        C05Sync d;
        d.createdAt = kWhen;
        d.externalClipID = std::move(external);
        d.clips = std::move(clips);
        put("c05_sync.json", d);
    }
    void takes(std::vector<C2Takes::Cut> cuts, qint64 schema = 2) const
    {
        C2Takes t;
        t.schemaVersion = schema;
        t.createdAt = kWhen;
        t.cuts = std::move(cuts);
        put("c2_takes.json", t);
    }
    void cleanup(std::vector<C3Cuts::Clip> clips, double seamTightnessMs = 150) const
    {
        C3Cuts c;
        c.schemaVersion = 3;
        c.createdAt = kWhen;
        // The one cleanup parameter a test can choose here; the others keep the defaults of
        // C3Cuts.
        c.params.seamTightnessMs = seamTightnessMs;
        c.clips = std::move(clips);
        put("c3_cuts.json", c);
    }
    void seams(std::vector<C3Seams::Clip> clips, qint64 schema = 2) const
    {
        C3Seams d;
        d.schemaVersion = schema;
        d.createdAt = kWhen;
        d.clips = std::move(clips);
        put("c3_seams.json", d);
    }
    // Review edits are written with their own encoder in place of put()'s default.
    void edits(const ReviewEdits& e) const { put("review_edits.json", e, ReviewEdits::encoder()); }

    std::optional<ProcessPipeline::ReviewBundle> build() const { return m_pipeline.reviewBundle(kProject); }

    // The bundle and what it printed.
    std::pair<std::optional<ProcessPipeline::ReviewBundle>, QStringList> buildCapturing() const
    {
        ::testing::internal::CaptureStderr();
        // Has to run while stderr is being captured; the lines it prints come back beside the
        // bundle, with empty ones dropped.
        auto bundle = build();
        const QString out = QString::fromStdString(::testing::internal::GetCapturedStderr());
        return {std::move(bundle), out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)};
    }

private:
    // Must stay declared before m_pipeline: members are built in this order, and the pipeline's
    // workspace takes its path from this folder. The folder is deleted along with the object.
    QTemporaryDir m_dir;
    ProcessPipeline m_pipeline;
};

} // namespace kavri::test
