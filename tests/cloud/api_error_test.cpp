/*
 * Checks how a failed HTTP answer becomes an APIError and which sentence the user then reads. The
 * mapping test feeds a status and a body to fromAnswer() and compares whole errors, while the
 * sentence test builds its errors directly. Between them stands bodyText(), which supplies the
 * text when a body brings no message of its own.
 */
#include "cloud/api_error.h"
#include "cloud/backend_config.h"

#include <gtest/gtest.h>

using namespace kavri::cloud;

TEST(APIErrorMapping, CodeDecidesElseStatus)
{
    // Read at run time because the page follows the website address in the environment; a fixed
    // address here would differ under a loopback override.
    const QString download = BackendConfig::downloadPage().toString();
    struct Case {
        const char* label;
        int status;
        QByteArray body;
        APIError expected;
    };
    // A known code in the body beats the status: 500 with not_found gives notFound. Without a
    // code, 401 and 403 give unauthorized, 426 gives updateRequired, and 500 gives a server error
    // coded http_500. The text is the message, else the body, else "Request failed"; a message
    // that is present but empty stays empty. Fields of the wrong type are dropped: needed 1.5 and
    // available "3" both become 0. A file or remote http update_url gives way to the download
    // page.
    const Case cases[] = {
        {"401 empty", 401, "", APIError::unauthorized("Request failed")},
        {"403 no code", 403, R"({"message":"Nope"})", APIError::unauthorized("Nope")},
        {"code unauthorized on 400", 400, R"({"error":"unauthorized","message":"m"})", APIError::unauthorized("m")},
        {"500 plain text", 500, "boom", APIError::server(500, "http_500", "boom")},
        {"500 not_found", 500, R"({"error":"not_found","message":"gone"})", APIError::notFound("gone")},
        {"401 bad_request", 401, R"({"error":"bad_request","message":"bad"})", APIError::badRequest("bad")},
        {"409 unknown code", 409, R"({"error":"weird","message":"x"})", APIError::server(409, "weird", "x")},
        {"404 no_route", 404, R"({"error":"no_route","message":"no"})", APIError::server(404, "no_route", "no")},
        {"426 empty", 426, "", APIError::updateRequired("?", download, "Request failed")},
        {"update_required", 426,
         R"({"error":"update_required","message":"Update","min_version":"2.0.0","update_url":"https://x.example/dl"})",
         APIError::updateRequired("2.0.0", "https://x.example/dl", "Update")},
        {"update_required file url", 426,
         R"({"error":"update_required","message":"U","update_url":"file:///etc/passwd"})",
         APIError::updateRequired("?", download, "U")},
        {"update_required remote http url", 426,
         R"({"error":"update_required","message":"U","update_url":"http://x.example/dl"})",
         APIError::updateRequired("?", download, "U")},
        {"insufficient_minutes", 402, R"({"error":"insufficient_minutes","message":"m","needed":12,"available":3})",
         APIError::insufficientMinutes(12, 3, "m")},
        {"insufficient_minutes fractional", 402, R"({"error":"insufficient_minutes","needed":1.5,"available":"3"})",
         APIError::insufficientMinutes(0, 0, R"({"error":"insufficient_minutes","needed":1.5,"available":"3"})")},
        {"too_many_jobs", 429, R"({"error":"too_many_jobs","message":"m","active_jobs":3,"max_jobs":2})",
         APIError::tooManyJobs(3, 2, "m")},
        {"conflict", 409, R"({"error":"conflict","message":"m","status":"running"})",
         APIError::conflict("m", QStringLiteral("running"))},
        {"conflict no status", 409, R"({"error":"conflict","message":"m","status":4})",
         APIError::conflict("m", std::nullopt)},
        {"payload_too_large", 413, R"({"error":"payload_too_large","message":"big"})",
         APIError::payloadTooLarge("big")},
        {"user_not_confirmed", 403, R"({"error":"user_not_confirmed","message":"c"})", APIError::userNotConfirmed("c")},
        {"array body", 500, "[1]", APIError::server(500, "http_500", "[1]")},
        {"empty message kept", 500, R"({"error":"internal","message":""})", APIError::server(500, "internal", "")},
        {"not utf8", 502, QByteArray("\xff\xfe\x80", 3), APIError::server(502, "http_502", "Request failed")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const APIError e = APIError::fromAnswer(c.status, c.body);
        // Whole errors are compared because sentences can coincide: conflict("m", nullopt) reads
        // "m", just as notFound("m") would.
        EXPECT_TRUE(e == c.expected) << e.sentence().toStdString() << " vs " << c.expected.sentence().toStdString();
    }
}

TEST(APIErrorMapping, BodyTextCutsAt500UserPerceivedCharacters)
{
    const QString longText(700, QLatin1Char('a'));
    EXPECT_EQ(APIError::bodyText(longText.toUtf8()), QString(500, QLatin1Char('a')));
    // "e" + combining accent is one character: the cut does not split it.
    QString accented;
    // 600 pairs are 1200 UTF-16 units. Keeping 500 characters of two units each gives the 1000
    // expected below; a cut counted in units would leave 500.
    for (int i = 0; i < 600; ++i) accented += QStringLiteral("e\u0301");
    EXPECT_EQ(APIError::bodyText(accented.toUtf8()).size(), 1000);
    // A long service message stays whole.
    const QByteArray body = R"({"error":"bad_request","message":")" + QByteArray(800, 'm') + R"("})";
    // At 800 characters the message is past the 500 limit, which therefore applies to raw bodies
    // and not to the message field.
    EXPECT_EQ(APIError::fromAnswer(400, body).text().size(), 800);
}

TEST(APIErrorSentence, EveryCase)
{
    // Known numbers replace the service's text: insufficientMinutes drops "ignored", and
    // tooManyJobs names the limit of 2 but falls back to "m" without one.
    const std::pair<APIError, QString> cases[] = {
        {APIError::updateRequired("?", "u", "Request failed"), "Request failed (needs ? or newer)"},
        {APIError::insufficientMinutes(12, 3, "ignored"), "Not enough minutes: this job needs 12, you have 3."},
        {APIError::tooManyJobs(1, 2, "m"),
         "You've reached the limit of 2 jobs running at once \u2014 wait for one to finish."},
        {APIError::tooManyJobs(1, std::nullopt, "m"), "m"},
        {APIError::conflict("m", std::nullopt), "m"},
        {APIError::conflict("m", QStringLiteral("done")), "m (status done)"},
        {APIError::server(500, "http_500", "boom"), "http_500 (500): boom"},
        {APIError::transport("timed out"), "Could not reach Kavri: timed out"},
        {APIError::decoding("Me: x"), "Unexpected answer from Kavri: Me: x"},
        {APIError::insecureConnection("r"), "Could not verify the secure connection to Kavri: r"},
        {APIError::notFound("gone"), "gone"},
    };
    for (const auto& [error, sentence] : cases) {
        EXPECT_EQ(error.sentence(), sentence);
        // what() has to carry the sentence as UTF-8; the long dash in the job limit row would show
        // a wrong encoding.
        EXPECT_STREQ(error.what(), sentence.toStdString().c_str());
        EXPECT_EQ(error.userMessage(), sentence);
    }
}
