/*
 * Lays out a tile and project cards in equal cells and creates a card when its row first shows.
 * Cell 0 is the tile, so project i sits in cell i + 1; sizing, placing and building all follow
 * that offset. A new list, a resize, a move or a new visible area leads to buildVisible, which
 * adds the missing cards. A built card stays until its project leaves the list, even when scrolled
 * out of view.
 */
#include "ui/library/projects_grid.h"

#include "ui/library/new_project_card.h"
#include "ui/library/project_card.h"

namespace kavri::library {

namespace {

constexpr int kMinColumn = 220;
constexpr int kMaxColumn = 280;
constexpr int kSpacing = 16;

} // namespace

ProjectsGrid::ProjectsGrid(InputFor inputFor, Wire wire, QWidget* parent)
    : QWidget(parent), m_inputFor(std::move(inputFor)), m_wire(std::move(wire))
{
    setObjectName(QStringLiteral("projectsGrid"));
    m_newCard = new NewProjectCard(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

ProjectsGrid::Columns ProjectsGrid::columns(int width)
{
    Columns c;
    // n columns need n × 220 + (n - 1) × 16, which is n × 236 - 16, hence the added gap. A width
    // of 1000 gives 1016 / 236 = 4 columns of (1000 - 48) / 4 = 238.
    c.count = std::max(1, (width + kSpacing) / (kMinColumn + kSpacing));
    c.width = std::min(kMaxColumn, std::max(kMinColumn, (width - kSpacing * (c.count - 1)) / c.count));
    const int used = c.count * c.width + (c.count - 1) * kSpacing;
    // Space is left over once columns reach their maximum: a width of 450 holds one column of 280,
    // starting at 85. Below 220 the column keeps its minimum width and starts at 0.
    c.left = std::max(0, (width - used) / 2);
    return c;
}

int ProjectsGrid::rowHeight() { return std::max(NewProjectCard::kMinimumHeight, ProjectCard::cardHeight(true)); }

int ProjectsGrid::heightForWidth(int width) const
{
    const int cells = int(m_projects.size()) + 1;
    // Rounds up: 8 projects and the tile are 9 cells, which in 4 columns take 3 rows.
    const int rows = (cells + columns(width).count - 1) / columns(width).count;
    return rows * rowHeight() + (rows - 1) * kSpacing;
}

QSize ProjectsGrid::sizeHint() const
{
    return {kMaxColumn * 3 + 2 * kSpacing, heightForWidth(kMaxColumn * 3 + 2 * kSpacing)};
}

QRect ProjectsGrid::cellRect(int index) const
{
    const Columns c = columns(width());
    const int row = index / c.count;
    const int column = index % c.count;
    return {c.left + column * (c.width + kSpacing), row * (rowHeight() + kSpacing), c.width, rowHeight()};
}

void ProjectsGrid::setProjects(const std::vector<Project>& projects)
{
    QHash<QUuid, ProjectCard*> kept;
    // Taking the surviving cards out leaves only the departed ones in m_cards. Survivors keep
    // their widgets and get new inputs and places below.
    for (const Project& p : projects)
        if (ProjectCard* c = m_cards.take(p.id)) kept.insert(p.id, c);
    // Cards of projects that left the list go with them.
    for (ProjectCard* gone : std::as_const(m_cards)) delete gone;
    m_cards = std::move(kept);
    const bool sameCount = projects.size() == m_projects.size();
    // Has to be set before the calls below, which read it.
    m_projects = projects;
    // At a given width the height depends only on the number of projects.
    if (!sameCount) updateGeometry();
    refreshInputs();
    place();
    buildVisible();
}

void ProjectsGrid::setVisibleArea(std::function<QRect()> visible)
{
    m_visible = std::move(visible);
    buildVisible();
}

void ProjectsGrid::refreshInputs()
{
    for (const Project& p : m_projects)
        if (ProjectCard* c = m_cards.value(p.id)) c->setInput(m_inputFor(p));
}

void ProjectsGrid::refreshInput(const QUuid& id)
{
    ProjectCard* c = m_cards.value(id);
    if (!c) return;
    for (const Project& p : m_projects)
        if (p.id == id) return c->setInput(m_inputFor(p));
}

ProjectCard* ProjectsGrid::card(const QUuid& id, bool build)
{
    if (ProjectCard* c = m_cards.value(id)) return c;
    if (!build) return nullptr;
    // A card outside the visible rows is built on request; an id not in the list gives null.
    for (size_t i = 0; i < m_projects.size(); ++i)
        if (m_projects[i].id == id) return this->build(i);
    return nullptr;
}

ProjectCard* ProjectsGrid::build(size_t index)
{
    const Project& p = m_projects[index];
    auto* c = new ProjectCard(m_inputFor(p), this);
    // The project must not have a card yet, or this would drop the old one from the map while it
    // stays a child. Inserting before wiring lets the callback find the card by id.
    m_cards.insert(p.id, c);
    if (m_wire) m_wire(c);
    const int rim = ProjectCard::kRim;
    // The widget reaches past its cell by the rim on each side, as in place().
    c->setGeometry(cellRect(int(index) + 1).adjusted(-rim, -rim, rim, rim));
    c->show();
    return c;
}

void ProjectsGrid::place()
{
    m_newCard->setGeometry(cellRect(0));
    const int rim = ProjectCard::kRim;
    for (size_t i = 0; i < m_projects.size(); ++i)
        if (ProjectCard* c = m_cards.value(m_projects[i].id))
            c->setGeometry(cellRect(int(i) + 1).adjusted(-rim, -rim, rim, rim));
}

void ProjectsGrid::buildVisible()
{
    // Nothing is built before the view says what shows.
    if (m_projects.empty() || width() <= 0 || !m_visible) return;
    const QRect visible = m_visible();
    // An empty rectangle has its bottom at -1, so it builds nothing either.
    if (visible.bottom() < 0 || visible.top() > height()) return;
    const Columns c = columns(width());
    const int step = rowHeight() + kSpacing;
    // A row's step includes the gap below it, so a position in the gap still counts as that row. A
    // top above the grid is raised to row 0.
    const int firstRow = std::max(0, visible.top() / step);
    const int lastRow = std::max(0, visible.bottom() / step);
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = 0; column < c.count; ++column) {
            const int cell = row * c.count + column;
            if (cell == 0) continue;
            const size_t index = size_t(cell - 1);
            // Cells come in ascending order, so the first one past the list ends both loops.
            if (index >= m_projects.size()) return;
            if (!m_cards.contains(m_projects[index].id)) build(index);
        }
}

void ProjectsGrid::resizeEvent(QResizeEvent*)
{
    // A new width can change the columns, so built cards move before missing ones are added.
    place();
    buildVisible();
}

// Scrolling moves the grid inside its viewport without resizing it, which can bring new rows into
// view.
void ProjectsGrid::moveEvent(QMoveEvent*) { buildVisible(); }

} // namespace kavri::library
