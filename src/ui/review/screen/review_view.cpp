#include "ui/review/screen/review_view.h"

#include "app/app_state.h"
#include "review/kept_ranges_lookup.h"
#include "review/review_state.h"
#include "ui/kit/activity_spinner.h"
#include "ui/kit/empty_state_view.h"
#include "ui/kit/focused_button_keys.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"
#include "ui/review/player/player_controller.h"
#include "ui/review/screen/export_controls.h"
#include "ui/review/screen/preview_pane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QSplitter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace kavri {

namespace {

constexpr Qt::KeyboardModifiers kCountedModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

QWidget* loadingState(const QString& projectName, QWidget* parent)
{
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("reviewLoading"));
    auto* column = new QVBoxLayout(view);
    column->setSpacing(16);
    column->addStretch(1);
    column->addWidget(new ActivitySpinner(16, Theme::accent, view), 0, Qt::AlignHCenter);
    column->addWidget(PlainText::label(QStringLiteral("Opening ") + projectName + QStringLiteral("…"),
                                       Theme::Typography::caption(), Theme::textSecondary, view),
                      0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

} // namespace

ReviewView::ReviewView(app::AppState& state, const Project& project, ReviewPanes panes, QWidget* parent)
    : QWidget(parent), m_state(state), m_project(project), m_panes(std::move(panes))
{
    setObjectName(QStringLiteral("reviewView"));
    setAccessibleName(QStringLiteral("Review"));
    // The screen's own keys reach the root; it draws no focus ring. Not by
    // a click: a click on the timeline or the preview (which take no focus)
    // would hand the root the keys the transcript holds, and Delete would
    // no longer cut the selection the click just made.
    setFocusPolicy(Qt::TabFocus);
    m_player = std::make_unique<PlayerController>(m_panes.playerBackend());

    m_stack = new QStackedLayout(this);
    m_loading = loadingState(project.name, this);
    m_stack->addWidget(m_loading);

    auto* back =
        new KavriButton(QStringLiteral("Back to projects"), KavriButton::Kind::secondary, KavriButton::Size::regular);
    back->setObjectName(QStringLiteral("backToProjects"));
    back->setCursor(Qt::PointingHandCursor);
    // Also leaves the review: the section alone changes nothing visible while it stays open.
    connect(back, &QAbstractButton::clicked, this, [this] {
        m_state.setSelectedSection(app::AppSection::projects);
        m_state.closeReview();
    });
    m_empty =
        new EmptyStateView(QStringLiteral("text.badge.xmark"), QStringLiteral("Nothing to review yet"),
                           project.name + QStringLiteral(" has no cut on this machine. Run it, or wait for the job to ")
                               + QStringLiteral("finish, and the transcript appears here."),
                           back, this);
    m_empty->setObjectName(QStringLiteral("reviewEmpty"));
    // The kit centres the message, which drops its height for its width: ask for it.
    if (QLabel* message = qobject_cast<EmptyStateView*>(m_empty)->messageView())
        message->setMinimumHeight(message->heightForWidth(message->sizeHint().width()));
    // Centred in the whole screen; the view itself takes only what it needs.
    m_emptyPage = new QWidget(this);
    auto* centred = new QVBoxLayout(m_emptyPage);
    centred->addStretch(1);
    centred->addWidget(m_empty);
    centred->addStretch(1);
    m_stack->addWidget(m_emptyPage);

    m_reloadSoon.setSingleShot(true);
    m_reloadSoon.setInterval(0);
    connect(&m_reloadSoon, &QTimer::timeout, this, &ReviewView::reload);

    ReviewState& r = review();
    m_seenRanges = r.document().transcript().keptRanges();
    m_wasAdjusting = r.cutAdjustment().isAdjustingCut();
    connect(&m_state, &app::AppState::isLoadingReviewChanged, this, [this] {
        refreshPhase();
        // The end of a load gives the keys back to the screen.
        if (!m_state.isLoadingReview()) setFocus(Qt::OtherFocusReason);
    });
    connect(&r.document(), &ReviewDocument::transcriptChanged, this, &ReviewView::onTranscriptChanged);
    connect(&r.document(), &ReviewDocument::mediaChanged, this, [this] {
        // A newer media value replaces a reload not yet run.
        if (m_phase == Phase::content) m_reloadSoon.start();
    });
    connect(&r.cutAdjustment(), &ReviewCutAdjustment::adjustSessionChanged, this, &ReviewView::onAdjustmentChanged);
    connect(&r.selection(), &ReviewSelection::selectionApplied, this, &ReviewView::followSelection);
    connect(&m_state, &app::AppState::ratingPromptChanged, this, &ReviewView::showRatingPrompt);
    connect(qApp, &QApplication::focusChanged, this, &ReviewView::onFocusChanged);

    refreshPhase();
    showRatingPrompt();
}

ReviewView::~ReviewView()
{
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    if (m_sheet) {
        disconnect(m_sheet, nullptr, this, nullptr);
        delete m_sheet;
    }
    // Hidden first, while every pane is whole: a field typed in ends its
    // editing there, and nothing changes the review from a destructor.
    if (m_content) m_content->hide();
    // The panes hold the player: they go before it.
    delete m_content;
    m_content = nullptr;
}

ReviewState& ReviewView::review() const { return *m_state.review(); }

void ReviewView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
}

