#include "model/analysis.h"
#include "model/clip_order_document.h"
#include "model/cuts_document.h"
#include "model/job_pause.h"
#include "model/plan_document.h"
#include "model/probe_document.h"
#include "model/profile_policy.h"
#include "model/seams_document.h"
#include "model/suggestions_document.h"
#include "model/sync_document.h"
#include "model/takes_document.h"
#include "model/transcript_document.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace kavri;

// A property name that snake_case write-then-read does not give back would
// be silently lost (or fail the document) in every record below, which are
// all stored through the snake_case coders. Nested records are walked too.
TEST(SnakeCaseDocuments, EveryPropertyNameSurvivesTheKeyConversion)
{
    struct Case {
        const char* document;
        std::vector<QString> lost;
        std::vector<QString> expected;
    };
    const Case cases[] = {
        {"c0_probe", json::namesLostInSnakeCaseDeep<C0Probe>(), {}},
        {"c05_sync", json::namesLostInSnakeCaseDeep<C05Sync>(), {}},
        {"c1_plan", json::namesLostInSnakeCaseDeep<C1Plan>(), {}},
        {"c1_transcript", json::namesLostInSnakeCaseDeep<C1Transcript>(), {}},
        {"c15_order", json::namesLostInSnakeCaseDeep<ClipOrder>(), {}},
        {"c2_takes", json::namesLostInSnakeCaseDeep<C2Takes>(), {}},
        {"c3_cuts", json::namesLostInSnakeCaseDeep<C3Cuts>(), {}},
        {"c3_seams", json::namesLostInSnakeCaseDeep<C3Seams>(), {}},
        {"c4_suggestions", json::namesLostInSnakeCaseDeep<C4Suggestions>(), {}},
        {"pause", json::namesLostInSnakeCaseDeep<JobPause>(), {}},
        {"params", json::namesLostInSnakeCaseDeep<Profile>(), {}},
        // Only read, never written: these two come from keys the writer never produces.
        {"analysis",
         json::namesLostInSnakeCaseDeep<Analysis>(),
         {QStringLiteral("cutStyle.shotLengthP50S"), QStringLiteral("cutStyle.shotLengthP90S")}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.lost, c.expected) << c.document;
}
