#pragma once

#include "export/export_resolution.h"
#include "ui/review/screen/review_panes.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;

namespace kavri {

namespace Motion {
class Ease;
}

namespace app {
class AppState;
}

// The trigger of the export menu: "Export" with its symbols on the accent,
// drawn faint while an export runs.
class ExportMenuButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ExportMenuButton(QWidget* parent = nullptr);

    bool isHovering() const { return m_hovering; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool m_hovering = false;
    Motion::Ease* m_hover;
};

// The trailing end of the legend bar: the status of the last FCPXML export,
// the status of the last MP4 render and the export menu. Starts exports
// through the application model and shows what it reports.
//
// The statuses name folders and causes, so they always show whole: beside
// the menu while they fit there, else in the status row, which the screen
// puts under the bar and where they wrap. An unplaced row is never used.
class ExportControls : public QWidget {
    Q_OBJECT
public:
    ExportControls(app::AppState& state, const ReviewPanes& panes, QWidget* parent = nullptr);
    ~ExportControls() override;

    // An export or a render is running: the menu and Ctrl+E do nothing.
    bool isBusyExporting() const;

    // The menu's title texts, for the state of the model now.
    static QString openTitle(const QString& application, bool includeRestorableCuts);
    static QString saveTitle(bool includeRestorableCuts);
    // The status texts; none where a state shows no text.
    static std::optional<QString> exportText(const app::ExportState& state);
    static std::optional<QString> renderText(const app::RenderState& state);

    ExportMenuButton* menuButton() const { return m_button; }
    QMenu* menu() const { return m_menu; }
    QMenu* finalCutMenu() const { return m_finalCut; }
    QMenu* mp4Menu() const { return m_mp4; }
    QAction* openAction() const { return m_open; }
    QAction* saveAction() const { return m_save; }
    QWidget* exportStatus() const { return m_exportStatus; }
    QWidget* renderStatus() const { return m_renderStatus; }
    // Hidden while the statuses sit beside the menu or show nothing.
    QWidget* statusRow() const { return m_statusRow; }

    // The statuses whole beside the menu, wherever they are now; the menu alone at the least.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // What the menu's items do.
    void openInFinalCut();
    void saveAsFile();
    void renderMP4(ExportResolution resolution);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fitStatuses();
    void placeStatuses(bool inRow);
    // Once the bar has laid out the new statuses.
    void fitSoon();
    void refreshTitles();
    void refreshBusy();
    void showExportState();
    void showRenderState();

    app::AppState& m_state;
    ReviewPanes m_panes;
    QWidget* m_exportStatus = nullptr;
    QWidget* m_renderStatus = nullptr;
    QPointer<QWidget> m_statusRow;
    bool m_inRow = false;
    QTimer m_fitSoon;
    ExportMenuButton* m_button = nullptr;
    QMenu* m_menu = nullptr;
    QMenu* m_finalCut = nullptr;
    QMenu* m_mp4 = nullptr;
    QAction* m_open = nullptr;
    QAction* m_save = nullptr;
    QList<std::pair<ExportResolution, QAction*>> m_resolutions;
    // The running render's parts, changed in place as it goes.
    QWidget* m_renderBar = nullptr;
    QLabel* m_renderPercent = nullptr;
};

} // namespace kavri
