#pragma once

#include "model/project.h"

#include <QWidget>

class QLabel;

namespace kavri {
class KavriButton;
}

namespace kavri::library {

class ProcessingBar;

// What a processing or paused project is doing: its badge, its progress,
// a sentence and, when paused, Resume. Shows the project it is given; the
// grid opens, updates and closes it.
class ProjectStatusPopover : public QWidget {
    Q_OBJECT
public:
    explicit ProjectStatusPopover(const Project& project, QWidget* parent = nullptr);

    void setProject(const Project& project);
    const Project& project() const { return m_project; }
    static QString detail(const Project& project);

    QLabel* detailView() const { return m_detail; }
    KavriButton* resumeButton() const { return m_resume; }
    ProcessingBar* processingBar() const { return m_bar; }
    static constexpr int kWidth = 280;

Q_SIGNALS:
    void resumeRequested();
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void fitHeight();

    Project m_project;
    QLabel* m_detail = nullptr;
    KavriButton* m_resume = nullptr;
    ProcessingBar* m_bar = nullptr;
};

} // namespace kavri::library