void ReviewView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::window);
}

void ReviewView::refreshPhase()
{
    Phase next = Phase::content;
    if (m_state.isLoadingReview())
        next = Phase::loading;
    else if (review().document().transcript().paragraphs().isEmpty())
        next = Phase::empty;
    const bool entersContent = next == Phase::content && (m_phase != Phase::content || !m_content);
    m_phase = next;
    switch (next) {
    case Phase::loading:
        m_stack->setCurrentWidget(m_loading);
        break;
    case Phase::empty:
        m_stack->setCurrentWidget(m_emptyPage);
        break;
    case Phase::content:
        if (!m_content) buildContent();
        m_stack->setCurrentWidget(m_content);
        break;
    }
    if (entersContent) {
        m_seenRanges = review().document().transcript().keptRanges();
        m_reloadSoon.start();
    }
}

void ReviewView::buildContent()
{
    ReviewState& r = review();
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("reviewContent"));
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_export = new ExportControls(m_state, m_panes);
    column->addWidget(m_panes.legendBar(r, m_export, m_content));
    column->addWidget(m_export->statusRow());

    m_rows = new QSplitter(Qt::Vertical, m_content);
    m_rows->setObjectName(QStringLiteral("timelineSplitter"));
    m_rows->setChildrenCollapsible(false);
    m_columns = new QSplitter(Qt::Horizontal, m_rows);
    m_columns->setObjectName(QStringLiteral("paneSplitter"));
    m_columns->setChildrenCollapsible(false);
    m_columns->setMinimumHeight(320);

    QWidget* transcript = m_panes.transcript(r, *m_player, m_columns);
    transcript->setMinimumWidth(400);
    m_transcript = transcript;
    m_preview = new PreviewPane(r, *m_player, m_panes, m_columns);
    m_preview->setMinimumWidth(300);
    m_columns->addWidget(transcript);
    m_columns->addWidget(m_preview);
    // Ideal widths 800 and 440; extra width goes mostly to the transcript.
    m_columns->setSizes({800, 440});
    m_columns->setStretchFactor(0, 2);
    m_columns->setStretchFactor(1, 1);

    QWidget* timeline = m_panes.timeline(r, *m_player, m_rows);
    m_rows->addWidget(m_columns);
    m_rows->addWidget(timeline);
    // The timeline keeps the height it asks for; the panes take the rest.
    m_rows->setStretchFactor(0, 1);
    m_rows->setStretchFactor(1, 0);
    column->addWidget(m_rows, 1);
    m_stack->addWidget(m_content);
}

void ReviewView::reload()
{
    if (m_phase != Phase::content) return;
    const app::ReviewPlayback playback = m_state.makeReviewPlayback();
    m_player->load(playback.plan, playback.ranges);
    ++m_reloads;
}

void ReviewView::onTranscriptChanged()
{
    refreshPhase();
    const KeptRanges& ranges = review().document().transcript().keptRanges();
    if (ranges == m_seenRanges) return;
    m_seenRanges = ranges;
    // A live adjustment rebuilds once, when it ends.
    if (m_phase == Phase::content && !review().cutAdjustment().isAdjustingCut()) reload();
}

void ReviewView::onAdjustmentChanged()
{
    const bool adjusting = review().cutAdjustment().isAdjustingCut();
    const bool ended = m_wasAdjusting && !adjusting;
    m_wasAdjusting = adjusting;
    if (ended) reload();
}

