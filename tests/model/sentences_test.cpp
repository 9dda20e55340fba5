/*
 * Checks how a list of transcript tokens is split into sentences, and how writing direction is
 * found from a language code, a set of texts or a single token. The sentence tests build their
 * tokens from a short space-separated string, so the expected numbers are positions of pieces in
 * that string. Starts and ranges describe the same split: a range runs from one start up to the
 * next start or the end of the list. The direction tests are tables of text and expected answer,
 * with a separate result for input that settles nothing.
 */
#include "model/sentences.h"

#include <gtest/gtest.h>

namespace kavri::SentenceBoundary {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to live in the namespace of
// Range. It only shapes failure messages.
void PrintTo(const Range& r, std::ostream* os) { *os << r.lowerBound << ".." << r.upperBound; }
} // namespace kavri::SentenceBoundary

using namespace kavri;

namespace {

// One token per space-separated piece; "_" stands for a pause token and "~"
// for a token whose text is blank.
QList<TranscriptWord> tokens(const QString& text)
{
    // Empty parts are skipped, so an empty string gives an empty list, not one blank token.
    QList<TranscriptWord> out;
    const QStringList pieces = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        TranscriptWord w;
        w.id = QUuid::createUuid();
        // clipIndex equals the token's position in the list, pauses and blanks included.
        w.clipIndex = i;
        if (pieces[i] == QLatin1String("_")) {
            // The flag marks the pause. A "~" token below is blank but carries no flag, so the two
            // can be told apart.
            w.isPauseToken = true;
            w.text = QStringLiteral("…");
        } else if (pieces[i] == QLatin1String("~")) {
            w.text = QStringLiteral(" \n");
        } else {
            w.text = pieces[i];
        }
        out.append(w);
    }
    return out;
}

// A null pointer becomes "no language", which differs from an empty code; the tables use both.
std::optional<QString> lang(const char* code) { return code ? std::optional(QString::fromUtf8(code)) : std::nullopt; }

} // namespace

TEST(SentenceBoundary, SentenceStarts)
{
    struct Case {
        const char* text;
        const char* language;
        // Token positions, ascending and beginning with 0, even for an empty list or one of pauses
        // only.
        QList<qint64> starts;
    };
    // In "_ We agree. _ Fine." the tokens are _ 0, We 1, agree. 2, _ 3, Fine. 4. The leading pause
    // keeps start 0, the first word opens a sentence at 1, and the pause at 3 opens none, so the
    // next start is 4. In the "Mr." text the abbreviation at 2 does not split, and "He" at 5 is
    // the second start.
    const Case cases[] = {
        {"", nullptr, {0}},
        {"_ _", "en", {0}},
        {"Hello, world. How are you?", nullptr, {0, 2}},
        {"Hello, world. How are you?", "en", {0, 2}},
        {"_ We agree. _ Fine.", "en", {0, 1, 4}},
        {"_ two words", "en", {0, 1}},
        {"One. ~ Two.", "en", {0, 2}},
        // A token that is not first cannot be a start twice.
        {"Yes. No. Maybe.", "en", {0, 1, 2}},
        {"It costs 3.5 dollars. Fine.", "en", {0, 4}},
        {"I met Mr. Smith today. He smiled.", "en", {0, 5}},
        {"I met Mr. Smith today. He smiled.", " en-US ", {0, 5}},
        {"We use tools e.g. hammers. Then rest.", "en", {0, 5}},
        {"no punctuation at all here", "en", {0}},
        // An unknown code gives no hint; the text is still split.
        {"Hello there. Bye now.", "xx", {0, 2}},
        {"مرحبا بكم؟ كيف حالك.", "ar", {0, 2}},
        {"שלום לכולם. מה שלומכם?", "he", {0, 2}},
        {"今日は 良い 天気 です。 明日も 晴れ です。", "ja", {0, 4}},
        {"今日は良い天気です。 明日も晴れです！ 本当？", "ja", {0, 1, 2}},
    };
    for (const auto& c : cases) {
        const QList<TranscriptWord> words = tokens(QString::fromUtf8(c.text));
        EXPECT_EQ(SentenceBoundary::sentenceStarts(words, lang(c.language)), c.starts)
            << c.text << " [" << (c.language ? c.language : "none") << "]";
    }
}

TEST(SentenceBoundary, SentenceRange)
{
    using R = SentenceBoundary::Range;
    struct Case {
        const char* text;
        qint64 index;
        // The lower bound is included and the upper one is not: 2..5 covers tokens 2, 3 and 4.
        R range;
    };
    // An index outside the list, such as 5 or -1 for three tokens, gives the whole list. A leading
    // pause forms a range of its own, so index 0 of "_ one sentence" gives 0..1 and index 2 gives
    // 1..3.
    const Case cases[] = {
        {"a b c", 5, R{0, 3}},
        {"a b c", -1, R{0, 3}},
        {"", 0, R{0, 0}},
        {"Hello, world. How are you?", 3, R{2, 5}},
        {"Hello, world. How are you?", 1, R{0, 2}},
        {"Hello, world. How are you?", 4, R{2, 5}},
        {"_ one sentence", 0, R{0, 1}},
        {"_ one sentence", 2, R{1, 3}},
        // A blank token keeps its place, inside the range before it.
        {"First one. ~ Second one.", 2, R{0, 3}},
        {"First one. ~ Second one.", 4, R{3, 5}},
    };
    for (const auto& c : cases) {
        const auto words = tokens(QString::fromUtf8(c.text));
        EXPECT_EQ(SentenceBoundary::sentenceRange(c.index, words, QStringLiteral("en")), c.range)
            << c.text << " @" << c.index;
    }
}

