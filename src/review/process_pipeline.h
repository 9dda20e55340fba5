#pragma once

#include "media/audio_sync.h"
#include "model/atomic_write.h"
#include "model/cancellation.h"
#include "model/enum_text.h"
#include "model/error.h"
#include "model/json_coding.h"
#include "model/plan_document.h"
#include "model/probe_document.h"
#include "model/project.h"
#include "model/sync_document.h"
#include "model/transcript.h"
#include "review/media_validator.h"
#include "review/project_workspace.h"
#include "review/review_edits.h"
#include "review/review_media.h"
#include "review/wordless_cuts.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavri {

// Which cloud job produced the stage documents of a project folder
// ("artifacts_job.json").
struct ArtifactsJob {
    qint64 schema = 1;
    QString jobID;
    QDateTime completedAt;

    bool operator==(const ArtifactsJob&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("schema", &ArtifactsJob::schema), required("jobId", &ArtifactsJob::jobID),
                          required("completedAt", &ArtifactsJob::completedAt)};
    }
};

// The local side of processing a project: the stages c0 (check every clip)
// and c05 (sync with the external recording, shooting order), the review
// built from a processed folder, the job stamp and the loading of stored
// edits. A plain value; copies share nothing. The stages take what they need
// from it before their first wait, so it may go away while they run.
struct ProcessPipeline {
    enum class Stage { c0, c05, c1, order, outline, labels, c2, c3, c4, c5 };

    // One progress report of a processing run.
    struct Progress {
        Stage stage = Stage::c0;
        double fraction = 0; // of the whole run, 0 to 1
        QString message;

        bool operator==(const Progress&) const = default;
    };

    struct C0Result {
        C0Probe document;               // as written
        std::vector<ProjectFile> files; // in the order given, each with its check

        bool operator==(const C0Result&) const = default;
    };

    // What opening a review builds from a project folder.
    struct ReviewBundle {
        Transcript transcript;
        ReviewMedia media;
        std::optional<QString> language;         // the language with the most words
        ReviewEdits edits;                       // as loaded; boundaryOverrides only those applied
        QHash<QUuid, WordBounds> pristineBounds; // words moved by an override: their bounds before
        std::vector<PlanSections::Resolved> sections;
        QList<WordlessCuts::Insertion> wordlessTokens; // in build order
        QStringList editNotes;                         // stored edits that no longer fit
        // The stored overrides and cuts between words that could not be put
        // back; saved again with the edits, so what could not be read back
        // is never lost by the next save.
        ReviewEdits unapplied;
        // Set when "review_edits.json" exists but cannot be used: the suffix
        // to set it aside under before the review may write the file.
        std::optional<QString> unusableEditsSuffix;

        bool operator==(const ReviewBundle&) const = default;
    };

    ProjectWorkspace workspace;
    MediaValidator validator;

    // The stage of a text, exactly as spelled ("c05"); none for any other.
    static std::optional<Stage> stage(QStringView text);

    // ---- stage c0 ----

    // Checks every file (at most one per core at a time), updates the files
    // in their given order and writes "c0_probe.json" into the folder the
    // project had when the run started. Fails only when the document cannot
    // be written, or with Cancelled; a cancelled run writes nothing.
    QCoro::Task<C0Result> runC0(QUuid projectID, std::vector<ProjectFile> files, CancellationToken cancel = {}) const;

    // The probe document as c0 writes it from checked files.
    static C0Probe probeDocument(const QUuid& projectID, const std::vector<ProjectFile>& files,
                                 const QDateTime& createdAt);

    // Writes the project's "c0_probe.json", creating its folder.
    void write(const C0Probe& document, const QUuid& projectID) const;

    // Creates the folder that holds `path`, encodes `value` and writes the
    // bytes atomically, replacing an earlier file. Throws ProjectWorkspace::
    // FolderError, json::EncodeError or FileWriteError.
    template <typename T>
    static void write(const T& value, const QString& path, const json::Encoder& encoder)
    {
        makeParentFolder(path);
        writeAtomically(path, encoder.encode(value));
    }

    // ---- stage c05 ----

