/*
 * Finds where sentences start in a list of transcript words, judges whether a text ends a
 * sentence, and works out the reading direction of languages and texts, with ICU supplying
 * boundaries and character data. For sentence starts the words are joined into one string, ICU
 * splits it, and the offsets are mapped back to word indices; sentenceRange builds on that list.
 * Direction comes either from a language code or from characters in fixed right-to-left blocks.
 * Missing input or ICU failures lead to a plain fallback value, not to an error.
 */
#include "model/sentences.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavri {

namespace {

// Calls f(scalar) for each Unicode scalar of the text, in order; f returns
// false to stop.
template <typename F>
void forEachScalar(QStringView text, F f)
{
    const auto* s = reinterpret_cast<const UChar*>(text.utf16());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        UChar32 c = s[i++];
        // A surrogate pair becomes one scalar: D83D followed by DE00 gives 1F600. An unpaired
        // surrogate is passed on as it is.
        if (U16_IS_LEAD(c) && i < n && U16_IS_TRAIL(s[i])) c = U16_GET_SUPPLEMENTARY(c, s[i++]);
        if (!f(char32_t(c))) return;
    }
}

// ---- language codes ----------------------------------------------------------

// The platform's ISO language codes, built once.
bool isIsoLanguageCode(std::string_view code)
{
    // A local static is initialized once even when threads call at the same time. The list is
    // sorted because the lookup is a binary search.
    static const std::vector<std::string_view> codes = [] {
        std::vector<std::string_view> out;
        for (const char* const* p = uloc_getISOLanguages(); p && *p; ++p) out.emplace_back(*p);
        std::sort(out.begin(), out.end());
        return out;
    }();
    return std::binary_search(codes.begin(), codes.end(), code);
}

// The language of a trimmed identifier ("en-US", "zh_Hant_TW" and "EN" name
// "en"), when it is one of the ISO codes.
std::optional<std::string> isoLanguageOf(const QString& trimmed)
{
    const QByteArray id = trimmed.toUtf8();
    char lang[ULOC_LANG_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = uloc_getLanguage(id.constData(), lang, sizeof lang, &status);
    // A code that exactly fills the buffer has no terminating zero and is turned down like a
    // failure. An identifier without a language gives n = 0.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || n <= 0) return std::nullopt;
    std::string code(lang, std::size_t(n));
    // uloc_getLanguage only parses the text, so an invented code gets this far and is stopped by
    // the table.
    if (!isIsoLanguageCode(code)) return std::nullopt;
    return code;
}

// The tokenizer's language for an optional language code.
std::optional<std::string> hint(const std::optional<QString>& code)
{
    // An absent, blank or unknown code gives no hint, and sentenceStarts then uses the root
    // locale.
    if (!code) return std::nullopt;
    const QString trimmed = code->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return isoLanguageOf(trimmed);
}

// ---- right-to-left blocks --------------------------------------------------

struct ScalarRange {
    char32_t first;
    char32_t last;
};

// Both ends of a range are inclusive. Whole blocks are listed, so digits and marks inside them
// count as well, such as the Arabic digit U+0660.
constexpr std::array<ScalarRange, 11> rightToLeftBlocks{{
    {0x0590, 0x05FF},   // Hebrew
    {0x0600, 0x06FF},   // Arabic
    {0x0700, 0x074F},   // Syriac
    {0x0750, 0x077F},   // Arabic Supplement
    {0x0780, 0x07BF},   // Thaana
    {0x07C0, 0x085F},   // NKo, Samaritan, Mandaic
    {0x0860, 0x08FF},   // Syriac Supplement, Arabic Extended-B and -A
    {0xFB1D, 0xFDFF},   // Hebrew and Arabic presentation forms
    {0xFE70, 0xFEFF},   // Arabic Presentation Forms-B
    {0x10800, 0x10FFF}, // right-to-left scripts of the supplementary plane
    {0x1E800, 0x1EFFF},
}};

bool isInRightToLeftBlock(char32_t c) noexcept
{
    for (const auto& r : rightToLeftBlocks)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

bool isAlphabetic(char32_t c) noexcept { return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC); }

} // namespace

// ---- sentences -------------------------------------------------------------

