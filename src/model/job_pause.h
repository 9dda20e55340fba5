#pragma once

#include "model/error.h"
#include "model/json_coding.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kavri {

// Why a cloud job stopped part-way and waits to be resumed. Read leniently:
// a missing or null member takes its default; only a wrong type or an
// unreadable date fails.
struct JobPause {
    qint64 schemaVersion = 1; // 2 and above carry a message meant for the user
    QString stage = QStringLiteral("unknown");
    QString provider = QStringLiteral("unknown");
    QString model = QStringLiteral("unknown");
    qint64 failedRequests = 0;
    QString message;
    std::optional<QString> detail;
    QDateTime pausedAt = QDateTime::currentDateTimeUtc();
    std::optional<QString> jobName;

    bool operator==(const JobPause&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{defaulted("schemaVersion", &JobPause::schemaVersion, qint64(1)),
                          defaulted("stage", &JobPause::stage, QStringLiteral("unknown")),
                          defaulted("provider", &JobPause::provider, QStringLiteral("unknown")),
                          defaulted("model", &JobPause::model, QStringLiteral("unknown")),
                          defaulted("failedRequests", &JobPause::failedRequests, qint64(0)),
                          defaulted("message", &JobPause::message, QString()), optional("detail", &JobPause::detail),
                          // The fallback is fixed once; afterDecode turns it into the reading time.
                          defaulted("pausedAt", &JobPause::pausedAt, QDateTime()),
                          optional("jobName", &JobPause::jobName)};
    }
    void afterDecode();

    // "pause.json": the document encoder's settings, snake_case keys.
    static constexpr json::Encoder encoder = json::documentEncoder;

    // The pause notice; never empty.
    QString userMessage() const;
    // The sentence for the failed run: the notice and how resuming works.
    std::optional<QString> errorDescription() const;
    // The diagnostic text for the failure log.
    QString summary() const;
};

// Ends a paused run; carries the record and its description for the user.
class JobPausedError : public Error {
public:
    explicit JobPausedError(JobPause pause);
    const JobPause& pause() const noexcept { return m_pause; }

private:
    JobPause m_pause;
};

} // namespace kavri
