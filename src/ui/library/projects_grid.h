#pragma once

#include "model/project.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <vector>

namespace kavri::library {

class NewProjectCard;
class ProjectCard;
struct ProjectCardInput;

// The adaptive grid: as many columns of 220 to 280 px as fit, 16 px apart,
// centred; the New Project tile first, then one card per project. Cards are
// built only when their row first comes into view.
class ProjectsGrid : public QWidget {
    Q_OBJECT
public:
    using InputFor = std::function<ProjectCardInput(const Project&)>;
    using Wire = std::function<void(ProjectCard*)>;

    ProjectsGrid(InputFor inputFor, Wire wire, QWidget* parent = nullptr);

    // The columns and their width for a width.
    struct Columns {
        int count = 1;
        int width = 220;
        int left = 0;
    };
    static Columns columns(int width);
    static int rowHeight();

    void setProjects(const std::vector<Project>& projects);
    // Tells the part that shows, in the grid's coordinates; cards there are
    // built. Nothing is built without it.
    void setVisibleArea(std::function<QRect()> visible);
    void buildVisible();
    // Rebuilds the inputs of the built cards; only changed ones repaint.
    void refreshInputs();
    void refreshInput(const QUuid& id);

    NewProjectCard* newProjectCard() const { return m_newCard; }
    ProjectCard* card(const QUuid& id, bool build = true);
    int builtCount() const { return int(m_cards.size()); }
    QRect cellRect(int index) const;
    const std::vector<Project>& projects() const { return m_projects; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void place();
    ProjectCard* build(size_t index);

    InputFor m_inputFor;
    Wire m_wire;
    std::vector<Project> m_projects;
    QHash<QUuid, ProjectCard*> m_cards;
    NewProjectCard* m_newCard = nullptr;
    std::function<QRect()> m_visible;
};

} // namespace kavri::library
