/*
 * Fixes the text shortestDecimal gives for a double: the shortest digits that identify the value,
 * in fixed notation, with at least one digit after the point when it is finite, and independent of
 * the numeric locale.
 */
#include "model/decimal_text.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace kavri {
namespace {

TEST(ShortestDecimal, FixedNotationWithAFractionalPart)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.2, "0.2"},
        {1, "1.0"},
        {-0.5, "-0.5"},
        {0, "0.0"},
        {3.25, "3.25"},
        {100000, "100000.0"},         // never "1e+05"
        {1765000000, "1765000000.0"}, // a file time in a stamp
        {1765000000.123456, "1765000000.123456"},
        {1e-7, "0.0000001"}, // never "1e-07"
        {0.1 + 0.2, "0.30000000000000004"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {std::nan(""), "nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortestDecimal(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST(ShortestDecimal, IgnoresTheLocale)
{
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    // A later setlocale call may overwrite the returned string, so it is copied before the switch.
    // German formatting uses a decimal comma, which would show up as "2,5".
    const std::string saved = before ? before : "C";
    KAVRI_REQUIRE_PROVIDED(std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr, "the de_DE.UTF-8 locale");
    EXPECT_EQ(shortestDecimal(2.5), QStringLiteral("2.5"));
    std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
} // namespace kavri
