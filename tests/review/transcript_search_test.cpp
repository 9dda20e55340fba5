/*
 * Checks the search for text in a list of transcript words and the decision whether typed input is
 * a time or text to look for. Table rows spell their words as one string, which makeWords turns
 * into TranscriptWord values. Word ids are random, so rows name the expected words by index and
 * the test body looks the ids up. A match lists the words it touches and the smallest of their
 * start times.
 */
#include "review/transcript_search.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <ostream>
#include <vector>

namespace kavri::TranscriptSearch {

// GoogleTest finds PrintTo through the namespace of its argument, so both overloads have to live
// beside Match and Query. Without them a failure could show only raw bytes.
void PrintTo(const Match& m, std::ostream* os) { *os << "{" << m.wordIDs.size() << " word(s) from " << m.start << "}"; }

void PrintTo(const Query& q, std::ostream* os)
{
    *os << "{kind " << int(q.kind) << ", " << q.seconds << " s, '" << q.text.toStdString() << "'}";
}

} // namespace kavri::TranscriptSearch

using namespace kavri;
using TranscriptSearch::Match;
using TranscriptSearch::Query;

namespace {

// Words from a space-separated list; a word's start is 10 × its index.
// Prefixes: "~" hidden trim, "#" pause token, "!" cut.
QList<TranscriptWord> makeWords(const QString& spec)
{
    QList<TranscriptWord> words;
    // Empty parts are skipped, so extra spaces in a spec make no empty word. A word without
    // searchable text has to be written as a lone combining mark.
    for (QString text : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        TranscriptWord w;
        w.id = QUuid::createUuid();
        w.start = 10.0 * double(words.size());
        w.end = w.start + 5;
        if (text.startsWith(QLatin1Char('~'))) w.isHiddenTrim = true;
        if (text.startsWith(QLatin1Char('#'))) w.isPauseToken = true;
        if (text.startsWith(QLatin1Char('!'))) w.cutReason = CutReason::filler;
        // The flags above are read before the prefix is cut off, and just one character is
        // removed. A word can therefore carry one prefix only: "~#x" would be a hidden trim with
        // the text "#x".
        if (text.startsWith(QLatin1Char('~')) || text.startsWith(QLatin1Char('#')) || text.startsWith(QLatin1Char('!')))
            text.remove(0, 1);
        w.text = text;
        words.append(w);
    }
    return words;
}

// Indices count every word of the list, hidden trims, pauses and cuts included. An empty list
// means no match at all.
struct FindCase {
    const char* query;
    const char* words;
    std::vector<std::vector<int>> expected; // word indices per match
};

class TranscriptSearchMatches : public testing::TestWithParam<FindCase> {};

TEST_P(TranscriptSearchMatches, FindsTheWords)
{
    const FindCase& c = GetParam();
    const QList<TranscriptWord> words = makeWords(QString::fromUtf8(c.words));
    QList<Match> expected;
    for (const std::vector<int>& hit : c.expected) {
        Match m;
        for (int i : hit) m.wordIDs.append(words.at(i).id);
        // The first word has the smallest start here because makeWords hands out rising times. A
        // row's inner lists must not be empty, since front() needs an element.
        m.start = words.at(hit.front()).start;
        expected.append(m);
    }
    EXPECT_EQ(TranscriptSearch::matches(QString::fromUtf8(c.query), words), expected)
        << "query '" << c.query << "' in '" << c.words << "'";
}

// The search runs over the words joined by single spaces. "Good ~um morning," reads as "good
// morning," and touches words 0 and 2, while a cut "!um" stays in the text and breaks the phrase.
// A query of one space hits only a separator, so it touches no word and gives no match. After a
// hit the search goes on behind it: "aa" fits "aaaa" twice, both times in word 0. The lone
// combining mark folds to nothing, so it counts as an empty query.
INSTANTIATE_TEST_SUITE_P(Table, TranscriptSearchMatches,
                         testing::Values(
                             // case, diacritics (precomposed and combining) and full width
                             FindCase{"cafe", "Café CAFÉ ｃａｆｅ cafe\u0301 ＣＡＦＥ tea", {{0}, {1}, {2}, {3}, {4}}},
                             FindCase{"CAFÉ", "cafe", {{0}}}, FindCase{"strasse", "Straße", {{0}}}, // full case folding
                             FindCase{"ガ", "ｶﾞ", {{0}}},                 // half-width kana and voiced mark
                             FindCase{"\u1112\u1161\u11ab", "한", {{0}}}, // canonically equivalent
                             // substring inside longer words, punctuation counts
                             FindCase{"art", "start Article", {{0}, {1}}}, FindCase{"morning.", "morning,", {}},
                             FindCase{"morning", "good morning, morning.", {{1}, {2}}},
                             // words joined by exactly one space; hidden trims leave no trace
                             FindCase{"good morning", "Good morning,", {{0, 1}}},
                             FindCase{"good morning", "Good ~um morning,", {{0, 2}}},
                             FindCase{"good morning", "Good um morning,", {}},
                             FindCase{"good morning", "Good !um morning,", {}},
                             FindCase{"good  morning", "Good morning", {}}, FindCase{"o m", "hello my", {{0, 1}}},
                             FindCase{" morning", "good morning", {{1}}}, // the separator belongs to no word
                             FindCase{" ", "good morning", {}},
                             // pause tokens read as "[pause]", cut words are searched too
                             FindCase{"pause", "hello #x world #y", {{1}, {3}}},
                             FindCase{"[pause] world", "hello #x world", {{1, 2}}}, FindCase{"um", "!um", {{0}}},
                             // matches never overlap
                             FindCase{"aa", "aaaa", {{0}, {0}}}, FindCase{"aa", "aaa aa", {{0}, {1}}},
                             // nothing to look for
                             FindCase{"", "hello", {}}, FindCase{"\u0301", "hello", {}}, FindCase{"hello", "", {}},
                             FindCase{"hello world", "hello", {}}));

TEST(TranscriptSearch, MatchStartIsSmallestStartOfItsWords)
{
    QList<TranscriptWord> words = makeWords(QStringLiteral("good morning"));
    words[0].start = 7;
    words[1].start = 3; // after a reorder the later word may start earlier
    // "d m" takes the end of the first word, the separator and the beginning of the second, so
    // both words belong to the match. Its start is the smaller of 7 and 3, while the ids keep the
    // order of the list.
    const QList<Match> got = TranscriptSearch::matches(QStringLiteral("d m"), words);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got.front().start, 3);
    EXPECT_EQ(got.front().wordIDs, (QList<QUuid>{words[0].id, words[1].id}));
}

