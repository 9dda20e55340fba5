/*
 * Builds review transcripts and media for tests from short clip descriptions. The clip builders
 * turn a line of text or a word count into timed words, and `make` lays such clips end to end,
 * filling transcript and media from the same source ids and offsets. Ids are hashed from clip name
 * and index, so a test can name a word without looking it up.
 */
#include "support/review_fixtures.h"

#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace kavri::test {

// The separator keeps name and index apart: clip "a1" index 2 hashes "a1#2", clip "a" index 12
// hashes "a#12".
QUuid ReviewFixture::wordID(const QString& clip, qint64 clipIndex)
{
    return QUuid::createUuidV5(QUuid(), clip + QLatin1Char('#') + QString::number(clipIndex));
}

QUuid ReviewFixture::sourceID(const QString& clip)
{
    return QUuid::createUuidV5(QUuid(), QStringLiteral("src:") + clip);
}

ReviewFixture ReviewFixture::make(const std::vector<FixtureClip>& clips)
{
    ReviewFixture out;
    QList<SourceFile> sources;
    QList<TranscriptParagraph> paragraphs;
    double t0 = 0;
    for (const auto& clip : clips) {
        const QUuid source = sourceID(clip.clipID);
        sources.append(SourceFile{source, clip.clipID + QStringLiteral(".mov"), sources.size(),
                                  QUrl::fromLocalFile(QStringLiteral("/media/") + clip.clipID + QStringLiteral(".mov")),
                                  SourceKind::video});
        double lastEnd = 0;
        qint64 wordIndex = 0;
        for (qint64 i = 0; i < qint64(clip.words.size()); ++i) {
            const FixtureWord& f = clip.words[size_t(i)];
            // The first word must open a paragraph: `paragraphs.last()` below would otherwise be
            // the previous clip's, or fail on an empty list.
            const bool starts =
                i == 0
                || std::find(clip.paragraphStarts.begin(), clip.paragraphStarts.end(), i) != clip.paragraphStarts.end();
            if (starts)
                paragraphs.append(
                    TranscriptParagraph{QUuid::createUuidV5(wordID(clip.clipID, i), QStringLiteral("p")), source, {}});
            TranscriptWord w;
            w.id = wordID(clip.clipID, i);
            w.text = f.pause ? QStringLiteral("[pause]") : f.text;
            w.localStart = w.rawStart = f.localStart;
            w.localEnd = w.rawEnd = f.localEnd;
            // Timeline time is clip time plus the lengths of the clips before: after a 2 s clip, a
            // word at 0.5 s starts at 2.5 s.
            w.start = t0 + f.localStart;
            w.end = t0 + f.localEnd;
            w.sourceID = source;
            w.clipID = clip.clipID;
            w.clipIndex = i;
            // Pauses use up a clip index but no word index: in "a [pause] b", b has clip index 2
            // and word index 1.
            if (!f.pause) w.wordIndex = wordIndex++;
            w.cutReason = f.reason;
            w.isPauseToken = f.pause;
            w.isHiddenTrim = f.hiddenTrim;
            w.isKeptTic = f.keptTic;
            paragraphs.last().words.append(w);
            lastEnd = std::max(lastEnd, f.localEnd);
        }
        // Without a set duration, a clip with no words lasts 0.5 s.
        const double duration = clip.durationS > 0 ? clip.durationS : lastEnd + 0.5;
        out.media.clips.append(ReviewMedia::Clip{
            source, clip.clipID, QUrl::fromLocalFile(QStringLiteral("/media/") + clip.clipID + QStringLiteral(".mov")),
            duration, t0, std::nullopt});
        t0 += duration;
    }
    out.transcript = Transcript(sources, paragraphs);
    return out;
}

TranscriptWord ReviewFixture::word(const QString& clip, qint64 clipIndex) const
{
    return transcript.word(wordID(clip, clipIndex)).value();
}

// Computed from the arguments alone, so an index with no word still yields an id; repeated indices
// collapse into one.
QSet<QUuid> ReviewFixture::ids(const QString& clip, std::initializer_list<qint64> clipIndices) const
{
    QSet<QUuid> out;
    for (qint64 i : clipIndices) out.insert(wordID(clip, i));
    return out;
}

QUuid id(const char* clip, qint64 clipIndex) { return ReviewFixture::wordID(s(clip), clipIndex); }

QSet<QUuid> ids(const char* clip, std::initializer_list<qint64> clipIndices)
{
    QSet<QUuid> out;
    for (qint64 i : clipIndices) out.insert(id(clip, i));
    return out;
}

WordBounds bounds(const TranscriptWord& w) { return WordBounds{w.start, w.end, w.localStart, w.localEnd}; }

FixtureClip spokenClip(const QString& clipID, const QString& text, double wordLength, double gap, double lead)
{
    FixtureClip clip{clipID, 0, {}, {}};
    double t = lead;
    const QStringList tokens = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString token : tokens) {
        FixtureWord w;
        // Only the exact token counts as a pause; it takes up `wordLength` like a word, and `make`
        // supplies its text.
        if (token == QStringLiteral("[pause]")) {
            w.pause = true;
        } else {
            // Both marks may stand on one token: "~um*" becomes "um", still a hidden trim, but
            // with filler replacing silence as its reason.
            if (token.startsWith(QLatin1Char('~'))) {
                w.hiddenTrim = true;
                w.reason = CutReason::silence;
                token.remove(0, 1);
            }
            if (token.endsWith(QLatin1Char('*'))) {
                w.reason = CutReason::filler;
                token.chop(1);
            }
            w.text = token;
        }
        w.localStart = t;
        w.localEnd = t + wordLength;
        t += wordLength + gap;
        clip.words.push_back(w);
    }
    return clip;
}

FixtureClip numberedClip(const QString& clipID, qint64 count, qint64 perParagraph, double wordLength, double gap)
{
    FixtureClip clip{clipID, 0, {}, {}};
    double t = 0.5;
    for (qint64 i = 0; i < count; ++i) {
        // With 120 words and 50 per paragraph this records 50 and 100; zero or less leaves a
        // single paragraph.
        if (perParagraph > 0 && i > 0 && i % perParagraph == 0) clip.paragraphStarts.push_back(i);
        clip.words.push_back(
            FixtureWord{QStringLiteral("w%1").arg(i), t, t + wordLength, std::nullopt, false, false, false});
        t += wordLength + gap;
    }
    return clip;
}

} // namespace kavri::test
