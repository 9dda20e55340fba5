/*
 * Decodes clip order documents built from text and checks which role and source texts are
 * accepted, that list order is kept, and that an absent reason is not written. A helper supplies
 * the fixed header, so each test varies only the roles, the source and optional extra members.
 */
#include "model/clip_order_document.h"
#include "support/test_support.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kavri;

namespace {

// Pastes the arguments in as raw JSON, so a string value needs its own quotes and `more` has to
// begin with a comma.
QByteArray document(const char* roles, const char* source, const char* more = "")
{
    return QByteArray(R"({"schema_version": 7, "project_id": "P", "created_at": "2026-03-01T10:00:00Z",
        "extraction": {"signals": {}, "unknown": 1}, "shooting_order": ["a", "b"], "timeline_order": ["b", "a"],
        "roles": )")
           + roles + R"(, "source": )" + source + more + "}";
}

} // namespace

TEST(ClipOrderDocument, Reading)
{
    const auto o = ClipOrder::decoder.decode<ClipOrder>(
        document(R"({"a": "hook", "Clip_B_2": "unknown"})", R"("shooting_order_fallback")", R"(, "reason": null)"));
    EXPECT_EQ(o.timelineOrder, (std::vector<QString>{QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(o.source, ClipOrder::Source::shootingOrderFallback);
    EXPECT_FALSE(o.reason);
    // Role keys are clip identifiers, taken letter for letter.
    const std::map<QString, ClipOrder::Role> roles{{QStringLiteral("Clip_B_2"), ClipOrder::Role::unknown},
                                                   {QStringLiteral("a"), ClipOrder::Role::hook}};
    EXPECT_EQ(o.roles, roles);
    // The null reason was read as no value, so the encoder leaves the key out instead of writing
    // null back.
    const QJsonObject written = json::documentEncoder.toJson(o).toObject();
    EXPECT_TRUE(written[QStringLiteral("roles")].toObject().contains(QStringLiteral("Clip_B_2")));
    EXPECT_FALSE(written.contains(QStringLiteral("reason")));
}

TEST(ClipOrderDocument, OneBadTextFailsTheWholeDocument)
{
    struct Case {
        const char* roles;
        const char* source;
    };
    // In the first case "hook" is fine and only "middle" is wrong, yet nothing is read.
    const Case cases[] = {
        {R"({"a": "hook", "b": "middle"})", R"("llm")"},
        {R"({"a": "Hook"})", R"("llm")"},
        {R"({})", R"("SHOOTING_ORDER_FALLBACK")"},
        {R"({})", R"("shootingOrderFallback")"},
    };
    for (const auto& c : cases)
        EXPECT_THROW(ClipOrder::decoder.decode<ClipOrder>(document(c.roles, c.source)), json::DecodeError)
            << c.roles << " " << c.source;
    // The control: with the same header and good texts the document reads, so the failures above
    // come from the texts.
    EXPECT_NO_THROW(ClipOrder::decoder.decode<ClipOrder>(document("{}", R"("llm")")));
}
