#pragma once

#include "model/cut_reason.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>
#include <vector>

// The stage documents the local service hands out. It does not transcribe:
// every run of speech (a clip's time minus its measured silences) becomes
// one placeholder word, unless the sample manifest knows the clip's words.
namespace kavri::local {

struct Span {
    double start = 0;
    double end = 0;
};

struct ClipInput {
    QString clipID;
    QString filename;
    double durationS = 0;
    std::vector<Span> silences;        // from the measurements document
    std::optional<QJsonObject> sample; // the sample manifest's entry
};

// Silence runs shorter than this are left in.
inline constexpr double kSilenceCutS = 0.7;

// The time of a clip that is not silence, in order.
std::vector<Span> speechRuns(double durationS, const std::vector<Span>& silences);

// The clip ids of a "process" job in timeline order: the usable A-roll clips
// of the measurements document in its order, those without sound to
// transcribe included (the user kept them), then any submitted clip the
// measurements lack.
std::vector<QString> timelineOrder(const std::vector<ClipInput>& clips, const QJsonArray& measured);

// Every artifact of a "process" job, keyed by artifact name; `timeline` is
// the order of every clip, submitted or not.
std::map<QString, QByteArray> processArtifacts(const QString& projectID, const std::vector<ClipInput>& clips,
                                               const std::vector<QString>& timeline, const CutPolicy& policy,
                                               const QDateTime& createdAt);

// The "analysis" artifact of an "ingest" job of one video.
QByteArray analysisArtifact(const ClipInput& clip, const QJsonObject& measuredClip,
                            const std::optional<QDateTime>& publishedAt, const QDateTime& ingestedAt);

} // namespace kavri::local
