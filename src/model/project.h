#pragma once

#include "model/cut_reason.h"
#include "model/job_pause.h"
#include "model/json_coding.h"
#include "model/media_facts.h"
#include "model/project_file_kind.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavri {

// Where a project stands.
enum class ProjectStatus { draft, processing, paused, ready };

template <>
struct EnumTraits<ProjectStatus> {
    static constexpr std::array table{
        std::pair{ProjectStatus::draft, std::string_view("draft")},
        std::pair{ProjectStatus::processing, std::string_view("processing")},
        std::pair{ProjectStatus::paused, std::string_view("paused")},
        std::pair{ProjectStatus::ready, std::string_view("ready")},
    };
};

// One footage file of a project.
struct ProjectFile {
    QUuid id;
    QUrl url;
    ProjectFileRole role = ProjectFileRole::aRoll;
    ProjectFileState state = ProjectFileState::pending;
    std::optional<QString> note;
    std::optional<ClipMedia> media;
    std::optional<bool> isConfirmed; // for a warning: true keeps the file, absent is undecided

    bool operator==(const ProjectFile&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("id", &ProjectFile::id),
                          required("url", &ProjectFile::url),
                          required("role", &ProjectFile::role),
                          required("state", &ProjectFile::state),
                          optional("note", &ProjectFile::note),
                          optional("media", &ProjectFile::media),
                          optional("isConfirmed", &ProjectFile::isConfirmed)};
    }

    // A warning the user has not yet accepted.
    bool needsConfirmation() const;
    // "4:05 · 1920×1080 · no audio"; absent without media facts or for a failed file.
    std::optional<QString> facts() const;
    // "m:ss" below an hour, "h:mm:ss" from there on; "--:--" when not finite.
    static QString duration(double seconds);
};

// The user's unit of work: named footage with a style choice, a cut policy
// and a processing state. Stored in the state file with property names.
struct Project {
    QUuid id;
    QString name;
    QString description;
    QDateTime createdAt;
    ProjectStatus status = ProjectStatus::draft;
    qint64 thumbnailSeed = 0;
    bool usedGenericSettings = false;
    std::optional<QUuid> profileID;
    std::optional<CutPolicy> cutPolicy;
    std::vector<ProjectFile> files;
    std::optional<double> progressFraction;
    std::optional<JobPause> pause;
    std::optional<QString> failureNote;

    bool operator==(const Project&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("id", &Project::id),
                          required("name", &Project::name),
                          required("description", &Project::description),
                          required("createdAt", &Project::createdAt),
                          required("status", &Project::status),
                          required("thumbnailSeed", &Project::thumbnailSeed),
                          required("usedGenericSettings", &Project::usedGenericSettings),
                          optional("profileID", &Project::profileID),
                          optional("cutPolicy", &Project::cutPolicy),
                          required("files", &Project::files),
                          optional("progressFraction", &Project::progressFraction),
                          optional("pause", &Project::pause),
                          optional("failureNote", &Project::failureNote)};
    }

    // The files with the given role, in the order added.
    std::vector<ProjectFile> filesIn(ProjectFileRole role) const;
    // Every file checked and accepted, and at least one A-roll file.
    bool canStartProcessing() const;
    // 25 MB per minute of probed footage.
    double estimatedWorkingSpaceMB() const;
    // A-roll clips at more than one frame rate (compared at 1/100 fps).
    bool mixedFrameRates() const;
    // Free space on the volume of the application data folder, in decimal
    // megabytes; absent when it cannot be told.
    static std::optional<double> freeSpaceMB();
};

} // namespace kavri
