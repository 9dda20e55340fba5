/*
 * Shows the projects as a scrolling page of cards and turns clicks and keys into selection
 * changes, dialogs and calls on the application model. Model signals come back to slots here,
 * which hand the grid the new list or have it fetch card data again through cardInput(). Nothing
 * listens to the selection, so code that changes it has to redraw the cards and the header itself.
 * Deleting and creating go through dialogs that do not block: the ids to delete, or the project
 * just made, wait in a member until the dialog reports that it has finished.
 */
#include "ui/library/projects_view.h"

#include "app/app_state.h"
#include "ui/kit/empty_state_view.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/motion.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"
#include "ui/library/generic_settings_banner.h"
#include "ui/library/new_project_card.h"
#include "ui/library/new_project_flow.h"
#include "ui/library/new_project_sheet.h"
#include "ui/library/project_card.h"
#include "ui/library/project_import_sheet.h"
#include "ui/library/project_status_popover.h"
#include "ui/library/projects_grid.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace kavri::library {

namespace {

const QString kIdleSubtitle = QStringLiteral("Your edits. Each project cuts raw footage in the style of one profile.");
const QString kSelectingSubtitle = QStringLiteral("Ctrl-click to add, Shift-click for a range, Esc to clear.");

// The page behind everything: the window colour.
class Page : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::window); }
};

// The empty state's panel.
class EmptyPanel : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        Theme::kavriPanel(painter, QRectF(rect()), Theme::panel, 10, Theme::stroke, 1);
    }
};

// Tracks which card holds keyboard focus. Focus that moves on to anything
// but another card (a Ctrl- or Shift-click hands it to the screen) leaves
// no card focused; the window losing focus changes nothing.
class CardFocusWatcher : public QObject {
public:
    // The pointer leads into the view's own selection, so a focus change rewrites it in place,
    // without a signal or a redraw. The card is passed as parent, which ends the watcher together
    // with its card.
    CardFocusWatcher(QUuid id, std::optional<QUuid>* focused, QObject* parent)
        : QObject(parent), m_id(id), m_focused(focused)
    {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn) *m_focused = m_id;
        // Qt reports the loss before the gain, so a click from card A to card B clears the id and
        // then stores B. The comparison matters when moveFocus() has stored B beforehand: A's loss
        // then finds a different id and leaves it alone.
        if (event->type() == QEvent::FocusOut && *m_focused == m_id) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // A popup such as a menu borrows the focus and gives it back, so it counts like a
            // window switch and the card stays the focused one.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) m_focused->reset();
        }
        // The event is only observed; returning false lets the card handle it as usual.
        return false;
    }

private:
    QUuid m_id;
    std::optional<QUuid>* m_focused;
};

} // namespace

