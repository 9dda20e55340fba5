#pragma once

#include "model/cut_reason.h"
#include "model/transcript.h"
#include "review/review_edits.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <exception>

#include <functional>
#include <optional>
#include <vector>

class QTimer;

namespace kavri {

// The user's edits of the open review, saved as their difference from the
// machine cut: a save waits for the end of a burst of edits, and pending
// edits are written before the review goes away or the application quits.
//
// Main thread only. The document the difference is taken of belongs to the
// review; it is read at every save through the source handed in.
class SavedEdits : public QObject {
    Q_OBJECT

public:
    // Milliseconds a save waits for the end of a burst of edits.
    static constexpr int editsWriteDelayMs = 400;

    // What the edits are the difference of, as the review holds it now.
    struct Document {
        const Transcript& transcript;
        const QHash<QUuid, CutReason>& baselineReasons;
        const std::vector<ReviewEdits::BoundaryOverride>& boundaryOverrides;
        std::vector<QString> clipOrder;
        const std::vector<QString>& plannerClipOrder;
        const QHash<QUuid, WordlessCut>& wordlessTokens;
    };
    using DocumentSource = std::function<Document()>;

    explicit SavedEdits(DocumentSource document, QObject* parent = nullptr);
    // Writes pending edits. An owner whose document dies before this object
    // flushes in its own destructor.
    ~SavedEdits() override;

    const ReviewEditsStore& editsStore() const noexcept { return m_editsStore; }
    const std::optional<QString>& editsJobID() const noexcept { return m_editsJobID; }
    // The stored edits that are kept without being applied.
    const ReviewEdits& unappliedEdits() const noexcept { return m_unappliedEdits; }
    bool hasPendingEditsWrite() const;

    ReviewEdits currentEdits() const;
    void scheduleEditsWrite();
    void flushEdits();

    // A review is being loaded: drops a pending save and writes to `store`
    // from now on.
    void beginLoading(const ReviewEditsStore& store, const std::optional<QString>& jobID);
    // The review is loaded. `unapplied`: what could not be put back of the
    // stored edits; `storedOrder`: the clip order the stored edits named.
    // While the clip order stays as loading left it, a stored order is
    // saved again: as stored when it names clips this build lacks. So is
    // each of the `unfingerprinted` edits while the user leaves it alone.
    void finishLoading(ReviewEdits unapplied, const std::optional<std::vector<QString>>& storedOrder,
                       ReviewEdits::Unfingerprinted unfingerprinted = {});
    // A new review without stored edits.
    void clear();
    // The project is gone: drops a pending save and writes nothing from now
    // on, so its folder is not made again.
    void stopSaving();

Q_SIGNALS:
    // A save did not reach the disk; the edits stay in the review.
    void editsWriteFailed(const std::exception_ptr& error);
    // A save reached the disk.
    void editsWritten();

private:
    void writeEdits();

    DocumentSource m_document;
    ReviewEditsStore m_editsStore;
    std::optional<QString> m_editsJobID;
    ReviewEdits m_unappliedEdits;
    ReviewEdits::Unfingerprinted m_unfingerprinted;
    std::vector<QString> m_loadedClipOrder;
    bool m_storedOrderInForce = false; // the stored edits named a clip order
    QTimer* m_editsWrite = nullptr;    // child; the pending delayed save while active
};

} // namespace kavri
