#include "library_fixture.h"

#include "support/ui/accessibility_checks.h"
#include "support/ui/real_input.h"
#include "ui/library/projects_view.h"

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::test;

namespace {

using ProjectsScreenAccess = LibraryFixture;

} // namespace

TEST_F(ProjectsScreenAccess, EveryControlHasARoleAndAName)
{
    seed({{s("Interview"), ProjectStatus::ready},
          {s("Draft talk"), ProjectStatus::draft},
          {s("Busy"), ProjectStatus::processing}});
    auto& screen = show();
    EXPECT_GT(ui::actionableControlCount(&screen), 3);
    EXPECT_EQ(ui::unreadableControls(&screen), QStringList());
}

TEST_F(ProjectsScreenAccess, TabVisitsTheControlsInReadingOrder)
{
    seed({{s("Interview"), ProjectStatus::ready}, {s("Draft talk"), ProjectStatus::draft}});
    show();
    // From the banner's button, where the focus starts: the tile, the cards
    // in grid order, the scrolling screen itself, and round to the banner.
    EXPECT_EQ(ui::tabOrder(),
              (QStringList{s("New Project"), s("Interview"), s("Draft talk"), s("Projects"), s("Add your videos")}));
}
