/*
 * Fills a ReviewState for one project from a review bundle built in a coroutine and from JSON
 * files in the project's workspace. The pending edits are flushed first, and everything after the
 * last await runs without another suspension. A missing bundle is not a failure: the state then
 * gets an empty transcript, no sections and no edits, and the result is still true.
 */
#include "review/review_opening.h"

#include "model/suggestions_document.h"
#include "review/process_pipeline_internal.h"
#include "review/review_state.h"
#include "review/set_aside.h"
#include "review/waveform_store.h"

#include <algorithm>

namespace kavri::ReviewOpening {

using pipeline_detail::readDocument;

QCoro::Task<bool> open(QPointer<ReviewState> state, ProcessPipeline pipeline, QUuid projectID, CancellationToken cancel)
{
    if (!state) co_return false;
    state->savedEdits().flushEdits();

    std::optional<ProcessPipeline::ReviewBundle> bundle;
    try {
        auto building = pipeline.reviewBundleAsync(projectID, cancel);
        bundle = co_await std::move(building);
    } catch (const Cancelled&) {
        co_return false;
    }
    // The coroutine was suspended during the build, so the state may have been destroyed since the
    // first check.
    if (!state) co_return false;

    const auto file = [&](const char* name) {
        return pipeline.workspace.artifactPath(QString::fromLatin1(name), projectID);
    };

    state->events().setEventLog(EventLog{QUrl::fromLocalFile(file("events.jsonl"))});

    const auto suggestions = readDocument<C4Suggestions>(file("c4_suggestions.json"), C4Suggestions::decoder);
    state->suggestions().loadSuggestions(suggestions ? suggestions->suggestions
                                                     : std::vector<C4Suggestions::Suggestion>{},
                                         SuggestionStore{QUrl::fromLocalFile(file("suggestion_decisions.json"))});

    if (bundle)
        state->replace(bundle->transcript, bundle->media, bundle->language);
    else
        state->replace(Transcript::empty(), ReviewMedia{}, std::nullopt);

    // The blocks are computed from the sections and the transcript together, so both have to be in
    // place before the refresh.
    state->selection().setSections(bundle ? bundle->sections : std::vector<PlanSections::Resolved>{});
    state->selection().refreshSectionBlocks();

    std::optional<QString> jobID;
    // With another schema, or without a readable file, jobID stays empty and the edits load
    // without one.
    if (const auto job = readDocument<ArtifactsJob>(file("artifacts_job.json"), ReviewEdits::decoder());
        job && job->schema == 1)
        jobID = job->jobID;
    // Without a review there is nothing to diff against: an installed store
    // would delete the user's stored edits on the next save. A stored file
    // the review could not use is moved out of the way first; when that
    // fails, the review does not write the file at all.
    const QString editsPath = file("review_edits.json");
    // The order of the tests matters: the bundle is checked before it is dereferenced, and
    // setAside runs only when there is a suffix, its result then deciding.
    const bool writable = bundle && (!bundle->unusableEditsSuffix || setAside(editsPath, *bundle->unusableEditsSuffix));
    const ReviewEditsStore store = writable ? ReviewEditsStore{QUrl::fromLocalFile(editsPath)} : ReviewEditsStore{};
    if (bundle)
        state->loadEdits(bundle->edits, bundle->pristineBounds, bundle->wordlessTokens, store, jobID,
                         bundle->unapplied);
    else
        state->loadEdits(ReviewEdits{}, {}, {}, store, jobID);

    // The media is read back from the document, so this has to follow replace().
    auto* waveforms = new WaveformStore;
    state->setWaveforms(waveforms);
    waveforms->load(state->document().media(), file("waveform.json"));
    co_return true;
}

} // namespace kavri::ReviewOpening
