#pragma once

#include "export/export_plan.h"
#include "export/fcpxml_validation.h"
#include "model/atomic_write.h"
#include "model/cancellation.h"
#include "model/error.h"

#include <QCoro/QCoroTask>
#include <QUrl>

namespace kavri {

// The FCPXML export of a reviewed cut: write the document for a plan, read
// back exactly what was written and check it. The pipeline's export step;
// it lives here because the plan and the writer sit above the review
// library.
struct FCPXMLWriteStep {
    FCPXMLWriteStep() = delete;

    struct ExportResult {
        QUrl url;                        // the target given
        FCPXMLValidation::Report report; // the checks of the written file
        ExportPlan plan;                 // the plan given, unchanged

        bool operator==(const ExportResult&) const = default;
    };

    // The folder that should hold the target could not be made.
    class FolderError : public Error {
    public:
        explicit FolderError(const QString& detail)
            : Error(QStringLiteral("Kavri couldn\u2019t create the folder for the export."), detail)
        {}
        // Making `folder` failed with `errorNumber`: a full disk or a
        // folder that cannot be written to is named in the sentence.
        FolderError(const QString& folder, int errorNumber, const QString& detail);
    };

    // Creates the target's folder, writes the document atomically (replacing
    // an earlier file), reads it back and validates it. A document that
    // fails checks is still written; the report says so. Throws FolderError
    // or FileWriteError, and then returns nothing. Synchronous
    // and blocking (the DTD check runs xmllint): call it off the main thread.
    static ExportResult write(const ExportPlan& plan, const QUrl& target);

    // The same on the file pool, for callers on the main thread. Throws as
    // write() does, or Cancelled when the token fired before it started.
    static QCoro::Task<ExportResult> writeAsync(ExportPlan plan, QUrl target, CancellationToken cancel = {});
};

} // namespace kavri