    // Finds the camera clips in the external recording and fixes the order
    // of shooting; writes "c05_sync.json" into the folder the project had
    // when the run started. Temporary sound copies live in a private folder
    // of this run, removed at its end. Fails only when the document cannot
    // be written, or with Cancelled; a cancelled run writes nothing.
    QCoro::Task<C05Sync> runC05(QUuid projectID, C0Probe probe, CancellationToken cancel = {}) const;

    // The entry of one camera clip before ordering: synced when its match is
    // at least 2.0 confident, else with `failureNote` or the no-match note.
    static C05Sync::Clip syncEntry(const C0Probe::Clip& clip, const std::optional<AudioSync::Match>& match,
                                   const std::optional<QString>& failureNote);

    // The entries in shooting order with their index set; unsynced entries
    // get their sync source from the clip's creation date (probed here, one
    // clip at a time) or else its file name.
    static QCoro::Task<std::vector<C05Sync::Clip>> assignShootingOrder(std::vector<C05Sync::Clip> entries,
                                                                       std::vector<C0Probe::Clip> clips,
                                                                       CancellationToken cancel = {});

    // The ordering step of assignShootingOrder with the creation dates known.
    static std::vector<C05Sync::Clip> shootingOrdered(std::vector<C05Sync::Clip> entries,
                                                      const QHash<QString, QDateTime>& creationDates);

    // Whether the entry `a` is shot before `b`: synced by offset first, then
    // by creation date when both have one, else by file name. Not a strict
    // weak ordering when dates are known for some clips only.
    static bool shotBefore(const C05Sync::Clip& a, const C05Sync::Clip& b,
                           const QHash<QString, QDateTime>& creationDates);

    // File names in the order a file browser shows them: digit runs by
    // value, letter case ignored. Negative, zero or positive.
    static int compareFileNames(const QString& a, const QString& b);

    // ---- review ----

    // Builds the review of a processed project from its folder; nothing when
    // the folder holds no usable review. Synchronous and blocking. Writes its
    // notes to standard error.
    std::optional<ReviewBundle> reviewBundle(const QUuid& projectID) const;

    // The same on the CPU pool, for callers on the main thread. Throws
    // Cancelled when the token fired before the build started or while it
    // ran (its result is then dropped).
    QCoro::Task<std::optional<ReviewBundle>> reviewBundleAsync(QUuid projectID, CancellationToken cancel = {}) const;

    // ---- job stamp and stored edits ----

    // Records the job that produced the folder's documents. Reports nothing.
    void stampArtifactsJob(const QString& jobID, const QUuid& projectID) const;

    // The stored edits, unless missing, unreadable, of another schema, or
    // written against another job than the stamp names (then one line on
    // standard error). With `setAsideSuffix`, a file that exists but is not
    // returned is given the suffix to set it aside under (set_aside.h).
    std::optional<ReviewEdits> loadReviewEdits(const QUuid& projectID,
                                               std::optional<QString>* setAsideSuffix = nullptr) const;

private:
    static void makeParentFolder(const QString& path);
};

template <>
struct EnumTraits<ProcessPipeline::Stage> {
    static constexpr std::array table{
        std::pair{ProcessPipeline::Stage::c0, std::string_view("c0")},
        std::pair{ProcessPipeline::Stage::c05, std::string_view("c05")},
        std::pair{ProcessPipeline::Stage::c1, std::string_view("c1")},
        std::pair{ProcessPipeline::Stage::order, std::string_view("order")},
        std::pair{ProcessPipeline::Stage::outline, std::string_view("outline")},
        std::pair{ProcessPipeline::Stage::labels, std::string_view("labels")},
        std::pair{ProcessPipeline::Stage::c2, std::string_view("c2")},
        std::pair{ProcessPipeline::Stage::c3, std::string_view("c3")},
        std::pair{ProcessPipeline::Stage::c4, std::string_view("c4")},
        std::pair{ProcessPipeline::Stage::c5, std::string_view("c5")},
    };
};

inline size_t qHash(ProcessPipeline::Stage s, size_t seed = 0) noexcept { return ::qHash(enumText(s), seed); }

} // namespace kavri
