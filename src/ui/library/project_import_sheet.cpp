/*
 * Runs the dialog that collects footage for one project and starts its processing. The sheet edits
 * no project data itself: drop zones, row buttons and the silent clip question call AppState with
 * the project's id. AppState's projectsChanged signal then runs refresh, which fetches the project
 * anew and brings the counts, rows, summary, Start button and question up to date. The project is
 * looked up by id each time because it can be deleted while the sheet is open.
 */
#include "ui/library/project_import_sheet.h"

#include "app/app_state.h"
#include "ui/kit/divider.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"
#include "ui/library/drop_zone.h"
#include "ui/library/project_file_row.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace kavri::library {

namespace {

// Sets the order of both the summary's counts and the file sections. A role left out here would
// show in neither. B-roll has no drop zone in this sheet, but files with that role are still
// listed.
constexpr ProjectFileRole kRoles[] = {ProjectFileRole::aRoll, ProjectFileRole::externalAudio, ProjectFileRole::bRoll};

// The noun needs its leading space and must take a plain "s": files(1) gives "1 file", and
// files(3, " unreadable file") gives "3 unreadable files".
QString files(qsizetype n, const QString& noun = QStringLiteral(" file"))
{
    return QString::number(n) + noun + (n == 1 ? QString() : QStringLiteral("s"));
}

// A widget filled with one colour.
class Filled : public QWidget {
public:
    Filled(QColor colour) : m_colour(colour) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

// The kit's panel look behind a column of rows.
class FilePanel : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        Theme::kavriPanel(painter, QRectF(rect()));
    }
};

} // namespace

// Gives one message at a time, and the order of the checks decides which: no files, files being
// checked, unreadable ones, undecided ones, no usable A-roll. Two pending files and one failed
// file give "Checking 2 files…", and the failure shows once the checks are done. Only a project
// that passes them all gets the tally of roles.
QString ProjectImportSheet::summary(const Project& project, const std::function<std::optional<double>()>& freeSpaceMB)
{
    const QString addARoll = QStringLiteral("Add at least one A-roll file to start.");
    if (project.files.empty()) return addARoll;
    qsizetype pending = 0, failed = 0, undecided = 0;
    bool usableARoll = false;
    for (const ProjectFile& f : project.files) {
        if (f.state == ProjectFileState::pending) ++pending;
        if (f.state == ProjectFileState::failed) ++failed;
        if (f.needsConfirmation()) ++undecided;
        // A warning on an A-roll file does not count until the user confirms it; a pending or
        // failed one without confirmation does not count either.
        if (f.role == ProjectFileRole::aRoll && (f.state == ProjectFileState::ok || f.isConfirmed.value_or(false)))
            usableARoll = true;
    }
    if (pending > 0) return QStringLiteral("Checking ") + files(pending) + QStringLiteral("…");
    if (failed > 0)
        return QStringLiteral("Remove ") + files(failed, QStringLiteral(" unreadable file"))
               + QStringLiteral(" to start.");
    if (undecided > 0) return files(undecided) + QStringLiteral(" need a decision.");
    if (!usableARoll) return addARoll;

    QStringList parts;
    for (ProjectFileRole role : kRoles)
        if (const auto n = qsizetype(project.filesIn(role).size()); n > 0)
            parts << QString::number(n) + QLatin1Char(' ') + projectFileRoleLabel(role);
    if (project.mixedFrameRates()) parts << QStringLiteral("mixed frame rates");
    const double estimate = project.estimatedWorkingSpaceMB();
    // Warns when the free space is below one and a half times the estimate, but names the bare
    // estimate. With an estimate of 1000 MB, 1400 MB free warns because 1500 > 1400, while exactly
    // 1500 MB does not. A zero estimate never asks for the free space, and an empty function or a
    // nullopt answer gives no warning.
    if (estimate > 0)
        if (const std::optional<double> free = freeSpaceMB ? freeSpaceMB() : std::nullopt;
            free && estimate * 1.5 > *free)
            parts << QStringLiteral("low disk space — needs about ") + QString::number(qint64(std::trunc(estimate)))
                         + QStringLiteral(" MB");
    return parts.join(QStringLiteral(" · "));
}

