/*
 * Puts a TranscriptPane on screen over a review made from fixture clips and drives it with mouse
 * input aimed at words. A test names a word by clip and index; the fixture looks up its rectangle
 * in the list and sends the input to the list's viewport at the centre. The selection and review
 * state behind the pane can then be read through the accessors.
 */
#pragma once

#include "review/review_state.h"
#include "review/review_view_state.h"
#include "support/review_fixtures.h"
#include "support/ui/real_input.h"
#include "ui/transcript/transcript_pane.h"
#include "ui/transcript/transcript_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace kavri::test {

using transcript::TranscriptPane;
using transcript::TranscriptView;

// A: "Hello there. This is* a test." then a pause and "Another sentence here."
// in a second paragraph starting at clip index 7.
inline FixtureClip paneClip()
{
    // The star marks a word that is cut from the start, here "is" at index 3. "[pause]" counts as
    // a word of its own, at index 6, which is why the second paragraph starts at 7.
    FixtureClip clip = spokenClip(s("A"), s("Hello there. This is* a test. [pause] Another sentence here."));
    clip.paragraphStarts = {0, 7};
    return clip;
}

// The order of the members matters: the view state is built from the review's state, and the pane
// from both. Destruction runs in reverse, so the pane goes before what it refers to.
struct PaneFixture {
    LoadedReview review;
    ReviewViewState viewState{*review.state};
    std::unique_ptr<TranscriptPane> pane;

    explicit PaneFixture(std::vector<FixtureClip> clips = {paneClip()}, QSize size = QSize(640, 420))
        : review(ReviewFixture::make(clips))
    {
        pane = std::make_unique<TranscriptPane>(*review.state, viewState, nullptr);
        pane->resize(size);
        ui::showActive(pane.get());
    }

    ReviewState& state() { return *review.state; }
    ReviewSelection& selection() { return review.state->selection(); }
    TranscriptView* list() { return pane->view(); }
    QPoint at(const char* clip, qint64 index)
    {
        // A word that is not laid out has no rectangle. That records a failure but does not stop
        // the test, which goes on with the point (0, 0).
        const auto r = list()->wordRect(id(clip, index));
        EXPECT_TRUE(r.has_value()) << clip << index;
        return r ? r->center().toPoint() : QPoint();
    }
    // Clicks through the window, as a person's clicks arrive: the list takes
    // the focus, and a double click is Qt's double-click event.
    void click(const char* clip, qint64 index, Qt::KeyboardModifiers mods = {})
    {
        ui::click(list()->viewport(), at(clip, index), mods);
    }
    void doubleClick(const char* clip, qint64 index, Qt::KeyboardModifiers mods = {})
    {
        ui::doubleClick(list()->viewport(), at(clip, index), mods);
    }
    void tripleClick(const char* clip, qint64 index) { ui::tripleClick(list()->viewport(), at(clip, index)); }
    void drag(QPoint from, QPoint to) { ui::drag(list()->viewport(), from, to); }
};

// Always a retake on clip A. Its times follow a grid of 0.6 s per word, so words 0 to 1 give 0.5 s
// to 1.5 s.
inline C4Suggestions::Suggestion paneSuggestion(const char* sid, qint64 from, qint64 to)
{
    C4Suggestions::Suggestion out;
    out.id = s(sid);
    out.kind = C4Suggestions::Kind::retake;
    out.clipID = s("A");
    out.wordStart = from;
    out.wordEnd = to;
    out.startS = 0.5 + 0.6 * double(from);
    out.endS = 0.9 + 0.6 * double(to);
    out.reason = s("Said twice; the second take is cleaner.");
    out.source = s("test");
    return out;
}

} // namespace kavri::test
