#pragma once

#include "export/export_plan.h"
#include "export/export_resolution.h"
#include "model/cancellation.h"
#include "model/error.h"

#include <QCoro/QCoroTask>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace kavri {

// Renders the kept material of an export plan into an MP4 file (H.264 and
// AAC, index at the front) at the chosen resolution, with ffmpeg.
//
// The file is written beside the destination under a temporary name and
// moved into place only when complete: a failed or cancelled render leaves
// whatever was at the destination untouched and no partial file. A partial
// file left by a render that never ended (the application was killed) is
// removed by the next render into that folder. A render whose source files
// cannot all be read writes nothing.
struct MP4Renderer {
    MP4Renderer() = delete;

    struct Result {
        QUrl url;             // the destination, as passed in
        double durationS = 0; // the composition's kept length
        qint64 bytes = 0;     // size of the written file; 0 when unreadable
        bool usedExternalAudio = false;
        double renderSeconds = 0; // from just before encoding until the file size was read
        QSizeF renderSize;

        bool operator==(const Result&) const = default;
    };

    class Failure : public Error {
    public:
        enum class Kind { failed, nothingToRender, encoderMissing, sourceMissing, cannotWrite };

        // Any other encoder error; `detail` is what the tools said, for
        // diagnostics only; the user sees the same sentence whatever it is.
        static Failure failed(QString detail);
        static Failure nothingToRender();
        // ffmpeg was found nowhere, so no encoder can be started.
        static Failure encoderMissing();
        // Files the cut plays were moved, deleted or cannot be read; the
        // sentence names the first one and where it belongs.
        static Failure sourceMissing(QStringList paths);
        // The destination's folder is full or cannot be written to
        // (`errorNumber`); the sentence names the folder.
        static Failure cannotWrite(const QString& folder, int errorNumber, QString detail);

        Kind kind() const noexcept { return m_kind; }
        // sourceMissing: the files, first the one the sentence names.
        const QStringList& paths() const noexcept { return m_paths; }

    private:
        Failure(Kind kind, QString sentence, QString detail, QStringList paths = {});
        Kind m_kind;
        QStringList m_paths;
    };

    // The sentence a cancelled render carries.
    static QString cancelledMessage();

    // The cancel of a render: a kavri::Cancelled that says so in its own words.
    class RenderCancelled : public Cancelled {
    public:
        RenderCancelled() : Cancelled(cancelledMessage()) {}
    };

    // Called with fractions from 0 to 1 on the thread that awaits render();
    // a successful render ends with exactly one 1.0, after the file is in
    // place. A failed or cancelled one never reports 1.0.
    using Progress = std::function<void(double)>;

    // Throws Failure, or RenderCancelled when the token
    // stops the render, at any point (the tools are killed).
    static QCoro::Task<Result> render(ExportPlan plan, QUrl to, ExportResolution resolution, Progress progress = {},
                                      CancellationToken cancellation = {});
};

} // namespace kavri