// Builds the widgets first, connects the model next and fills in the current state last, so a
// model signal always finds the grid and header in place.
ProjectsView::ProjectsView(app::AppState& state, QWidget* parent) : QScrollArea(parent), m_state(state)
{
    setObjectName(QStringLiteral("projectsView"));
    setAccessibleName(QStringLiteral("Projects"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, Theme::window);
    viewport()->setPalette(palette);

    m_page = new Page;
    auto* column = new QVBoxLayout(m_page);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(24);

    // Header: title and subtitle, the selection bar on the right.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(PlainText::label(QStringLiteral("Projects"), Theme::Typography::title(), Theme::textPrimary));
    m_subtitle = PlainText::label(kIdleSubtitle, Theme::Typography::caption(), Theme::textSecondary);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    titles->addWidget(m_subtitle);
    auto* subtitleOpacity = new QGraphicsOpacityEffect(m_subtitle);
    subtitleOpacity->setOpacity(1);
    m_subtitle->setGraphicsEffect(subtitleOpacity);
    // The callback reads m_subtitleFade, which is assigned only once this constructor call
    // returns, so it depends on being run later, when the fade is started.
    m_subtitleFade = new Motion::Ease(m_subtitle, QStringLiteral("fade"), Motion::kFocusMs, [this, subtitleOpacity] {
        subtitleOpacity->setOpacity(m_subtitleFade->level());
    });
    header->addLayout(titles);
    header->addStretch(1);
    m_selectionBar = new QWidget;
    m_selectionBar->setObjectName(QStringLiteral("selectionBar"));
    auto* bar = new QHBoxLayout(m_selectionBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(10);
    m_selectionCount = PlainText::label(QString(), Theme::Typography::caption(), Theme::textSecondary);
    m_clear = new KavriButton(QStringLiteral("Clear"), KavriButton::Kind::secondary, KavriButton::Size::small);
    m_clear->setObjectName(QStringLiteral("clearSelection"));
    m_delete = new KavriButton(QStringLiteral("Delete"), KavriButton::Kind::destructive, KavriButton::Size::small);
    m_delete->setObjectName(QStringLiteral("deleteSelection"));
    m_delete->setSymbol(QStringLiteral("trash"));
    m_delete->setToolTip(QStringLiteral("Delete the selected project(s) (Delete)"));
    bar->addWidget(m_selectionCount);
    bar->addWidget(m_clear);
    bar->addWidget(m_delete);
    header->addWidget(m_selectionBar, 0, Qt::AlignVCenter);
    auto* barOpacity = new QGraphicsOpacityEffect(m_selectionBar);
    // Transparent as well as hidden, so the first selection fades in from nothing instead of
    // flashing up at full strength.
    barOpacity->setOpacity(0);
    m_selectionBar->setGraphicsEffect(barOpacity);
    m_selectionBar->hide();
    m_barFade = new Motion::Ease(m_selectionBar, QStringLiteral("fade"), Motion::kFocusMs, [this, barOpacity] {
        barOpacity->setOpacity(m_barFade->level());
        // Gone only once faded out, so its place is kept while it fades.
        if (!m_barFade->isOn() && m_barFade->level() <= 0) m_selectionBar->hide();
    });
    column->addLayout(header);
    connect(m_clear, &KavriButton::clicked, this, [this] {
        m_selection.clear();
        refreshCards();
        refreshHeader();
    });
    connect(m_delete, &KavriButton::clicked, this, [this] { stageDeletion(m_selection.selected); });

    m_banner = new GenericSettingsBanner;
    connect(m_banner, &GenericSettingsBanner::teachRequested, this,
            [this] { m_state.setSelectedSection(app::AppSection::yourStyle); });
    column->addWidget(m_banner);

    m_empty = new EmptyPanel;
    m_empty->setObjectName(QStringLiteral("emptyState"));
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setContentsMargins(0, 64, 0, 64);
    auto* actions = new QWidget;
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    auto* create = new KavriButton(QStringLiteral("New Project"));
    create->setObjectName(QStringLiteral("newProject"));
    connect(create, &KavriButton::clicked, this, &ProjectsView::startCreating);
    actionRow->addWidget(create);
    emptyColumn->addWidget(new EmptyStateView(QStringLiteral("square.grid.2x2"), QStringLiteral("No projects yet"),
                                              QStringLiteral("Drop a shoot in and Kavri makes the first cut."),
                                              actions));
    column->addWidget(m_empty);

    m_grid =
        new ProjectsGrid([this](const Project& p) { return cardInput(p); }, [this](ProjectCard* c) { wireCard(c); });
    connect(m_grid->newProjectCard(), &NewProjectCard::clicked, this, &ProjectsView::startCreating);
    column->addWidget(m_grid);
    column->addStretch(1);
    setWidget(m_page);

    connect(&m_state, &app::AppState::projectsChanged, this, &ProjectsView::projectsChanged);
    connect(&m_state, &app::AppState::projectChanged, this, &ProjectsView::projectChanged);
    // Profiles feed both the style note on a card and the decision to show the banner, which is
    // why profilesChanged appears in this loop and the next.
    for (auto signal : {&app::AppState::projectThumbnailsChanged, &app::AppState::profilesChanged})
        connect(&m_state, signal, this, &ProjectsView::refreshCards);
    for (auto signal : {&app::AppState::styleVideosChanged, &app::AppState::profilesChanged})
        connect(&m_state, signal, this, &ProjectsView::refreshSections);

    // Recorded before the first signal, so projectsChanged() compares against the list shown here
    // and not against zero.
    m_lastCount = m_state.projects().size();
    // The viewport expressed in the grid's coordinates, worked out anew on each call because
    // scrolling moves the grid. With the grid 32 in and 120 down the page and the page scrolled by
    // 300, the grid sits at (32, -180) in the viewport, so the area starts at (-32, 180).
    m_grid->setVisibleArea([this] { return QRect(m_grid->mapFrom(viewport(), QPoint(0, 0)), viewport()->size()); });
    m_grid->setProjects(m_state.projects());
    refreshSections();
    refreshHeader();
}

ProjectsView::~ProjectsView()
{
    // The popover is a window of its own.
    delete m_popover;
}

// Gathers what one card draws from the model and the selection. The style note is chosen in order:
// a missing profile gives the generic-settings note, a profile with a name gives that name, and
// both no profile and a profile with an empty name end as "No profile".
ProjectCardInput ProjectsView::cardInput(const Project& project) const
{
    ProjectCardInput input;
    input.project = project;
    input.thumbnail = m_state.projectThumbnails().value(project.id);
    input.styleIsMissing = m_state.profileIsMissing(project.profileID);
    if (input.styleIsMissing)
        input.styleNote = QStringLiteral("Profile deleted — generic settings");
    else if (project.profileID && !m_state.name(*project.profileID).isEmpty())
        input.styleNote = m_state.name(*project.profileID);
    else
        input.styleNote = QStringLiteral("No profile");
    input.isSelected = m_selection.contains(project.id);
    return input;
}

NewProjectCard* ProjectsView::newProjectCard() const { return m_grid->newProjectCard(); }
ProjectCard* ProjectsView::card(const QUuid& projectID) { return m_grid->card(projectID); }
int ProjectsView::builtCardCount() const { return m_grid->builtCount(); }

QString ProjectsView::subtitle() const { return m_selection.isEmpty() ? kIdleSubtitle : kSelectingSubtitle; }

// Connects one card to the view. The handlers capture the id by value and look the project up when
// they run, so they do not depend on the copy the card was drawn from. Deleting asks the selection
// for its targets, since a request from one card may stand for several.
void ProjectsView::wireCard(ProjectCard* c)
{
    const QUuid id = c->input().project.id;
    c->installEventFilter(new CardFocusWatcher(id, &m_selection.focused, c));
    connect(c, &ProjectCard::openRequested, this, [this, id] { open(id); });
    connect(c, &ProjectCard::toggleSelectRequested, this, [this, id] { toggle(id); });
    connect(c, &ProjectCard::extendSelectRequested, this, [this, id] { extendSelection(id); });
    // By id: a progress tick since the card was drawn must not lose the name.
    connect(c, &ProjectCard::renameRequested, this, [this, id](const QString& name) { m_state.rename(id, name); });
    connect(c, &ProjectCard::deleteRequested, this, [this, id] { stageDeletion(m_selection.deletionTargets(id)); });
    connect(c, &ProjectCard::resumeRequested, this, [this, id] { m_state.startProcessing(id, true); });
}

// Takes over a new project list. The selection is pruned before the grid gets the list, because
// the grid reads the selected state through cardInput().
void ProjectsView::projectsChanged()
{
    const std::vector<Project>& projects = m_state.projects();
    if (projects.size() != m_lastCount) {
        m_lastCount = projects.size();
        m_selection.prune(projects);
    }
    m_grid->setProjects(projects);
    // An open popover holds its own copy of the project, so the current one has to be pushed to
    // it.
    if (m_statusDetail && m_popover)
        if (const auto project = m_state.project(*m_statusDetail)) m_popover->setProject(*project);
    refreshSections();
    refreshHeader();
}

// The narrow counterpart of projectsChanged() for a single project: one card is refreshed, and the
// popover only when it shows that same project. With no popover open m_statusDetail is empty and
// equals no id.
void ProjectsView::projectChanged(const QUuid& id)
{
    m_grid->refreshInput(id);
    if (m_statusDetail == id && m_popover)
        if (const auto project = m_state.project(id)) m_popover->setProject(*project);
}

void ProjectsView::refreshCards() { m_grid->refreshInputs(); }

// The empty panel and the grid exclude each other. Hiding the grid hides its New Project tile too,
// which is why the panel carries a button of its own.
void ProjectsView::refreshSections()
{
    const bool empty = m_state.projects().empty();
    m_banner->setVisible(!m_state.hasStyleProfile());
    m_empty->setVisible(empty);
    m_grid->setVisible(!empty);
}

void ProjectsView::refreshHeader()
{
    // The fade restarts only when the wording changes, so going from one selected card to two does
    // not make the subtitle blink.
    if (const QString text = subtitle(); text != m_subtitle->text()) {
        m_subtitle->setText(text);
        m_subtitleFade->restart(0, true);
    }
    const qsizetype n = m_selection.selected.size();
    // Shown before the fade starts, since a hidden bar would fade unseen. There is no matching
    // hide() here: the fade's callback does that once the level has reached zero.
    if (n > 0) m_selectionBar->show();
    m_barFade->setOn(n > 0);
    m_selectionCount->setText(QString::number(n) + QStringLiteral(" selected"));
    // One selected project gives "1 selected" and a plain "Delete"; three give "3 selected" and
    // "Delete 3".
    m_delete->setText(n == 1 ? QStringLiteral("Delete") : QStringLiteral("Delete ") + QString::number(n));
}

// Opening ends a selection, even when the id turns out to be unknown and nothing opens. The
// project is fetched as a copy, so the branches below work on one fixed state.
void ProjectsView::open(const QUuid& projectID)
{
    m_selection.clear();
    refreshCards();
    refreshHeader();
    const std::optional<Project> project = m_state.project(projectID);
    if (!project) return;
    switch (project->status) {
    case ProjectStatus::draft: {
        // One import sheet at a time; the pointer turns null when the closed sheet is deleted,
        // which lets the next one open.
        if (m_importSheet) return;
        auto* sheet = new ProjectImportSheet(m_state, projectID, window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        m_importSheet = sheet;
        sheet->open();
        break;
    }
    case ProjectStatus::processing:
    case ProjectStatus::paused: {
        // Must come before the new id is stored, because closing resets m_statusDetail.
        closePopover();
        m_statusDetail = projectID;
        auto* popover = new ProjectStatusPopover(*project, this);
        m_popover = popover;
        // The parameter is a reference that may be gone when the handler runs, so the handler
        // captures a copy.
        const QUuid id = projectID;
        connect(popover, &ProjectStatusPopover::resumeRequested, this, [this, id] {
            closePopover();
            m_state.startProcessing(id, true);
        });
        connect(popover, &ProjectStatusPopover::closed, this, [this, popover] {
            // After closePopover() the member is null or names a newer popover, so a late close of
            // this one cannot wipe the newer one's state.
            if (m_popover == popover) {
                m_statusDetail.reset();
                popover->deleteLater();
            }
        });
        // Under the card, its arrow on the card's bottom edge.
        if (ProjectCard* c = card(projectID)) {
            // Scrolling moves the card, so it has to happen before the card's position on the
            // screen is taken.
            ensureWidgetVisible(c);
            const QPoint bottom = c->mapToGlobal(QPoint(c->width() / 2, c->height() - ProjectCard::kRim));
            // Centres the popover on the card: under a card 240 wide, a popover 320 wide starts
            // 120 - 160 = 40 to the left of the card's edge.
            popover->move(bottom.x() - popover->width() / 2, bottom.y());
        }
        popover->show();
        break;
    }
    case ProjectStatus::ready:
        m_state.openReview(projectID);
        break;
    }
}

// The member is cleared before hiding, so a closed signal sent by hide() no longer matches it.
// Deletion is deferred because the popover's own resume signal leads here, and it must outlive
// that call.
void ProjectsView::closePopover()
{
    m_statusDetail.reset();
    if (ProjectStatusPopover* popover = m_popover) {
        m_popover = nullptr;
        popover->hide();
        popover->deleteLater();
    }
}

void ProjectsView::toggle(const QUuid& projectID)
{
    // Brings the keyboard to the screen, where Delete, Esc and the arrows are handled. If a card
    // had the focus, its watcher clears the focused id now, before the selection does its own
    // work.
    setFocus(Qt::OtherFocusReason);
    m_selection.toggle(projectID, m_state.projects());
    refreshCards();
    refreshHeader();
}

void ProjectsView::extendSelection(const QUuid& projectID)
{
    setFocus(Qt::OtherFocusReason);
    m_selection.extend(projectID, m_state.projects());
    refreshCards();
    refreshHeader();
}

// The selection decides which project comes next and stores it; only then does the real keyboard
// focus follow, so the card being left does not erase the new id.
void ProjectsView::moveFocus(int step)
{
    m_selection.moveFocus(step, m_state.projects());
    if (!m_selection.focused) return;
    if (ProjectCard* c = card(*m_selection.focused)) {
        ensureWidgetVisible(c, 0, 16);
        c->setFocus(Qt::TabFocusReason);
    }
}

// Puts up the confirmation without waiting for the answer; deleteStaged() does the work if the
// user agrees. A second request while the box is open is dropped, so the ids it asks about cannot
// change beneath it.
void ProjectsView::stageDeletion(const QSet<QUuid>& ids)
{
    const std::vector<Project> staged = ProjectSelection::staged(ids, m_state.projects());
    if (staged.empty() || m_confirmation) return;
    // A copy, since the argument is often the live selection, which may change while the box is
    // open.
    m_pendingDeletion = ids;
    auto* dialog = new QMessageBox(this);
    dialog->setObjectName(QStringLiteral("deleteConfirmation"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setTextFormat(Qt::PlainText);
    dialog->setIcon(QMessageBox::NoIcon);
    // The title always shows: it is the dialog's text as well.
    const QString title = ProjectSelection::deletionTitle(staged);
    dialog->setWindowTitle(title);
    dialog->setText(title);
    dialog->setInformativeText(QStringLiteral("The cut, its edit history and the project's analysis artifacts are "
                                              "removed. Your source footage is untouched."));
    QPushButton* remove = dialog->addButton(ProjectSelection::deletionButton(staged), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmDelete"));
    QPushButton* cancel = dialog->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelDelete"));
    // Cancel answers both Return and Esc, so deleting takes a deliberate choice.
    dialog->setDefaultButton(cancel);
    dialog->setEscapeButton(cancel);
    // The box closes before a button's own signal arrives: decide on closing.
    connect(dialog, &QDialog::finished, this, [this, dialog, remove] {
        // Closing in whatever way ends here, and only the delete button removes anything. The ids
        // are dropped in either case.
        if (dialog->clickedButton() == remove) deleteStaged();
        m_pendingDeletion.clear();
    });
    m_confirmation = dialog;
    dialog->open();
}

void ProjectsView::deleteStaged()
{
    // Matches the ids against the projects as they are now, not as they were when the box opened.
    // The loop runs over the result of staged(), because deleteProject() works on the model's
    // list.
    for (const Project& p : ProjectSelection::staged(m_pendingDeletion, m_state.projects()))
        m_state.deleteProject(p.id);
    m_pendingDeletion.clear();
    m_selection.clear();
    refreshCards();
    refreshHeader();
}

// Opens the sheet and returns at once. The answers arrive through the callback, which creates the
// project and parks it in m_justCreated; the finished handler then picks it up.
void ProjectsView::startCreating()
{
    if (m_newSheet) return;
    // The sheet belongs to the window, not to this view, and may outlive it, so the callback
    // checks that the view still exists.
    QPointer<ProjectsView> self(this);
    auto* sheet = new NewProjectSheet(
        m_state.profiles(), m_state.profileSnapshot().videoCounts(), m_state.newProjectStyleDefault(),
        [self](const NewProjectAnswers& answers) {
            if (self) self->m_justCreated = createProject(self->m_state, answers);
        },
        window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_newSheet = sheet;
    // The hand-off: once the sheet has closed, a new project goes on to its
    // footage.
    connect(sheet, &QDialog::finished, this, [this] {
        // Nothing was created, as after a cancel, so there is nothing to open.
        if (!m_justCreated) return;
        // open() takes a reference, so the id is copied out before the reset destroys the project
        // holding it.
        const QUuid id = m_justCreated->id;
        m_justCreated.reset();
        open(id);
    });
    sheet->open();
}

void ProjectsView::refreshThumbnails()
{
    for (const Project& p : m_state.projects()) m_state.refreshThumbnail(p.id);
}

// Handles the selection keys itself and leaves the rest to the scroll area. Left and Right would
// scroll sideways there; here they step through the cards.
void ProjectsView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        stageDeletion(m_selection.selected);
        return;
    case Qt::Key_Escape:
        m_selection.clear();
        refreshCards();
        refreshHeader();
        return;
    case Qt::Key_Left:
        moveFocus(-1);
        return;
    case Qt::Key_Right:
        moveFocus(+1);
        return;
    default:
        QScrollArea::keyPressEvent(event);
    }
}

void ProjectsView::showEvent(QShowEvent* event)
{
    // The zero timer runs when control is back in the event loop, and is dropped if the view is
    // destroyed first.
    QScrollArea::showEvent(event);
    // Once per showing, after the screen is up.
    QTimer::singleShot(0, this, &ProjectsView::refreshThumbnails);
}

void ProjectsView::resizeEvent(QResizeEvent* event)
{
    // The base class goes first: the grid asks for the visible area while building, and that must
    // already have its new size.
    QScrollArea::resizeEvent(event);
    m_grid->buildVisible();
}

void ProjectsView::scrollContentsBy(int dx, int dy)
{
    // The page has to be moved before the grid builds, or it would build cards for the old scroll
    // position.
    QScrollArea::scrollContentsBy(dx, dy);
    m_grid->buildVisible();
}

} // namespace kavri::library
