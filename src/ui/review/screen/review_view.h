#pragma once

#include "model/kept_ranges.h"
#include "model/project.h"
#include "ui/review/screen/review_panes.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QKeyEvent;
class QSplitter;
class QStackedLayout;

namespace kavri {

class ExportControls;
class PlayerController;
class PreviewPane;
class ReviewState;

namespace app {
class AppState;
}

// The screen of one reviewed project: a spinner while the review loads, an
// explanation when it has nothing to review, else the legend bar, the
// transcript beside the preview and the timeline under them. It owns the
// player of the cut, hands it each new playback plan, moves its playhead to
// every new selection, carries the screen's keys and shows the rating sheet.
class ReviewView : public QWidget {
    Q_OBJECT
public:
    enum class Phase { loading, empty, content };

    ReviewView(app::AppState& state, const Project& project, ReviewPanes panes, QWidget* parent = nullptr);
    ~ReviewView() override;

    Phase phase() const { return m_phase; }
    PlayerController& player() const { return *m_player; }
    // Built when the content is first shown; none before.
    PreviewPane* previewPane() const { return m_preview; }
    ExportControls* exportControls() const { return m_export; }
    QSplitter* paneSplitter() const { return m_columns; }
    QSplitter* timelineSplitter() const { return m_rows; }
    QWidget* loadingView() const { return m_loading; }
    QWidget* emptyView() const { return m_empty; }
    QDialog* ratingSheet() const { return m_sheet; }
    // The last playhead target the selection follow sent to the player.
    std::optional<double> lastSeekTarget() const { return m_lastSeekTarget; }
    // How often the playback plan was handed to the player.
    int reloadCount() const { return m_reloads; }
    // The deferred reload after the content appears or the media change; tests fire it.
    QTimer& reloadSoon() { return m_reloadSoon; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ReviewState& review() const;
    void refreshPhase();
    void buildContent();
    void reload();
    void onTranscriptChanged();
    void onAdjustmentChanged();
    void followSelection();
    void showRatingPrompt();
    bool handleKey(const QKeyEvent& event);
    // A focus dropped inside the screen goes back to the transcript.
    void onFocusChanged(QWidget* old, QWidget* now);
    void focusTranscript();

    app::AppState& m_state;
    Project m_project;
    ReviewPanes m_panes;
    std::unique_ptr<PlayerController> m_player;
    Phase m_phase = Phase::loading;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_emptyPage = nullptr;
    QWidget* m_content = nullptr;
    QSplitter* m_rows = nullptr;
    QSplitter* m_columns = nullptr;
    QPointer<QWidget> m_transcript;
    PreviewPane* m_preview = nullptr;
    ExportControls* m_export = nullptr;
    QTimer m_reloadSoon;
    KeptRanges m_seenRanges;
    bool m_wasAdjusting = false;
    std::optional<double> m_lastSeekTarget;
    int m_reloads = 0;
    QPointer<QDialog> m_sheet;
    std::optional<app::RatingPrompt> m_sheetPrompt;
};

} // namespace kavri
