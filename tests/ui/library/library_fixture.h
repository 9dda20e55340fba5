/*
 * Base for the library screen tests: a signed-in model, a way to fill it with projects, and a
 * projects view to click in. Processing is replaced by a runner that only notes the project id and
 * resume flag in `runs`, so a test can check that a run was asked for. Call seed before show for
 * projects present from the start, and show before click.
 */
#pragma once

#include "app/app_state_fixture.h"
#include "ui/library/project_card.h"
#include "ui/library/projects_view.h"

#include "support/ui/real_input.h"

#include <QApplication>
#include <QTest>

#include <memory>
#include <vector>

namespace kavri::test {

// Records each processing run and ends it at once.
class RecordedRunner : public app::ProcessingRunner {
public:
    explicit RecordedRunner(std::shared_ptr<std::vector<std::pair<QUuid, bool>>> runs) : m_runs(std::move(runs)) {}
    // Awaits nothing, so the run is noted and finished in one go, without progress reports.
    QCoro::Task<void> runProcess(Project project, bool resume, Progress, CancellationToken) override
    {
        m_runs->emplace_back(project.id, resume);
        co_return;
    }

private:
    // Shared with the fixture, so the list stays valid whichever of the two goes first.
    std::shared_ptr<std::vector<std::pair<QUuid, bool>>> m_runs;
};

// A signed-in application model with projects to show, and the screen over it.
class LibraryFixture : public AppStateFixture {
protected:
    void SetUp() override
    {
        runs = std::make_shared<std::vector<std::pair<QUuid, bool>>>();
        auto recorded = runs;
        // Set before the base SetUp and the sign-in, and captures the list itself, not the
        // fixture.
        runners = [recorded](const app::AccountRoot&) { return std::make_unique<RecordedRunner>(recorded); };
        AppStateFixture::SetUp();
        signIn("library-user");
    }

    void TearDown() override
    {
        closeWindows();
        // The view refers to *app, so it goes before the base tears the model down.
        view.reset();
        AppStateFixture::TearDown();
    }

    static void closeWindows()
    {
        // Closes visible dialogs only; other top-level windows stay open.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isWindow() && w->isVisible() && qobject_cast<QDialog*>(w)) w->close();
        QCoreApplication::processEvents();
    }

    // Projects in list order: `specs` gives name and status of each.
    std::vector<Project> seed(const std::vector<std::pair<QString, ProjectStatus>>& specs)
    {
        std::vector<Project> list;
        qint64 n = 0;
        for (const auto& [name, status] : specs) {
            Project p;
            p.id = QUuid::createUuid();
            p.name = name;
            p.createdAt = kWhen;
            p.status = status;
            p.thumbnailSeed = n++;
            p.usedGenericSettings = true;
            if (status == ProjectStatus::processing) p.progressFraction = 0.4;
            list.push_back(p);
        }
        app->setProjects(list);
        return list;
    }

    // The reference holds until the next show or TearDown, as either destroys this view.
    library::ProjectsView& show(QSize size = {1000, 760})
    {
        view = std::make_unique<library::ProjectsView>(*app);
        view->resize(size);
        ui::showActive(view.get());
        return *view;
    }

    void click(const QUuid& id, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        library::ProjectCard* card = view->card(id);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(card);
        // Between the thumbnail and the name: no child widget there.
        ui::click(card, QPoint(card->width() / 2, 124), modifiers);
    }

    std::shared_ptr<std::vector<std::pair<QUuid, bool>>> runs;
    std::unique_ptr<library::ProjectsView> view;
};

} // namespace kavri::test