namespace SentenceBoundary {

QList<qint64> sentenceStarts(std::span<const TranscriptWord> words, const std::optional<QString>& language)
{
    // The tokens that take part, joined by single spaces. Offsets are in
    // UTF-16 units, the unit of the tokenizer's boundaries.
    struct Part {
        qint64 index;
        qsizetype end; // offset just after the text
    };
    std::vector<Part> parts;
    QString joined;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const TranscriptWord& w = words[i];
        // Pauses and blank words stay out of the joined text but keep their place in the
        // numbering, which is why each part stores its original index.
        if (w.isPauseToken) continue;
        const QString t = w.text.trimmed();
        if (t.isEmpty()) continue;
        if (!parts.empty()) joined += QLatin1Char(' ');
        joined += t;
        parts.push_back(Part{qint64(i), joined.size()});
    }
    // Index 0 goes in before anything can fail, so each early return still describes one range
    // over all words. ICU takes 32-bit lengths, hence the size check.
    QList<qint64> starts{0};
    if (parts.empty() || joined.size() > std::numeric_limits<int32_t>::max()) return starts;

    UErrorCode status = U_ZERO_ERROR;
    const auto lang = hint(language);
    // "ss=standard" keeps common abbreviations ("Mr.", "Dr.") from ending a
    // sentence where the language has such data.
    const icu::Locale locale = lang ? icu::Locale((*lang + "@ss=standard").c_str()) : icu::Locale::getRoot();
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createSentenceInstance(locale, status));
    if (U_FAILURE(status) || !it) return starts;
    // This constructor refers to the buffer without copying it, so `joined` must stay alive and
    // unchanged while the iterator runs.
    const icu::UnicodeString text(false, reinterpret_cast<const char16_t*>(joined.utf16()), int32_t(joined.size()));
    it->setText(text);

    // Boundaries and parts both rise, so one forward pass is enough. The words "Hi.", "Go" and
    // "on" end at 3, 6 and 9; a boundary at 4 skips the first and lands on "Go".
    std::size_t part = 0;
    for (int32_t b = it->first(); b != icu::BreakIterator::DONE && b < text.length(); b = it->next()) {
        // The first text that ends after the sentence's first character.
        while (part < parts.size() && parts[part].end <= b) ++part;
        if (part == parts.size()) break;
        // Keeps the list strictly rising when two boundaries fall inside one word or the first
        // text is word 0. If words 0 and 1 are pauses, the list begins 0, 2.
        if (parts[part].index > starts.constLast()) starts.append(parts[part].index);
    }
    return starts;
}

Range sentenceRange(qint64 index, std::span<const TranscriptWord> words, const std::optional<QString>& language)
{
    const qint64 count = qint64(words.size());
    // An index outside the list gets the range of all words.
    if (index < 0 || index >= count) return Range{0, count};
    const QList<qint64> starts = sentenceStarts(words, language);
    // starts[0] is 0, so some start is at most the index.
    const auto next = std::upper_bound(starts.begin(), starts.end(), index);
    // The range excludes its upper end. With starts 0, 4, 9 and 12 words, index 5 gives 4 to 9,
    // and index 10 gives 9 to 12.
    const qint64 lower = *std::prev(next);
    const qint64 upper = next == starts.end() ? count : *next;
    return Range{lower, upper};
}

bool endsSentence(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty()) return false;

    UErrorCode status = U_ZERO_ERROR;
    // Compatibility decomposition reduces variants to one form: the ellipsis character U+2026
    // becomes three full stops, and the fullwidth stop U+FF0E becomes a plain one.
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status) || !nfkd) return false;
    const icu::UnicodeString source(false, reinterpret_cast<const char16_t*>(trimmed.utf16()),
                                    int32_t(std::min<qsizetype>(trimmed.size(), std::numeric_limits<int32_t>::max())));
    const icu::UnicodeString decomposed = nfkd->normalize(source, status);
    if (U_FAILURE(status)) return false;

    std::vector<char32_t> scalars;
    scalars.reserve(std::size_t(decomposed.length()));
    forEachScalar(QStringView(decomposed.getBuffer(), decomposed.length()), [&](char32_t c) {
        scalars.push_back(c);
        return true;
    });

    // Closing quotes and brackets may follow the final mark, so they are stripped until the mark
    // itself is last.
    auto isClosing = [](char32_t c) {
        const auto category = u_charType(UChar32(c));
        return u_hasBinaryProperty(UChar32(c), UCHAR_QUOTATION_MARK) || category == U_END_PUNCTUATION
               || category == U_FINAL_PUNCTUATION;
    };
    while (!scalars.empty() && isClosing(scalars.back())) scalars.pop_back();
    if (scalars.empty()) return false;

    const char32_t last = scalars.back();
    if (!u_hasBinaryProperty(UChar32(last), UCHAR_S_TERM)) return false;
    if (last != U'.') return true;

    // A lone full stop may belong to an abbreviation. Two or more in a row end the sentence; a
    // single one does so only when no other stop comes before it, so "done." passes and "U.S."
    // does not.
    std::size_t run = 0;
    while (!scalars.empty() && scalars.back() == U'.') {
        scalars.pop_back();
        ++run;
    }
    if (run >= 2) return true;
    return std::find(scalars.begin(), scalars.end(), U'.') == scalars.end();
}

} // namespace SentenceBoundary