TEST(TranscriptSearch, WordWithoutTextStillTakesASeparator)
{
    // An empty word adds a separator, so the neighbours are two spaces apart.
    const QList<TranscriptWord> words = makeWords(QStringLiteral("a \u0301 b"));
    // Joined, the three words read "a", space, nothing, space, "b". A hidden trim differs in that
    // it drops out together with its separator.
    EXPECT_TRUE(TranscriptSearch::matches(QStringLiteral("a b"), words).isEmpty());
    EXPECT_EQ(TranscriptSearch::matches(QStringLiteral("a  b"), words).size(), 1);
}

struct QueryCase {
    const char* text;
    Query expected;
};

// Leaves the text empty, as the text() helper below leaves the seconds at 0, so a row states the
// complete query it expects.
Query timecode(double s) { return Query{Query::Kind::timecode, s, {}}; }

Query text(const char* t) { return Query{Query::Kind::text, 0, QString::fromUtf8(t)}; }

class TranscriptSearchQuery : public testing::TestWithParam<QueryCase> {};

TEST_P(TranscriptSearchQuery, Classifies)
{
    const QueryCase& c = GetParam();
    EXPECT_EQ(TranscriptSearch::query(QString::fromUtf8(c.text)), c.expected) << "'" << c.text << "'";
}

// Input that reads as a time becomes a timecode query, and anything else becomes text without the
// blanks around it. 1.5:00, -3 and 1:2:3:4 resemble times but are not valid ones, so they are
// searched as text. Line breaks are not trimmed, which keeps "1:30\n" a text query with its break.
// Blank input gives the default query.
INSTANTIATE_TEST_SUITE_P(Table, TranscriptSearchQuery,
                         testing::Values(QueryCase{"", Query{}}, QueryCase{" \t  ", Query{}},
                                         QueryCase{"1:30", timecode(90)}, QueryCase{"\t90 ", timecode(90)},
                                         QueryCase{"0:01:30.5", timecode(90.5)}, QueryCase{"1.5:00", text("1.5:00")},
                                         QueryCase{"-3", text("-3")}, QueryCase{"1:2:3:4", text("1:2:3:4")},
                                         QueryCase{"  hello world\t", text("hello world")},
                                         QueryCase{"1:30\n", text("1:30\n")}));

} // namespace