void ReviewView::followSelection()
{
    const std::optional<ClosedRange>& range = review().selection().selectedRange();
    if (!range) return;
    m_player->endAudition();
    if (m_player->isPlaying()) m_player->pause();
    const double target = keptTime(m_player->ranges(), range->lower);
    // Seek only when it moves the playhead.
    if (!m_lastSeekTarget || std::abs(*m_lastSeekTarget - target) > 0.001
        || std::abs(m_player->keptTime() - target) > 0.02) {
        m_lastSeekTarget = target;
        m_player->seek(target);
    }
}

void ReviewView::showRatingPrompt()
{
    const std::optional<app::RatingPrompt>& prompt = m_state.ratingPrompt();
    if (m_sheet && m_sheetPrompt == prompt) return;
    if (m_sheet) {
        // Another prompt, or none: this sheet's answer no longer matters.
        QDialog* old = m_sheet;
        m_sheet = nullptr;
        disconnect(old, nullptr, this, nullptr);
        old->close();
        old->deleteLater();
    }
    m_sheetPrompt = prompt;
    if (!prompt || !m_panes.ratingSheet) return;
    m_sheet = m_panes.ratingSheet(m_state, *prompt, this);
    m_sheet->setWindowModality(Qt::WindowModal);
    // Dismissing the sheet in any way clears the prompt.
    connect(m_sheet, &QDialog::finished, this, [this] {
        QDialog* done = m_sheet;
        m_sheet = nullptr;
        m_sheetPrompt.reset();
        if (done) done->deleteLater();
        m_state.setRatingPrompt(std::nullopt);
    });
    m_sheet->open();
}

void ReviewView::onFocusChanged(QWidget* old, QWidget* now)
{
    // Only a focus the screen's own controls dropped: a field that gave it
    // up, or a bar that went away with it (Qt would pass it on to whatever
    // comes next, outside the screen too). A focus the user moved stays.
    if (!old || !isAncestorOf(old) || (now && old->isVisible())) return;
    if (QApplication::activeWindow() != window()) return;
    QMetaObject::invokeMethod(this, &ReviewView::focusTranscript, Qt::QueuedConnection);
}

void ReviewView::focusTranscript()
{
    if (!isVisible() || QApplication::activeWindow() != window()) return;
    QWidget* home =
        m_phase == Phase::content && m_transcript && m_transcript->focusProxy() ? m_transcript.data() : this;
    home->setFocus(Qt::OtherFocusReason);
}

bool ReviewView::event(QEvent* event)
{
    // A button reached with Tab takes Space and Return before the screen's
    // window-wide keys (play, Done) do.
    if (FocusedButtonKeys::takeShortcutOverride(*this, event)) return true;
    return QWidget::event(event);
}

void ReviewView::keyPressEvent(QKeyEvent* event)
{
    // Space presses a focused button by itself; Return is passed on by it.
    if (FocusedButtonKeys::pressWithReturn(*this, event)) return;
    if (handleKey(*event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ReviewView::handleKey(const QKeyEvent& event)
{
    ReviewState& r = review();
    const Qt::KeyboardModifiers held = event.modifiers() & kCountedModifiers;
    const bool editing = r.isEditingText();
    const bool adjusting = r.cutAdjustment().isAdjustingCut();
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Delete:
    case Qt::Key_Backspace: {
        if (editing) return false;
        const std::optional<ReviewState::Suggestion> s = r.suggestions().focusedOpenSuggestion();
        if (!s) return false;
        // Words the user picked since in the transcript or on the timeline are
        // what the keys are for: a suggestion they turned away from stays open.
        const auto origin = r.selection().selectionOrigin();
        if (origin == ReviewState::SelectionOrigin::transcript || origin == ReviewState::SelectionOrigin::timeline)
            return false;
        if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
            r.suggestions().accept(*s);
        else
            r.suggestions().reject(*s);
        return true;
    }
    case Qt::Key_J:
    case Qt::Key_K:
    case Qt::Key_L:
        if (held != Qt::NoModifier || editing || adjusting) return false;
        if (event.key() == Qt::Key_L) {
            m_player->playForward();
        } else if (event.key() == Qt::Key_J) {
            m_player->playBackward();
        } else {
            m_player->pause();
            if (m_player->speed() != 1) m_player->setSpeed(1);
        }
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if ((held != Qt::NoModifier && held != Qt::ControlModifier) || editing || adjusting) return false;
        const int direction = event.key() == Qt::Key_Right ? 1 : -1;
        if (held == Qt::ControlModifier) {
            m_player->step(direction);
        } else {
            const QList<double>& starts = r.selection().playheadWordStarts();
            m_player->stepWord(direction, std::span<const double>(starts.constData(), size_t(starts.size())));
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace kavri
