#pragma once

#include "model/project.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace kavri {
class KavriButton;
namespace app {
class AppState;
}
} // namespace kavri

namespace kavri::library {

class DropZone;

// The sheet in which a draft gets its footage by role and its first run
// starts. It holds only the project's id and reads the project from the
// application model on every change; every change goes through the model.
class ProjectImportSheet : public QDialog {
    Q_OBJECT
public:
    ProjectImportSheet(app::AppState& state, const QUuid& projectID, QWidget* parent = nullptr);

    // The line over "Start": what blocks it, else what is there. The free
    // space is asked only when the other rules pass.
    static QString summary(const Project& project,
                           const std::function<std::optional<double>()>& freeSpaceMB = &Project::freeSpaceMB);
    // The first undecided warning not yet asked about.
    static std::optional<ProjectFile> silentClip(const Project& project, const QSet<QUuid>& dismissed);

    const QUuid& projectID() const { return m_projectID; }
    DropZone* dropZone(ProjectFileRole role) const;
    KavriButton* startButton() const { return m_start; }
    KavriButton* cancelButton() const { return m_cancel; }
    QLabel* summaryView() const { return m_summary; }
    // Names the files taken out for holding footage already in the project.
    QLabel* duplicatesView() const { return m_duplicates; }
    QMessageBox* silentClipQuestion() const { return m_question; }
    const QSet<QUuid>& dismissedConfirmations() const { return m_dismissed; }
    // Replaces the free-space lookup (tests).
    void setFreeSpace(std::function<std::optional<double>()> freeSpaceMB);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void rebuildFiles(const Project& project);
    void askAboutSilentClip(const Project& project);
    void questionClosed();

    app::AppState& m_state;
    QUuid m_projectID;
    QSet<QUuid> m_dismissed;
    std::function<std::optional<double>()> m_freeSpace = &Project::freeSpaceMB;
    QWidget* m_content = nullptr;
    QLabel* m_title = nullptr;
    DropZone* m_aRoll = nullptr;
    DropZone* m_audio = nullptr;
    QLabel* m_duplicates = nullptr;
    QWidget* m_files = nullptr;
    QVBoxLayout* m_filesLayout = nullptr;
    QLabel* m_summary = nullptr;
    KavriButton* m_cancel = nullptr;
    KavriButton* m_start = nullptr;
    QPointer<QMessageBox> m_question;
    std::optional<QUuid> m_askedFile;
    std::vector<ProjectFile> m_shownFiles;
    bool m_hasShownFiles = false;
};

} // namespace kavri::library