// Takes the first match in the order of project.files and returns a copy, so the result does not
// depend on the project staying alive.
std::optional<ProjectFile> ProjectImportSheet::silentClip(const Project& project, const QSet<QUuid>& dismissed)
{
    for (const ProjectFile& f : project.files)
        if (f.needsConfirmation() && !dismissed.contains(f.id)) return f;
    return std::nullopt;
}

ProjectImportSheet::ProjectImportSheet(app::AppState& state, const QUuid& projectID, QWidget* parent)
    : QDialog(parent), m_state(state), m_projectID(projectID)
{
    setObjectName(QStringLiteral("projectImportSheet"));
    setWindowTitle(QStringLiteral("Add footage"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(820, 560);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Holds everything the sheet shows, so refresh can hide it in one call when the project is
    // gone.
    m_content = new QWidget;
    outer->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new Filled(Theme::panel);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(24, 24, 24, 24);
    headerColumn->setSpacing(4);
    m_title = PlainText::label(QString(), Theme::Typography::heading(), Theme::textPrimary);
    m_title->setObjectName(QStringLiteral("projectName"));
    headerColumn->addWidget(m_title);
    headerColumn->addWidget(
        PlainText::label(QStringLiteral("Drop each file on the role it plays. Kavri never guesses roles."),
                         Theme::Typography::caption(), Theme::textSecondary));
    column->addWidget(header);
    column->addWidget(new Divider);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* body = new Filled(Theme::window);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(24, 24, 24, 24);
    bodyColumn->setSpacing(24);
    auto* zones = new QHBoxLayout;
    zones->setSpacing(16);
    m_aRoll = new DropZone(DropZone::forRole(ProjectFileRole::aRoll));
    m_audio = new DropZone(DropZone::forRole(ProjectFileRole::externalAudio));
    for (auto [zone, role] : {std::pair{m_aRoll, ProjectFileRole::aRoll}, {m_audio, ProjectFileRole::externalAudio}}) {
        zone->setFixedHeight(168);
        zone->setObjectName(role == ProjectFileRole::aRoll ? QStringLiteral("aRollZone") : QStringLiteral("audioZone"));
        // A plain copy, because a lambda could not capture a structured binding before C++20.
        const ProjectFileRole r = role;
        connect(zone, &DropZone::added, this,
                [this, r](const QList<QUrl>& urls) { m_state.addFiles(urls, r, m_projectID); });
        zones->addWidget(zone, 1);
    }
    bodyColumn->addLayout(zones);
    m_duplicates = PlainText::label(QString(), Theme::Typography::caption(), Theme::textSecondary);
    m_duplicates->setObjectName(QStringLiteral("duplicateFootage"));
    m_duplicates->setWordWrap(true);
    m_duplicates->hide();
    bodyColumn->addWidget(m_duplicates);
    m_files = new QWidget;
    m_filesLayout = new QVBoxLayout(m_files);
    m_filesLayout->setContentsMargins(0, 0, 0, 0);
    m_filesLayout->setSpacing(16);
    bodyColumn->addWidget(m_files);
    bodyColumn->addStretch(1);
    scroll->setWidget(body);
    // The stretch gives all spare height to the scroll area, so the header and footer stay in view
    // however many files there are.
    column->addWidget(scroll, 1);
    column->addWidget(new Divider);

    auto* footer = new Filled(Theme::panel);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 16, 16, 16);
    footerRow->setSpacing(16);
    m_summary = PlainText::label(QString(), Theme::Typography::footnote(), Theme::textSecondary);
    m_summary->setObjectName(QStringLiteral("summary"));
    footerRow->addWidget(m_summary, 1);
    m_cancel = new KavriButton(QStringLiteral("Cancel"), KavriButton::Kind::secondary);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_start = new KavriButton(QStringLiteral("Start"));
    m_start->setObjectName(QStringLiteral("start"));
    footerRow->addWidget(m_cancel);
    footerRow->addWidget(m_start);
    column->addWidget(footer);

    connect(m_cancel, &KavriButton::clicked, this, &QDialog::reject);
    connect(m_start, &KavriButton::clicked, this, [this] {
        // Checks the project again at the click, since the button's enabled state only dates from
        // the last refresh. If the project is gone or cannot start, the sheet stays open.
        const auto project = m_state.project(m_projectID);
        if (!project || !project->canStartProcessing()) return;
        m_state.startProcessing(m_projectID, false);
        accept();
    });
    connect(&m_state, &app::AppState::projectsChanged, this, &ProjectImportSheet::refresh);
    connect(&m_state, &app::AppState::duplicateFootageRemoved, this,
            [this](const QUuid& projectID, const QString& duplicate, const QString& kept) {
                // AppState reports duplicates for all projects, so those of others are dropped
                // here.
                if (projectID != m_projectID) return;
                const QString line = QStringLiteral("“") + duplicate + QStringLiteral("” is the same footage as “")
                                     + kept + QStringLiteral("”, so it was added once.");
                // Adds a line below the earlier ones, so several duplicates in one drop are all
                // named. The text is not cleared while the sheet lives.
                m_duplicates->setText(m_duplicates->text().isEmpty() ? line
                                                                     : m_duplicates->text() + QLatin1Char('\n') + line);
                m_duplicates->show();
            });
    // Must come last, as refresh uses the labels, zones and buttons made above. m_freeSpace is not
    // set yet, so the first summary has no disk warning; setFreeSpace refreshes again to add it.
    refresh();
}

void ProjectImportSheet::setFreeSpace(std::function<std::optional<double>()> freeSpaceMB)
{
    m_freeSpace = std::move(freeSpaceMB);
    refresh();
}

// Null for B-roll, which has no zone, so callers must check.
DropZone* ProjectImportSheet::dropZone(ProjectFileRole role) const
{
    if (role == ProjectFileRole::aRoll) return m_aRoll;
    if (role == ProjectFileRole::externalAudio) return m_audio;
    return nullptr;
}

// Safe to run at any time and as often as needed, since it derives everything from the project as
// it is now. The rows are the one costly part and are rebuilt only when the file list differs.
void ProjectImportSheet::refresh()
{
    const std::optional<Project> project = m_state.project(m_projectID);
    // Deleted meanwhile: nothing left to show or to call.
    m_content->setVisible(bool(project));
    if (!project) {
        if (m_question) m_question->close();
        return;
    }
    m_title->setText(project->name);
    m_aRoll->setCount(int(project->filesIn(ProjectFileRole::aRoll).size()));
    m_audio->setCount(int(project->filesIn(ProjectFileRole::externalAudio).size()));
    // m_hasShownFiles covers the first run: a new project's empty list equals the empty
    // m_shownFiles, and without the flag the "No files added yet." label would never be made.
    if (!m_hasShownFiles || m_shownFiles != project->files) rebuildFiles(*project);
    m_summary->setText(summary(*project, m_freeSpace));
    m_start->setEnabled(project->canStartProcessing());
    askAboutSilentClip(*project);
}

void ProjectImportSheet::rebuildFiles(const Project& project)
{
    m_hasShownFiles = true;
    m_shownFiles = project.files;
    // Later: the change may come from a click on a button of the old rows.
    while (QLayoutItem* item = m_filesLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, so the old row is hidden now to keep it from
            // showing among the new ones.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over the layout item, and deleting it does not delete its widget.
        delete item;
    }
    if (project.files.empty()) {
        QLabel* empty =
            PlainText::label(QStringLiteral("No files added yet."), Theme::Typography::caption(), Theme::textTertiary);
        empty->setObjectName(QStringLiteral("noFiles"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(0, 24, 0, 24);
        m_filesLayout->addWidget(empty);
        return;
    }
    for (ProjectFileRole role : kRoles) {
        const std::vector<ProjectFile> inRole = project.filesIn(role);
        if (inRole.empty()) continue;
        auto* section = new QWidget;
        auto* sectionColumn = new QVBoxLayout(section);
        sectionColumn->setContentsMargins(0, 0, 0, 0);
        sectionColumn->setSpacing(6);
        QLabel* title =
            PlainText::label(projectFileRoleLabel(role) + QStringLiteral(" · ") + QString::number(inRole.size()),
                             Theme::Typography::label(), Theme::textSecondary);
        title->setObjectName(QStringLiteral("sectionTitle"));
        sectionColumn->addWidget(title);
        auto* panel = new FilePanel;
        auto* rows = new QVBoxLayout(panel);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (const ProjectFile& file : inRole) {
            auto* row = new ProjectFileRow(file);
            // Copied for the lambdas, because `file` refers into inRole, which is gone after this
            // round of the loop while the row lives on.
            const QUuid fileID = file.id;
            connect(row, &ProjectFileRow::removeRequested, this,
                    [this, fileID] { m_state.removeFile(fileID, m_projectID); });
            connect(row, &ProjectFileRow::confirmRequested, this,
                    [this, fileID] { m_state.confirmFile(fileID, m_projectID); });
            rows->addWidget(row);
            // Puts dividers between rows but not after the last: three files get two. The test
            // compares ids, so they must be unique within a role.
            if (file.id != inRole.back().id) rows->addWidget(new Divider);
        }
        sectionColumn->addWidget(panel);
        m_filesLayout->addWidget(section);
    }
}

// Called at the end of each refresh, so it must cope with a box that is already up: while
// m_question is set, no second box is opened. m_askedFile tells whether the open box is still
// about the first clip that needs an answer.
void ProjectImportSheet::askAboutSilentClip(const Project& project)
{
    const std::optional<ProjectFile> clip = silentClip(project, m_dismissed);
    if (m_question) {
        // Still about a file that needs the answer: leave it up.
        if (clip && m_askedFile == clip->id) return;
        if (!clip) {
            m_question->close();
            return;
        }
    }
    if (!clip || m_question) return;
    m_askedFile = clip->id;
    auto* question = new QMessageBox(this);
    question->setObjectName(QStringLiteral("silentClipQuestion"));
    // The box deletes itself once closed, so m_question must not be used after that;
    // questionClosed resets it.
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setWindowModality(Qt::WindowModal);
    question->setIcon(QMessageBox::NoIcon);
    question->setTextFormat(Qt::PlainText);
    // The title always shows, so it is the dialog's text.
    const QString title = QStringLiteral("“") + clip->url.fileName() + QStringLiteral("” has no audio");
    question->setWindowTitle(title);
    question->setText(title);
    question->setInformativeText(
        QStringLiteral("This clip can't be transcribed or cut — it will appear untouched in your timeline. Keep it?"));
    QPushButton* keep = question->addButton(QStringLiteral("Keep it"), QMessageBox::AcceptRole);
    keep->setObjectName(QStringLiteral("keepIt"));
    QPushButton* remove = question->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("remove"));
    question->setDefaultButton(keep);
    // The lambda below keeps the id rather than the clip, which is a local that ends with this
    // call.
    const QUuid fileID = clip->id;
    // The box closes before a button's own signal arrives: act on closing.
    connect(question, &QDialog::finished, this, [this, question, keep, remove, fileID] {
        QAbstractButton* clicked = question->clickedButton();
        // Comes before the calls to AppState, so a refresh they cause finds m_question cleared and
        // the other undecided clips already marked as dismissed. Otherwise it would still take
        // this box for an open one.
        questionClosed();
        if (clicked == keep) m_state.confirmFile(fileID, m_projectID);
        if (clicked == remove) m_state.removeFile(fileID, m_projectID);
    });
    m_question = question;
    // open() returns at once instead of waiting for the answer, so the rest of the sheet's work
    // goes on and the reply arrives through finished.
    question->open();
}

// With three silent clips, the answer applies to the one named in the box; the other two join
// m_dismissed and are left to the buttons in their rows. A clip that first needs confirmation
// later is not in the set, so it brings up a new question.
void ProjectImportSheet::questionClosed()
{
    // Closing asks once for a batch: every undecided clip now counts as asked.
    if (const auto project = m_state.project(m_projectID))
        for (const ProjectFile& f : project->files)
            if (f.needsConfirmation()) m_dismissed.insert(f.id);
    // Reset together with m_askedFile, which only means something while a box is up.
    m_question = nullptr;
    m_askedFile.reset();
    if (const auto project = m_state.project(m_projectID)) askAboutSilentClip(*project);
}

void ProjectImportSheet::keyPressEvent(QKeyEvent* event)
{
    // Return is the default action: Start, only while it is enabled.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // click() takes the same path as the mouse, including the check in the Start handler. The
        // key is used up even when Start is disabled, so QDialog does not look for another default
        // button.
        if (m_start->isEnabled()) m_start->click();
        return;
    }
    // Other keys keep QDialog's handling, such as Escape to reject the sheet.
    QDialog::keyPressEvent(event);
}

// Fills the whole sheet, so a plain window colour is left when refresh hides m_content.
void ProjectImportSheet::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Theme::window); }

} // namespace kavri::library
