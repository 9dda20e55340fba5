#pragma once

#include "review/review_opening.h"
#include "review/review_state.h"
#include "review/waveform_store.h"
#include "support/async_test.h"
#include "support/project_folder.h"
#include "support/review_session_runner.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace kavri::test {

// The folder's project opened on a review of its own, with its waveforms in,
// so that nothing arrives in the middle of what a test does next; nothing
// when it does not open.
inline std::unique_ptr<ReviewState> openFolderReview(const ProjectFolder& folder)
{
    auto state = std::make_unique<ReviewState>();
    if (!await(ReviewOpening::open(state.get(), folder.pipeline(), kProject))) return nullptr;
    if (state->waveforms() && state->waveforms()->isLoading()) {
        QSignalSpy loaded(state->waveforms(), &WaveformStore::loadFinished);
        loaded.wait(60000);
    }
    return state;
}

// Saves the live review, opens the folder on a review of its own and tells
// how the two differ; opening must not say that it could not use something.
inline std::optional<std::string> reopenedDiffers(ReviewState& live, const ProjectFolder& folder)
{
    live.savedEdits().flushEdits();
    ::testing::internal::CaptureStderr();
    const auto reopened = openFolderReview(folder);
    const std::string said = ::testing::internal::GetCapturedStderr();
    if (!reopened) return "the review did not reopen";
    if (!said.empty()) return "reopening said: " + said;
    if (auto d = difference(observe(*reopened), observe(live))) return "the reopened review differs: " + *d;
    return std::nullopt;
}

} // namespace kavri::test
