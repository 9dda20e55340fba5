#pragma once

#include "model/transcript.h"
#include "ui/transcript/flow_layout.h"
#include "ui/transcript/word_frame_store.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kavri::transcript {

// Where the paragraphs and words of the transcript list stand, in content
// coordinates, at one width. Paragraphs are laid out exactly from the top
// down, as far as someone needs them; every paragraph below that point has
// a height estimated from cheap word widths, so a long transcript can show
// its first page (with a scroll range close to the final one) without
// measuring every word first. What is laid out never moves again: only the
// estimated part below it changes as it is reached.
//
// Widget-free; the widths come from the two functions it is given.
class TranscriptLayout {
public:
    static constexpr double kSideInset = 24;
    static constexpr double kTopInset = 16;
    static constexpr double kBottomInset = 48;
    static constexpr double kParagraphSpacing = 24;
    static constexpr double kStripeWidth = 3;
    static constexpr double kStripeGap = 10;
    static constexpr double kWordSpacing = 5;
    static constexpr double kLineSpacing = 9;
    static constexpr double kWordsInsetY = 2;
    // A transcript this long is laid out whole at once.
    static constexpr qsizetype kWholeBelowWords = 2000;

    struct Measure {
        // A token's width as painted, and a cheap guess at it.
        std::function<double(const QString&)> exact;
        std::function<double(const QString&)> estimate;
        double tokenHeight = 0;
    };
    // A laid-out word; its rectangle is the frame of the same number.
    struct WordBox {
        const TranscriptWord* word = nullptr; // into the paragraphs the layout holds
        qsizetype paragraph = 0;
    };
    struct ParagraphBox {
        QUuid id;
        QUuid sourceID;
        double top = 0;
        double height = 0; // estimated until laid out; 0 without shown words
        QRectF stripe;     // empty until laid out
        qsizetype shownWords = 0;
        qsizetype firstWord = 0; // into words(), once laid out
        qsizetype endWord = 0;
        double spanStart = 0;
        double spanEnd = 0;
    };

    explicit TranscriptLayout(Measure measure, qsizetype wholeBelowWords = kWholeBelowWords);

    // Starts again: paragraphs starting above `needed` are laid out exactly
    // (all of them when the transcript is short), the rest estimated.
    void reset(const QList<TranscriptParagraph>& paragraphs, double width, bool isRTL, bool showsCuts, double needed);
    // Takes a new revision of the same paragraphs in which every shown word
    // keeps its place (a cut with cuts shown, say): the positions stay and
    // the words are the new ones. Gives the paragraphs that changed, or
    // none, leaving the layout as it was, when a word would move.
    std::optional<QList<qsizetype>> adopt(const QList<TranscriptParagraph>& paragraphs);
    // The estimates of earlier resets no longer hold: a guessed width changed.
    void forgetEstimates();
    // Estimates ahead, at the present width, the paragraphs of a reset to
    // come (cuts shown or hidden), as that reset would, so that it guesses no
    // word itself. Goes on where the last call stopped, until `until` has
    // passed after one paragraph at least; true once every one is estimated.
    bool estimateAhead(const QList<TranscriptParagraph>& paragraphs, bool showsCuts,
                       std::chrono::steady_clock::time_point until);
    // Lays out every paragraph that starts above y.
    void layOutThrough(double y);
    void layOutThroughParagraph(qsizetype index);
    // Lays out paragraphs until about `words` more words are placed, or
    // (after one paragraph at least) until `until` has passed.
    void layOutMore(qsizetype words,
                    std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max());
    void layOutAll();
    bool isComplete() const { return m_laidOut == qsizetype(m_paragraphs.size()); }
    qsizetype laidOutParagraphs() const { return m_laidOut; }

    // Exact down to the last laid-out paragraph, estimated below it.
    double contentHeight() const { return m_contentHeight; }
    const std::vector<ParagraphBox>& paragraphs() const { return m_paragraphs; }
    // The laid-out words, in order.
    const std::vector<WordBox>& words() const { return m_words; }
    const QRectF& wordRect(qsizetype index) const { return m_frames.at(index).rect; }
    const WordFrameStore& frames() const { return m_frames; }
    std::optional<qsizetype> wordIndex(const QUuid& id) const;
    std::optional<qsizetype> paragraphIndex(const QUuid& id) const;
    // The paragraph holding a shown word, laid out or not.
    std::optional<qsizetype> paragraphOfWord(const QUuid& id) const;
    // The first paragraph whose box reaches down to y.
    qsizetype firstParagraphBelow(double y) const;

    // Whether a word of the given paragraphs takes a place in the text.
    static bool isShown(const TranscriptWord& w, bool showsCuts)
    {
        return !w.isHiddenTrim && (!w.cutReason || showsCuts);
    }

private:
    bool isShown(const TranscriptWord& w) const { return isShown(w, m_showsCuts); }
    bool sameShownWords(const QList<TranscriptWord>& a, const QList<TranscriptWord>& b) const;
    void layOutNext();
    // Tops of the estimated paragraphs, and the content height.
    void placeRest();

    Measure m_measure;
    qsizetype m_wholeBelowWords;
    QList<TranscriptParagraph> m_source; // a shared copy: never changed, so word pointers stay valid
    double m_wordsWidth = 0;
    double m_wordsLeft = 0;
    bool m_isRTL = false;
    bool m_showsCuts = true;

    std::vector<ParagraphBox> m_paragraphs;
    std::vector<WordBox> m_words;
    WordFrameStore m_frames;
    QHash<QUuid, qsizetype> m_paragraphIndex;
    qsizetype m_laidOut = 0;
    double m_y = 0;               // below the last laid-out paragraph with words
    bool m_anyWordsAbove = false; // spacing goes only between paragraphs with words
    double m_contentHeight = 0;

    // Estimated paragraphs of this reset and the one before, by their words
    // and whether cuts were shown, at one width and direction: showing and
    // hiding cuts back and forth guesses no word again.
    struct Estimate {
        QList<TranscriptWord> words; // held, so that the key stays theirs
        qsizetype shownWords = 0;
        double height = 0;
    };
    using EstimateKey = std::pair<const TranscriptWord*, bool>;
    Estimate estimate(const TranscriptParagraph& p, bool showsCuts);
    const Estimate* knownEstimate(const EstimateKey& key, qsizetype words) const;
    QHash<EstimateKey, Estimate> m_estimates;
    QHash<EstimateKey, Estimate> m_earlierEstimates;
    double m_estimatesWidth = -1;
    bool m_estimatesRTL = false;

    std::vector<FlowLayout::Token> m_tokens;
    std::vector<WordFrameStore::Frame> m_line;
};

} // namespace kavri::transcript