// ---- direction -------------------------------------------------------------

namespace TextDirection {

std::optional<bool> isRightToLeft(const std::optional<QString>& languageCode)
{
    if (!languageCode) return std::nullopt;
    const QString trimmed = languageCode->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;

    // Codes that name no real language never decide a direction.
    static constexpr std::array<std::string_view, 5> directionless{"und", "mul", "zxx", "mis", "zxx-x-none"};
    // The whole identifier is compared in lower case, so "UND" stops here too.
    const QByteArray lower = trimmed.toLower().toUtf8();
    if (std::find(directionless.begin(), directionless.end(),
                  std::string_view(lower.constData(), std::size_t(lower.size())))
        != directionless.end())
        return std::nullopt;

    const auto lang = isoLanguageOf(trimmed);
    if (!lang) return std::nullopt;

    UErrorCode status = U_ZERO_ERROR;
    const ULayoutType layout = uloc_getCharacterOrientation(lang->c_str(), &status);
    // The default warning means that ICU answered from fallback data, which says nothing about
    // this language, so the script decides below.
    if (U_SUCCESS(status) && status != U_USING_DEFAULT_WARNING) {
        switch (layout) {
        case ULOC_LAYOUT_RTL:
            return true;
        case ULOC_LAYOUT_LTR:
        // Vertical layouts are known not to run right to left, so they give false and not an
        // absent value.
        case ULOC_LAYOUT_TTB:
        case ULOC_LAYOUT_BTT:
            return false;
        case ULOC_LAYOUT_UNKNOWN:
            return std::nullopt;
        }
        return std::nullopt;
    }

    // No layout data for the language: go by its likely script (Dhivehi is
    // written in Thaana, right to left).
    char full[ULOC_FULLNAME_CAPACITY] = {};
    // ICU functions return at once when handed a failed status, so it is cleared before the second
    // attempt.
    status = U_ZERO_ERROR;
    uloc_addLikelySubtags(lang->c_str(), full, sizeof full, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
    char script[ULOC_SCRIPT_CAPACITY] = {};
    // "dv" expands to "dv_Thaa_MV", and the script taken from it is "Thaa".
    const int32_t n = uloc_getScript(full, script, sizeof script, &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || n <= 0) return std::nullopt;
    UScriptCode code = USCRIPT_INVALID_CODE;
    const int32_t found = uscript_getCode(script, &code, 1, &status);
    if (U_FAILURE(status) || found < 1 || code == USCRIPT_INVALID_CODE || code == USCRIPT_UNKNOWN) return std::nullopt;
    return bool(uscript_isRightToLeft(code));
}

bool isRightToLeftScript(std::span<const QString> texts)
{
    // Only the first 100 texts are counted, which limits the work on long input. Characters that
    // are neither in a block nor alphabetic count for no side, and a tie, as with an empty list,
    // gives false.
    qint64 rightToLeft = 0, other = 0;
    for (const QString& t : texts.first(std::min<std::size_t>(texts.size(), 100))) {
        forEachScalar(t, [&](char32_t c) {
            if (isInRightToLeftBlock(c))
                ++rightToLeft;
            else if (isAlphabetic(c))
                ++other;
            return true;
        });
    }
    return other < rightToLeft;
}

TokenDirection tokenDirection(QStringView text)
{
    TokenDirection result = TokenDirection::neutral;
    forEachScalar(text, [&](char32_t c) {
        // The block test comes first because right-to-left letters are alphabetic too.
        if (isInRightToLeftBlock(c))
            result = TokenDirection::rightToLeft;
        else if (isAlphabetic(c))
            result = TokenDirection::leftToRight;
        // The first character with a direction ends the walk; "123" has none and stays neutral.
        return result == TokenDirection::neutral;
    });
    return result;
}

} // namespace TextDirection

} // namespace kavri
