/*
 * Checks the bounds a BoundsRecord gives for a transcript's words, built with a shared base table
 * or without one. An unchanged transcript and an edited copy go through the same assertions. In
 * both modes the contents must agree, while the number of entries a record stores itself depends
 * on the base.
 */
#include "review/bounds_record.h"

#include "support/review_fixtures.h"

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::test;

TEST(BoundsRecord, KeepsOnlyWhatDiffersFromItsBase)
{
    const auto f = ReviewFixture::make({spokenClip(QStringLiteral("A"), QStringLiteral("one two three four"))});
    const auto base = BoundsRecord::table(f.transcript);
    const QUuid two = ReviewFixture::wordID(QStringLiteral("A"), 1);
    const QUuid four = ReviewFixture::wordID(QStringLiteral("A"), 3);

    // The same words, the second one moved and the last one gone, plus a new token.
    Transcript changed = f.transcript;
    changed.setBounds(WordBounds{9, 9.5, 1.0, 1.5}, two);
    QList<TranscriptWord> words;
    for (const auto& w : changed.words())
        if (w.id != four) words.append(w);
    // The token keeps the third word's times but gets a fresh id. Since the base has no such id,
    // it must count as an own entry.
    TranscriptWord token = words.last();
    token.id = QUuid::createUuid();
    token.clipIndex = -1;
    words.append(token);
    changed.setWords(words, QStringLiteral("A"));

    struct Case {
        const char* name;
        const Transcript& transcript;
        qsizetype own;
    };
    // The edited copy has 4 - 1 + 1 = 4 words, the same size as the base, yet 3 own entries: one
    // moved, one removed, one added. The removal takes an entry but must not show up in size() or
    // forEach.
    const Case cases[] = {{"unchanged", f.transcript, 0}, {"moved, removed and added", changed, 3}};
    for (const Case& c : cases) {
        const BoundsRecord shared(c.transcript, base);
        const BoundsRecord alone(c.transcript, nullptr);
        EXPECT_EQ(shared.ownEntries(), c.own) << c.name;
        EXPECT_EQ(alone.ownEntries(), c.transcript.words().size()) << c.name;
        EXPECT_EQ(shared, alone) << c.name;
        EXPECT_EQ(shared.size(), c.transcript.words().size()) << c.name;
        for (const auto& w : c.transcript.words())
            EXPECT_EQ(shared.value(w.id), (WordBounds{w.start, w.end, w.localStart, w.localEnd})) << c.name;
        qsizetype visited = 0;
        shared.forEach([&](const QUuid&, const WordBounds&) { ++visited; });
        EXPECT_EQ(visited, shared.size()) << c.name;
    }
    const BoundsRecord later(changed, base);
    EXPECT_FALSE(later.value(four));
    EXPECT_EQ(later.value(two), (WordBounds{9, 9.5, 1.0, 1.5}));
    EXPECT_FALSE(later == BoundsRecord(f.transcript, base));
}
