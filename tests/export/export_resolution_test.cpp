/*
 * Pins down the export size choice from three sides: the raw text it is saved as, the label and
 * size text shown for it, and the pixel canvas it gives for a source size. Each test stands alone
 * and works from fixed values. The raw texts also pass through the JSON property coder, so a
 * changed text would make values saved earlier unreadable. The canvas test is a table in which the
 * source may be absent, have a zero side, or be landscape, portrait or square.
 */
#include "export/export_resolution.h"

#include "model/json_coding.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace kavri;

TEST(ExportResolution, RawValuesAndOrder)
{
    // The order is part of the contract here: the size is asserted first so that the indexing
    // below stays in range, and a new or moved case has to be entered by hand.
    const auto all = allCases<ExportResolution>();
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all[0], ExportResolution::source);
    EXPECT_EQ(all[1], ExportResolution::uhd4K);
    EXPECT_EQ(all[2], ExportResolution::hd1080);
    EXPECT_EQ(all[3], ExportResolution::hd720);
    for (ExportResolution r : all) EXPECT_EQ(ExportResolution::fromRawValue(r.rawValue()), r);
    EXPECT_EQ(ExportResolution(ExportResolution::uhd4K).rawValue(), QStringLiteral("4k"));
    EXPECT_EQ(ExportResolution::fromRawValue(u"1080p"), ExportResolution::hd1080);
    // Matching is by exact case, so "4K", which is the label, is not accepted where the raw text
    // "4k" is. Empty text gives no value either.
    EXPECT_FALSE(ExportResolution::fromRawValue(u"4K"));
    EXPECT_FALSE(ExportResolution::fromRawValue(u""));

    // Coded as the raw text.
    EXPECT_EQ(json::propertyEncoder.toJson(ExportResolution(ExportResolution::hd720)),
              QJsonValue(QStringLiteral("720p")));
    EXPECT_EQ(json::propertyDecoder.fromJson<ExportResolution>(QJsonValue(QStringLiteral("4k"))),
              ExportResolution::uhd4K);
    // An unknown raw text is an error in decoding and does not fall back to a default resolution.
    EXPECT_THROW(json::propertyDecoder.fromJson<ExportResolution>(QJsonValue(QStringLiteral("8k"))), json::DecodeError);
}

TEST(ExportResolution, LabelsAndSizeText)
{
    const std::optional<QSizeF> hd = QSizeF(1920, 1080);
    EXPECT_EQ(ExportResolution(ExportResolution::source).label(hd), QStringLiteral("Source (1920×1080)"));
    EXPECT_EQ(ExportResolution(ExportResolution::source).label(std::nullopt), QStringLiteral("Source"));
    EXPECT_EQ(ExportResolution(ExportResolution::uhd4K).label(hd), QStringLiteral("4K"));
    EXPECT_EQ(ExportResolution(ExportResolution::hd1080).label(std::nullopt), QStringLiteral("1080p"));
    EXPECT_EQ(ExportResolution(ExportResolution::hd720).label(hd), QStringLiteral("720p"));

    // Each side is rounded to whole pixels on its own: 1919.6 becomes 1920 and 1080.4 becomes
    // 1080. The sizes below have no usable side, or are absent, and give no text at all.
    EXPECT_EQ(ExportResolution::text(QSizeF(1919.6, 1080.4)), QStringLiteral("1920×1080"));
    EXPECT_EQ(ExportResolution::text(QSizeF(0.5, 0.5)), std::nullopt);
    EXPECT_EQ(ExportResolution::text(QSizeF(0, 1080)), std::nullopt);
    EXPECT_EQ(ExportResolution::text(std::nullopt), std::nullopt);
    // Without a size text the label drops the brackets too, so one zero side reads the same as an
    // unknown source.
    EXPECT_EQ(ExportResolution(ExportResolution::source).label(QSizeF(1080, 0)), QStringLiteral("Source"));
}

TEST(ExportResolution, Canvas)
{
    using R = ExportResolution;
    // Sides come out even, since 1921 halves to 960.5, rounds to 961 and doubles to 1922. A
    // portrait source fixes the height and derives the width: 1080 by 1350 at 1080p gives 1920 ×
    // 1080 / 1350 = 1536. At 720p, 719 by 1279 gives about 719.6, which becomes 720.
    const struct Case {
        R resolution;
        std::optional<QSizeF> source;
        QSizeF expected;
    } cases[] = {
        {R::source, std::nullopt, {1920, 1080}},
        {R::source, QSizeF(1921, 1081), {1922, 1082}}, // halves round up
        {R::source, QSizeF(1, 1), {2, 2}},
        {R::source, QSizeF(0, 720), {1920, 1080}},
        {R::uhd4K, QSizeF(1080, 1920), {2160, 3840}},
        {R::hd1080, QSizeF(1080, 1920), {1080, 1920}},
        {R::hd720, QSizeF(1080, 1920), {720, 1280}},
        {R::hd1080, QSizeF(1440, 1080), {1920, 1080}}, // landscape rows are fixed
        {R::uhd4K, QSizeF(1920, 1080), {3840, 2160}},
        {R::hd720, QSizeF(1000, 1000), {1280, 1280}},  // square counts as portrait
        {R::hd1080, QSizeF(1080, 1350), {1536, 1920}}, // 4:5 portrait keeps its aspect
        {R::hd720, QSizeF(719, 1279), {720, 1280}},
        {R::hd720, std::nullopt, {1280, 720}},
    };
    for (const Case& c : cases) {
        // A missing source prints as -1x-1, which no row uses as a real size.
        SCOPED_TRACE(testing::Message() << c.resolution.rawValue().toStdString() << " "
                                        << (c.source ? c.source->width() : -1) << "x"
                                        << (c.source ? c.source->height() : -1));
        EXPECT_EQ(ExportResolution::canvas(c.resolution, c.source), c.expected);
    }
}
