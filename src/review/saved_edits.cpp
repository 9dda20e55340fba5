#include "review/saved_edits.h"

#include "model/logging.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace kavri {

SavedEdits::SavedEdits(DocumentSource document, QObject* parent)
    : QObject(parent), m_document(std::move(document)), m_editsWrite(new QTimer(this))
{
    m_editsWrite->setObjectName(QStringLiteral("editsWrite"));
    m_editsWrite->setSingleShot(true);
    m_editsWrite->setInterval(editsWriteDelayMs);
    connect(m_editsWrite, &QTimer::timeout, this, &SavedEdits::writeEdits);
    // Quitting within the save delay would otherwise lose the last edits.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (hasPendingEditsWrite()) flushEdits();
        });
}

SavedEdits::~SavedEdits()
{
    if (hasPendingEditsWrite()) flushEdits();
}

ReviewEdits SavedEdits::currentEdits() const
{
    const Document doc = m_document();
    // A stored order stays while the user leaves the order as loading put
    // it, even where the planner's order of changed documents now equals
    // it: the documents may change back.
    std::optional<std::vector<QString>> storedOrder;
    if (m_storedOrderInForce && doc.clipOrder == m_loadedClipOrder)
        storedOrder = m_unappliedEdits.clipOrder ? m_unappliedEdits.clipOrder : doc.clipOrder;
    else if (doc.clipOrder != doc.plannerClipOrder)
        storedOrder = doc.clipOrder;

    std::optional<std::vector<WordlessCut>> cuts;
    if (!doc.wordlessTokens.isEmpty()) {
        std::vector<WordlessCut> list(doc.wordlessTokens.cbegin(), doc.wordlessTokens.cend());
        std::stable_sort(list.begin(), list.end(), [](const WordlessCut& a, const WordlessCut& b) {
            if (a.clip != b.clip) return a.clip < b.clip;
            return a.startS < b.startS;
        });
        cuts = std::move(list);
    }
    ReviewEdits edits =
        ReviewEdits::diff(doc.transcript, doc.baselineReasons, doc.boundaryOverrides, storedOrder, cuts, m_editsJobID);
    // What each edit was made on, so that documents changed under the file
    // do not have it put on other words.
    edits.fingerprint(doc.transcript, doc.baselineReasons, m_unfingerprinted);
    edits.keep(m_unappliedEdits);
    return edits;
}

bool SavedEdits::hasPendingEditsWrite() const { return m_editsWrite->isActive(); }

void SavedEdits::scheduleEditsWrite() { m_editsWrite->start(); }

void SavedEdits::flushEdits()
{
    m_editsWrite->stop();
    writeEdits();
}

void SavedEdits::writeEdits()
{
    try {
        m_editsStore.save(currentEdits());
    } catch (const Error& e) {
        qCWarning(lcReview) << "could not save the review edits:" << e.detail();
        Q_EMIT editsWriteFailed(std::current_exception());
        return;
    }
    // Nothing to write to (the project is gone) is no save.
    if (m_editsStore.url) Q_EMIT editsWritten();
}

void SavedEdits::stopSaving()
{
    m_editsWrite->stop();
    m_editsStore = {};
}

void SavedEdits::beginLoading(const ReviewEditsStore& store, const std::optional<QString>& jobID)
{
    m_editsWrite->stop();
    m_editsStore = store;
    m_editsJobID = jobID;
}

void SavedEdits::finishLoading(ReviewEdits unapplied, const std::optional<std::vector<QString>>& storedOrder,
                               ReviewEdits::Unfingerprinted unfingerprinted)
{
    m_unfingerprinted = std::move(unfingerprinted);
    m_loadedClipOrder = m_document().clipOrder;
    m_storedOrderInForce = storedOrder && !storedOrder->empty();
    // An order naming clips this build lacks cannot be shown as stored.
    unapplied.clipOrder.reset();
    if (storedOrder && std::any_of(storedOrder->begin(), storedOrder->end(), [&](const QString& id) {
            return std::find(m_loadedClipOrder.begin(), m_loadedClipOrder.end(), id) == m_loadedClipOrder.end();
        }))
        unapplied.clipOrder = storedOrder;
    m_unappliedEdits = std::move(unapplied);
}

void SavedEdits::clear()
{
    m_unappliedEdits = ReviewEdits{};
    m_unfingerprinted = ReviewEdits::Unfingerprinted{};
    m_loadedClipOrder.clear();
    m_storedOrderInForce = false;
}

} // namespace kavri
