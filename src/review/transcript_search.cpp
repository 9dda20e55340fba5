#include "review/transcript_search.h"

#include "review/timecode.h"

#include <QStringView>
#include <QTextBoundaryFinder>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace kavri::TranscriptSearch {

namespace {

icu::UnicodeString toIcu(const QString& s)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

struct Normalizers {
    const icu::Normalizer2* nfd = nullptr;
    const icu::Normalizer2* nfc = nullptr;
    const icu::Normalizer2* nfkd = nullptr;
};

const Normalizers& normalizers()
{
    static const Normalizers n = [] {
        UErrorCode status = U_ZERO_ERROR;
        Normalizers result;
        result.nfd = icu::Normalizer2::getNFDInstance(status);
        result.nfc = icu::Normalizer2::getNFCInstance(status);
        result.nfkd = icu::Normalizer2::getNFKDInstance(status);
        if (U_FAILURE(status)) result = {};
        return result;
    }();
    return n;
}

icu::UnicodeString withoutMarks(const icu::UnicodeString& s)
{
    icu::UnicodeString out;
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        if ((U_GET_GC_MASK(c) & U_GC_M_MASK) == 0) out.append(c);
        i += U16_LENGTH(c);
    }
    return out;
}

// ASCII without carriage returns: every code unit is one character, and
// folding changes nothing but the case.
bool isPlainAscii(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80 && c != QLatin1Char('\r'); });
}

// Case, diacritic and width folding without a locale, then every combining
// mark dropped. The result is in composed form so that canonically
// equivalent characters are equal strings.
QString fold(const QString& text)
{
    // Plain ASCII folds to its lower case; most words take this road.
    if (isPlainAscii(text)) return text.toLower();
    const Normalizers& n = normalizers();
    if (!n.nfd || !n.nfc || !n.nfkd) return text.toCaseFolded();
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source = toIcu(text);

    // Only full-width and half-width forms are widened or narrowed; other
    // compatibility forms (ligatures, superscripts) stay as they are.
    icu::UnicodeString s;
    for (int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        const int32_t type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
        if (type == U_DT_WIDE || type == U_DT_NARROW)
            s.append(n.nfkd->normalize(icu::UnicodeString(c), status));
        else
            s.append(c);
        i += U16_LENGTH(c);
    }
    s = withoutMarks(n.nfd->normalize(s, status));
    s.foldCase(U_FOLD_CASE_DEFAULT);
    s = withoutMarks(n.nfd->normalize(s, status));
    s = n.nfc->normalize(s, status);
    if (U_FAILURE(status)) return text.toCaseFolded();
    return fromIcu(s);
}

// A folded text cut into user-perceived characters.
struct Characters {
    QString text;
    std::vector<qsizetype> starts; // start of each character, then text.size()

    qsizetype count() const { return qsizetype(starts.size()) - 1; }
    QStringView at(qsizetype k) const
    {
        return QStringView(text).mid(starts[size_t(k)], starts[size_t(k) + 1] - starts[size_t(k)]);
    }

    Characters() { starts.push_back(0); }

    void append(const QString& piece)
    {
        const qsizetype base = text.size();
        text += piece;
        starts.pop_back();
        if (isPlainAscii(piece)) {
            for (qsizetype p = 0; p < piece.size(); ++p) starts.push_back(base + p);
            starts.push_back(text.size());
            return;
        }
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, piece);
        for (qsizetype p = 0; p < piece.size();) {
            starts.push_back(base + p);
            const qsizetype next = graphemes.toNextBoundary();
            p = next < 0 ? piece.size() : next;
        }
        starts.push_back(text.size());
    }
};

struct Span {
    qsizetype start = 0; // in characters, half-open
    qsizetype end = 0;
    const TranscriptWord* word = nullptr;
};

} // namespace

struct Haystack::Prepared {
    QList<TranscriptWord> words; // held, so that the spans' words stay valid
    Characters hay;
    std::vector<Span> spans;
};

bool Haystack::isOf(const QList<TranscriptWord>& words) const
{
    return m_prepared && m_prepared->words.constData() == words.constData() && m_prepared->words.size() == words.size();
}

Haystack prepare(const QList<TranscriptWord>& words)
{
    auto prepared = std::make_shared<Haystack::Prepared>();
    prepared->words = words;
    Characters& hay = prepared->hay;
    std::vector<Span>& spans = prepared->spans;
    spans.reserve(size_t(words.size()));
    for (const TranscriptWord& w : std::as_const(prepared->words)) {
        if (w.isHiddenTrim) continue;
        if (hay.count() > 0) hay.append(QStringLiteral(" "));
        const qsizetype start = hay.count();
        hay.append(fold(w.isPauseToken ? QStringLiteral("[pause]") : w.text));
        spans.push_back(Span{start, hay.count(), &w});
    }
    Haystack out;
    out.m_prepared = std::move(prepared);
    return out;
}

QList<Match> matches(const QString& query, const QList<TranscriptWord>& words)
{
    return matches(query, prepare(words));
}

QList<Match> matches(const QString& query, const Haystack& prepared)
{
    Characters needle;
    needle.append(fold(query));
    const qsizetype n = needle.count();
    if (n == 0 || !prepared.m_prepared) return {};
    const Characters& hay = prepared.m_prepared->hay;
    const std::vector<Span>& spans = prepared.m_prepared->spans;

    QList<Match> result;
    const qsizetype last = hay.count() - n;
    // Where every character is one code unit (most transcripts), the
    // characters match where the code units do.
    const bool units = hay.count() == hay.text.size() && n == needle.text.size();
    auto from = spans.begin();
    for (qsizetype i = 0; i <= last;) {
        if (units) {
            i = QStringView(hay.text).indexOf(needle.text, i);
            if (i < 0) break;
        } else {
            qsizetype j = 0;
            while (j < n && hay.at(i + j) == needle.at(j)) ++j;
            if (j < n) {
                ++i;
                continue;
            }
        }
        // Spans are ordered and matches come in order, so the first span
        // ending after i (which starts the overlap) lies at or after the last.
        from = std::lower_bound(from, spans.end(), i, [](const Span& s, qsizetype pos) { return s.end <= pos; });
        auto it = from;
        Match match;
        for (; it != spans.end() && it->start < i + n; ++it) {
            if (it->end <= i) continue;
            if (match.wordIDs.isEmpty() || it->word->start < match.start) match.start = it->word->start;
            match.wordIDs.append(it->word->id);
        }
        if (!match.wordIDs.isEmpty()) result.append(std::move(match));
        i += n;
    }
    return result;
}

Query query(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (from < to && blank(text.at(from))) ++from;
    while (to > from && blank(text.at(to - 1))) --to;
    const QString trimmed = text.mid(from, to - from);

    Query q;
    if (trimmed.isEmpty()) return q;
    if (const std::optional<double> seconds = Timecode::parse(trimmed)) {
        q.kind = Query::Kind::timecode;
        q.seconds = *seconds;
        return q;
    }
    q.kind = Query::Kind::text;
    q.text = trimmed;
    return q;
}

} // namespace kavri::TranscriptSearch
