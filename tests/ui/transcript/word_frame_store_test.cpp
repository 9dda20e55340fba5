#include "ui/transcript/word_frame_store.h"

#include <gtest/gtest.h>

using kavri::transcript::WordFrameStore;

namespace {

// Two lines of a paragraph: words a (10..50) and b (60..80) at y 0..20,
// c (10..110) at y 29..49; a second paragraph's d (10..40) at y 73..93.
struct StoreFixture {
    QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid(), d = QUuid::createUuid();
    WordFrameStore store;
    StoreFixture()
    {
        const std::vector<WordFrameStore::Frame> first{{a, QRectF(10, 0, 40, 20)}, {b, QRectF(60, 0, 20, 20)}};
        const std::vector<WordFrameStore::Frame> second{{c, QRectF(10, 29, 100, 20)}};
        const std::vector<WordFrameStore::Frame> third{{d, QRectF(10, 73, 30, 20)}};
        store.addLine(first);
        store.addLine(second);
        store.addLine(third);
    }
};

} // namespace

TEST(WordFrameStore, FindsWordsByPositionWithLeftAndTopEdgesInside)
{
    StoreFixture f;
    struct Case {
        QPointF p;
        std::optional<QUuid> hit;
        std::optional<QUuid> word;
    };
    const Case cases[] = {
        {{10, 0}, f.a, f.a},                    // left and top edges belong to the word
        {{30, 10}, f.a, f.a},                   //
        {{50, 10}, std::nullopt, f.a},          // right edge: outside; a and b equally near, the first wins
        {{58, 10}, std::nullopt, f.b},          // in the space, nearer b's centre
        {{120, 10}, std::nullopt, f.b},         // beside the last word of the line
        {{30, 20}, std::nullopt, f.a},          // bottom edge: not inside, still on the line
        {{30, 24}, std::nullopt, std::nullopt}, // between two lines
        {{30, 60}, std::nullopt, std::nullopt}, // between two paragraphs
        {{30, -1}, std::nullopt, std::nullopt}, // above the first line
        {{150, 40}, std::nullopt, f.c},         // 40 px right of a line's only word
        {{20, 80}, f.d, f.d},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f.store.hit(c.p), c.hit) << c.p.x() << "," << c.p.y();
        EXPECT_EQ(f.store.word(c.p), c.word) << c.p.x() << "," << c.p.y();
    }
    EXPECT_EQ(f.store.frame(f.c), QRectF(10, 29, 100, 20));
}

TEST(WordFrameStore, AnEmptyStoreAndZeroSizedWordsFindNothingInside)
{
    WordFrameStore empty;
    EXPECT_EQ(empty.hit({0, 0}), std::nullopt);
    EXPECT_EQ(empty.word({0, 0}), std::nullopt);

    const QUuid flat = QUuid::createUuid();
    const std::vector<WordFrameStore::Frame> line{{flat, QRectF(0, 0, 0, 20)}};
    empty.addLine(line);
    EXPECT_EQ(empty.hit({0, 5}), std::nullopt);
    EXPECT_EQ(empty.word({0, 5}), flat);
}
