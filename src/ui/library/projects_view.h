#pragma once

#include "model/project.h"
#include "ui/library/new_project_sheet.h"
#include "ui/library/project_import_sheet.h"
#include "ui/library/project_selection.h"
#include "ui/library/project_status_popover.h"

#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QUuid>

#include <optional>

class QLabel;

namespace kavri {
namespace Motion {
class Ease;
}
class EmptyStateView;
class KavriButton;
namespace app {
class AppState;
}
} // namespace kavri

namespace kavri::library {

class GenericSettingsBanner;
class NewProjectCard;
class NewProjectSheet;
class ProjectCard;
struct ProjectCardInput;
class ProjectImportSheet;
class ProjectStatusPopover;
class ProjectsGrid;

// The Projects section: header with the selection bar, the generic-settings
// banner, and the empty state or the grid of the New Project tile and one card
// per project. Reads everything from the application model and changes it only
// through the model.
class ProjectsView : public QScrollArea {
    Q_OBJECT
public:
    explicit ProjectsView(app::AppState& state, QWidget* parent = nullptr);
    ~ProjectsView() override;

    // Opens a project by its status: import sheet, status popover or review.
    void open(const QUuid& projectID);
    void toggle(const QUuid& projectID);
    void extendSelection(const QUuid& projectID);
    void moveFocus(int step);
    // Stages `ids` for deletion and asks; nothing when empty.
    void stageDeletion(const QSet<QUuid>& ids);
    void deleteStaged();
    void startCreating();

    const ProjectSelection& selection() const { return m_selection; }
    const QSet<QUuid>& pendingDeletion() const { return m_pendingDeletion; }
    QString subtitle() const;

    // The parts, for tests.
    QLabel* subtitleView() const { return m_subtitle; }
    QWidget* selectionBar() const { return m_selectionBar; }
    QLabel* selectionCount() const { return m_selectionCount; }
    KavriButton* clearButton() const { return m_clear; }
    KavriButton* deleteButton() const { return m_delete; }
    GenericSettingsBanner* banner() const { return m_banner; }
    QWidget* emptyState() const { return m_empty; }
    NewProjectCard* newProjectCard() const;
    // The card of a project; made on demand when it is not built yet.
    ProjectCard* card(const QUuid& projectID);
    // The cards built so far (the grid builds them as they scroll into view).
    int builtCardCount() const;
    NewProjectSheet* newProjectSheet() const { return m_newSheet; }
    ProjectImportSheet* importSheet() const { return m_importSheet; }
    ProjectStatusPopover* statusPopover() const { return m_popover; }
    std::optional<QUuid> statusDetail() const { return m_statusDetail; }
    QMessageBox* deleteConfirmation() const { return m_confirmation; }
    ProjectsGrid* grid() const { return m_grid; }

    // The inputs the grid gives a project's card.
    ProjectCardInput cardInput(const Project& project) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void projectsChanged();
    void projectChanged(const QUuid& id);
    void refreshCards();
    void refreshHeader();
    void refreshSections();
    void wireCard(ProjectCard* card);
    void closePopover();
    void refreshThumbnails();

    app::AppState& m_state;
    ProjectSelection m_selection;
    QSet<QUuid> m_pendingDeletion;
    std::optional<Project> m_justCreated;
    std::optional<QUuid> m_statusDetail;
    size_t m_lastCount = 0;

    QWidget* m_page = nullptr;
    QLabel* m_subtitle = nullptr;
    QWidget* m_selectionBar = nullptr;
    // The bar fades in and out as the selection turns non-empty and empty.
    Motion::Ease* m_barFade = nullptr;
    // A new subtitle fades in over the same time.
    Motion::Ease* m_subtitleFade = nullptr;
    QLabel* m_selectionCount = nullptr;
    KavriButton* m_clear = nullptr;
    KavriButton* m_delete = nullptr;
    GenericSettingsBanner* m_banner = nullptr;
    QWidget* m_empty = nullptr;
    ProjectsGrid* m_grid = nullptr;
    QPointer<NewProjectSheet> m_newSheet;
    QPointer<ProjectImportSheet> m_importSheet;
    QPointer<ProjectStatusPopover> m_popover;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace kavri::library
