/*
 * Checks how a clip's words are split into paragraph slices, first the run lengths and then the
 * places of the breaks. Words builds the input by chained calls, and sizes() reduces the result to
 * word counts that a table can compare. Add the words before calling sentenceEndAt() or
 * pauseAfter(), since both change words that are already in the list.
 */
#include "review/paragraph_slicing.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kavri;

namespace {

// Builds a clip's words from runs: each run is a count of words, cut or
// kept. Words last 0.4 s with 0.1 s between them; texts end no sentence.
struct Words {
    QList<TranscriptWord> list;

    Words& kept(int count) { return add(count, {}); }
    Words& cut(int count) { return add(count, CutReason::filler); }
    Words& add(int count, std::optional<CutReason> reason)
    {
        for (int i = 0; i < count; ++i) {
            TranscriptWord w;
            w.id = QUuid::createUuid();
            w.text = QStringLiteral("word");
            // The first word starts at 0 and each later one 0.1 s after the last end, also across
            // separate runs: the third word lasts from 1.0 to 1.4 s.
            w.start = list.isEmpty() ? 0.0 : list.constLast().end + 0.1;
            w.end = w.start + 0.4;
            w.cutReason = reason;
            list.append(w);
        }
        return *this;
    }
    // The 1-based word `n` ends a sentence.
    Words& sentenceEndAt(int n)
    {
        // The word must exist already, so n runs from 1 to the size of the list.
        list[n - 1].text = QStringLiteral("word.");
        return *this;
    }
    // A pause of 0.5 s after the 1-based word `n`.
    Words& pauseAfter(int n)
    {
        // Index n is the word after the 1-based word n. Moving it and all later words by 0.4 s
        // widens this one gap from 0.1 to 0.5 s and leaves the other gaps alone. After the last
        // word there is nothing to move.
        for (qsizetype i = n; i < list.size(); ++i) {
            list[i].start += 0.4;
            list[i].end += 0.4;
        }
        return *this;
    }
};

std::vector<qsizetype> sizes(const QList<QList<TranscriptWord>>& slices)
{
    std::vector<qsizetype> out;
    for (const auto& s : slices) out.push_back(s.size());
    return out;
}

} // namespace

TEST(ParagraphSlicing, RunLengths)
{
    const auto words = Words{}.kept(2).cut(1).kept(3).list;
    // Each word gets the length of the run it stands in, whether that run is cut or kept.
    EXPECT_EQ(ParagraphSlicing::cutRunLengths(words), (QList<qint64>{2, 2, 1, 3, 3, 3}));
    EXPECT_TRUE(ParagraphSlicing::cutRunLengths({}).isEmpty());
}

TEST(ParagraphSlicing, BreaksWhereTheRulesSay)
{
    // Works on a copy and sets the flag both ways on the same text, so the two rows show that the
    // flag decides and not the dots.
    auto pauseToken = [](Words w, int n, bool isPause) {
        w.list[n - 1].text = QStringLiteral("...");
        w.list[n - 1].isPauseToken = isPause;
        return w;
    };
    // In the fourth row the sentence end at word 10 is ignored, as the slice is still under 25
    // words; the one at word 27 counts and leaves 40 - 27 = 13. In the sixth row the cut run
    // starts after only 5 words, so it joins them in one slice of 35.
    const struct {
        const char* name;
        Words words;
        std::vector<qsizetype> expected;
    } cases[] = {
        {"no words", Words{}, {}},
        {"one word", Words{}.kept(1), {1}},
        {"30 plain words", Words{}.kept(30), {30}},
        {"a sentence end counts from 25 words", Words{}.kept(40).sentenceEndAt(10).sentenceEndAt(27), {27, 13}},
        {"a long cut run breaks on both sides", Words{}.kept(10).cut(30).kept(10), {10, 30, 10}},
        {"no break in a slice under 8 words", Words{}.kept(5).cut(30), {35}},
        {"a long kept run breaks before a short cut", Words{}.kept(30).cut(3), {30, 3}},
        {"short runs do not break", Words{}.kept(10).cut(3).kept(10), {23}},
        {"a pause token ends no sentence", pauseToken(Words{}.kept(40), 30, true), {40}},
        {"the same text as a word does", pauseToken(Words{}.kept(40), 30, false), {30, 10}},
        {"130 words at most", Words{}.kept(140), {130, 10}},
        {"a pause counts from 90 words", Words{}.kept(100).pauseAfter(95), {95, 5}},
        {"a pause before 90 words does not", Words{}.kept(100).pauseAfter(85), {100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto slices = ParagraphSlicing::paragraphSlices(c.words.list);
        EXPECT_EQ(sizes(slices), c.expected);
        // Every word once, in order.
        QList<TranscriptWord> joined;
        for (const auto& s : slices) joined.append(s);
        // The sizes alone would not notice words that were swapped or repeated.
        EXPECT_EQ(joined, c.words.list);
    }
}
