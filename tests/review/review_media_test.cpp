/*
 * Checks ReviewMedia as a plain value: the map from clip ID to timeline start, and equality, where
 * each row applies one change to a copy of a base and compares the two.
 */
#include "review/review_media.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace kavri;

namespace {

const QUuid kSource = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));

// The clips share source, URL and a duration of 4 s, so two of them differ only in the arguments
// given here.
ReviewMedia::Clip clip(const char* id, double start, std::optional<double> offset = {})
{
    return ReviewMedia::Clip{
        kSource, QString::fromLatin1(id), QUrl::fromLocalFile(QStringLiteral("/f/a.mov")), 4.0, start, offset};
}

} // namespace

TEST(ReviewMedia, ClipStartsTakeTheFirstClipOfAnID)
{
    ReviewMedia media;
    // A stands at 0.0 and again at 12.0. Inserting each clip in turn would let the later one
    // overwrite the first and give 12.0.
    media.clips = {clip("A", 0.0), clip("B", 10.0), clip("A", 12.0), clip("C", 15.5)};
    EXPECT_EQ(
        media.clipStarts(),
        (QHash<QString, double>{{QStringLiteral("A"), 0.0}, {QStringLiteral("B"), 10.0}, {QStringLiteral("C"), 15.5}}));
    EXPECT_TRUE(ReviewMedia{}.clipStarts().isEmpty());
}

TEST(ReviewMedia, EqualityCoversEveryField)
{
    ReviewMedia base;
    base.clips = {clip("A", 0.0, 1.5), clip("B", 4.0)};
    base.externalURL = QUrl::fromLocalFile(QStringLiteral("/f/mic.wav"));
    base.externalSourceID = kSource;

    struct Case {
        const char* name;
        std::function<void(ReviewMedia&)> change;
        bool equal;
    };
    // -0.0 compares equal to 0.0 as a double. Clip 1 has no external offset, and an absent offset
    // is not the same as an offset of 0.0, so that row must differ.
    const Case cases[] = {
        {"unchanged", [](ReviewMedia&) {}, true},
        {"negative zero start", [](ReviewMedia& m) { m.clips[0].timelineStartS = -0.0; }, true},
        {"offset absent against 0.0", [](ReviewMedia& m) { m.clips[1].externalOffsetS = 0.0; }, false},
        {"offset value", [](ReviewMedia& m) { m.clips[0].externalOffsetS = 1.25; }, false},
        {"external source", [](ReviewMedia& m) { m.externalSourceID = QUuid::createUuid(); }, false},
        {"external URL absent", [](ReviewMedia& m) { m.externalURL.reset(); }, false},
        {"clip id letter case", [](ReviewMedia& m) { m.clips[1].clipID = QStringLiteral("b"); }, false},
        {"duration", [](ReviewMedia& m) { m.clips[1].durationS = 4.5; }, false},
        {"url", [](ReviewMedia& m) { m.clips[1].url = QUrl::fromLocalFile(QStringLiteral("/f/b.mov")); }, false},
        {"source", [](ReviewMedia& m) { m.clips[1].sourceID = QUuid::createUuid(); }, false},
        {"one clip fewer", [](ReviewMedia& m) { m.clips.removeLast(); }, false},
    };
    for (const Case& c : cases) {
        ReviewMedia other = base;
        c.change(other);
        EXPECT_EQ(other == base, c.equal) << c.name;
    }

    // A time that is not a number equals nothing, itself included.
    ReviewMedia nan = base;
    nan.clips[0].durationS = std::nan("");
    // The same object stands on both sides, so an operator== that returned early on equal
    // addresses would fail here.
    EXPECT_FALSE(nan == nan);
}