TEST(SentenceBoundary, EndsSentence)
{
    struct Case {
        const char* text;
        bool ends;
    };
    // Closing quotes, brackets and white space after the mark do not hide it, but a closing mark
    // alone ends nothing. A single last dot is not enough when the token has another dot inside,
    // as in "e.g.", "U.S." or "3.5.", whereas "U.S..." does end a sentence.
    const Case cases[] = {
        {"done.", true},
        {"really?", true},
        {"wow!\u201D", true}, // closing curly quotation mark
        {"(aside.)", true},
        {"well...", true},
        {"well\u2026", true},               // horizontal ellipsis
        {"\u4E86\u3002", true},             // ideographic full stop
        {"\u4F55\uFF1F", true},             // full-width question mark
        {"\u0643\u064A\u0641\u061F", true}, // Arabic question mark
        {"  end.\n", true},
        {"word", false},
        {"word,", false},
        {"", false},
        {"  ", false},
        {"\u00BB", false}, // closing guillemet alone
        {"e.g.", false},
        {"U.S.", false},
        {"3.5.", false},
        {"U.S...", true},
        {"said:", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SentenceBoundary::endsSentence(QString::fromUtf8(c.text)), c.ends) << c.text;
}

TEST(TextDirection, LanguageCodes)
{
    struct Case {
        const char* code;
        // Three answers: right to left, left to right, or no value when the code settles nothing.
        // A caller can then fall back on other evidence instead of taking "unknown" for left to
        // right.
        std::optional<bool> rightToLeft;
    };
    // Letter case, surrounding white space and any part after "-" or "_" make no difference:
    // "he-IL" answers as "he" does. The codes und, mul, zxx and mis name no single language and so
    // give no value, like unknown or blank codes.
    const Case cases[] = {
        {"ar", true},
        {"he", true},
        {"  ar ", true},
        {"\the\n", true},
        {"AR", true},
        {"fa", true},
        {"he-IL", true},
        {"dv", true},
        {"en-US", false},
        {"en_US", false},
        {"ja", false},
        {"zh-Hant-TW", false},
        {"und", std::nullopt},
        {"UND", std::nullopt},
        {"Mul", std::nullopt},
        {"zxx", std::nullopt},
        {"MIS", std::nullopt},
        {"ZXX-X-NONE", std::nullopt},
        {"xx", std::nullopt},
        {"qq", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextDirection::isRightToLeft(lang(c.code)), c.rightToLeft) << (c.code ? c.code : "none");
}

TEST(TextDirection, ScriptOfTexts)
{
    const auto list = [](std::initializer_list<const char*> texts) {
        QStringList out;
        for (const char* t : texts) out.append(QString::fromUtf8(t));
        return out;
    };
    struct Case {
        const char* name;
        QStringList texts;
        bool rightToLeft;
    };
    // 100 Latin letters come first, then 200 texts with 400 Hebrew letters. Were the whole list
    // counted, the answer would be true; the expected false shows that the later texts are
    // ignored.
    QStringList late;
    for (int i = 0; i < 100; ++i) late.append(QStringLiteral("a"));
    for (int i = 0; i < 200; ++i) late.append(QStringLiteral("\u05D0\u05D1"));
    // Right to left needs a strict majority, so four Hebrew letters against four Latin ones give
    // false. Characters are weighed, not texts: two Arabic digits beat one "a" although it is one
    // text against one. European digits count for neither side. The supplementary-plane case needs
    // surrogate pairs read as whole code points.
    const Case cases[] = {
        {"empty", {}, false},
        {"tie", list({"\u05E9\u05DC\u05D5\u05DD", "word"}), false},
        {"Arabic majority", list({"\u0645\u0631\u062D\u0628\u0627", "\u0628\u0643\u0645", "hi"}), true},
        {"digits only", list({"123", "45"}), false},
        {"Arabic digits are in the block", list({"\u0661\u0662", "a"}), true},
        {"supplementary-plane script", list({"\U00010900\U00010901", "a"}), true},
        {"only the first hundred texts count", late, false},
    };
    for (const auto& c : cases) EXPECT_EQ(TextDirection::isRightToLeftScript(c.texts), c.rightToLeft) << c.name;
}

TEST(TextDirection, TokenDirection)
{
    struct Case {
        const char* text;
        TokenDirection direction;
    };
    // Digits, brackets and quotation marks do not decide: "3D" is left to right because of its D,
    // and "42" has nothing that decides, so it is neutral. Japanese text counts as left to right.
    const Case cases[] = {
        {"hello", TokenDirection::leftToRight},
        {"\u05E9\u05DC\u05D5\u05DD", TokenDirection::rightToLeft},
        {"(\u05E9\u05DC\u05D5\u05DD)", TokenDirection::rightToLeft},
        {"42", TokenDirection::neutral},
        {"", TokenDirection::neutral},
        {"3D", TokenDirection::leftToRight},
        {"\u00AB\u0645\u0631\u062D\u0628\u0627 ok", TokenDirection::rightToLeft},
        {"\u65E5\u672C", TokenDirection::leftToRight},
        {"\U00010900", TokenDirection::rightToLeft},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextDirection::tokenDirection(QString::fromUtf8(c.text)), c.direction) << c.text;
}
