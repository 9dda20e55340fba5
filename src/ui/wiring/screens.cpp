/*
 * Wires the concrete panes and screens into the shell as factory callbacks, so the widgets are
 * built when a callback runs and not at installation. installScreens() fills the factories and
 * passes reviewPanes() to the review screen; those panes in turn hand slot callbacks to the
 * transcript pane and the timeline strip for their bars, header and field. The slot callbacks hold
 * the review and the player by reference, so both must outlive any widget that may still call
 * them.
 */
#include "ui/wiring/screens.h"

#include "app/app_state.h"
#include "review/review_state.h"
#include "review/review_view_state.h"
#include "ui/account/account_screens.h"
#include "ui/account/rating_sheet.h"
#include "ui/library/install_projects.h"
#include "ui/library/processing_bar.h"
#include "ui/review/bars/cut_adjust_bar.h"
#include "ui/review/bars/cut_legend.h"
#include "ui/review/bars/find_bar.h"
#include "ui/review/bars/go_to_field.h"
#include "ui/review/bars/legend_bar.h"
#include "ui/review/bars/pane_header.h"
#include "ui/review/screen/review_screen.h"
#include "ui/styles/install_your_style.h"
#include "ui/timeline/timeline_strip.h"
#include "ui/transcript/transcript_pane.h"

#include <QPointer>

#include <memory>

namespace kavri {

namespace {

// The view state is needed to construct the pane, so it is made first without a parent and given
// to the pane afterwards, which then deletes it.
QWidget* transcriptPane(ReviewState& review, PlayerController& player, QWidget* parent)
{
    // What the transcript shows of the review's requests lives with the pane.
    auto* view = new ReviewViewState(review);
    transcript::TranscriptPaneSlots slots;
    slots.header = [](QWidget* trailing, QWidget* parent) -> QWidget* {
        return new PaneHeader(QStringLiteral("Transcript"), std::nullopt, trailing, parent);
    };
    slots.setHeaderTitle = [](QWidget* header, const QString& title) {
        if (auto* h = qobject_cast<PaneHeader*>(header)) h->setTitle(title);
    };
    slots.findBar = [&review](QWidget* parent) -> QWidget* { return new FindBar(review, parent); };
    slots.cutLegend = [&review](QWidget* parent) -> QWidget* { return new CutLegend(review, parent); };
    auto* pane = new transcript::TranscriptPane(review, *view, &player, std::move(slots), parent);
    view->setParent(pane);
    return pane;
}

QWidget* timelineStrip(ReviewState& review, PlayerController& player, QWidget* parent)
{
    // The strip makes its go-to field while it is being built; the field
    // follows the strip's playhead once both exist.
    auto field = std::make_shared<QPointer<GoToField>>();
    // The callback and this function share one holder, so the field made inside the strip's
    // constructor can be read here afterwards. The QPointer in it turns null if the field is
    // destroyed.
    TimelineStrip::Slots slots;
    slots.adjustBar = [&review, &player](QWidget* parent) -> QWidget* {
        return new CutAdjustBar(review, player, parent);
    };
    slots.goToField = [&review, field](QWidget* parent) -> QWidget* {
        auto* made = new GoToField(review, 0, parent);
        *field = made;
        return made;
    };
    auto* strip = new TimelineStrip(review, player, std::move(slots), nullptr, parent);
    // If the strip made no field, there is nothing to connect.
    if (*field) QObject::connect(strip, &TimelineStrip::playheadChanged, field->data(), &GoToField::setPlayhead);
    return strip;
}

} // namespace

ReviewPanes reviewPanes()
{
    // Starting from the placeholders leaves a working entry wherever none is replaced below.
    ReviewPanes p = ReviewPanes::placeholders();
    p.transcript = transcriptPane;
    p.timeline = timelineStrip;
    p.legendBar = [](ReviewState& review, QWidget* trailing, QWidget* parent) -> QWidget* {
        return new LegendBar(review, trailing, parent);
    };
    p.paneHeader = [](const QString& title, QWidget* parent) -> QWidget* {
        return new PaneHeader(title, std::nullopt, nullptr, parent);
    };
    p.setPaneDetail = [](QWidget* header, const std::optional<QString>& detail) {
        if (auto* h = qobject_cast<PaneHeader*>(header)) h->setDetail(detail);
    };
    // The placeholder sheet is copied before its entry is overwritten, since the new callback
    // falls back to it and p itself is gone by then.
    const auto standIn = p.ratingSheet;
    p.ratingSheet = [standIn](app::AppState& state, const app::RatingPrompt& prompt, QWidget* parent) -> QDialog* {
        // Without an account model nothing could send the rating.
        if (!state.auth()) return standIn(state, prompt, parent);
        return new account::RatingSheet(prompt, *state.auth(), parent);
    };
    return p;
}

void installScreens(shell::ScreenFactories& factories)
{
    account::installAccountScreens(factories);
    library::installProjects(factories);
    styles::YourStyleSeams seams;
    seams.processingBar = [](double fraction, bool showsPercent) -> QWidget* {
        return new library::ProcessingBar(fraction, showsPercent);
    };
    styles::installYourStyle(factories, std::move(seams));
    installReviewScreen(factories, reviewPanes());
}

} // namespace kavri
