#pragma once

#include "model/transcript.h"
#include "ui/transcript/flow_layout.h"
#include "ui/transcript/transcript_actions.h"
#include "ui/transcript/word_frame_store.h"

#include <QAbstractScrollArea>
#include <QEasingCurve>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QSet>
#include <QVariantAnimation>

#include <optional>
#include <vector>

class QMenu;

namespace kavri {
class ReviewState;
class ReviewViewState;
} // namespace kavri

namespace kavri::transcript {

// The paragraph list of the transcript pane: one custom-painted, virtualised
// scroll area. Paragraphs are laid out as running text once per width and
// transcript revision (word widths cached per text); painting covers only
// the exposed rectangle, and a selection, find, hover or playhead change
// repaints only the words it changes. Every edit is a call on the review.
class TranscriptView : public QAbstractScrollArea {
    Q_OBJECT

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
    static constexpr double kDragDistance = 3;

    TranscriptView(ReviewState& review, ReviewViewState& view, QWidget* parent = nullptr);
    ~TranscriptView() override;

    const WordFrameStore& frames();
    const TranscriptActions& actions() const { return m_actions; }
    // Content height of the whole transcript at the present width.
    double contentHeight();
    // Content (scrolled) coordinates of a viewport point, and back.
    QPointF toContent(QPointF viewportPoint) const;
    QRectF toViewport(const QRectF& content) const;
    // A word's rectangle in viewport coordinates, when it is laid out.
    std::optional<QRectF> wordRect(const QUuid& id);
    std::optional<QRectF> paragraphRect(const QUuid& id);

    std::optional<QUuid> hoveredWordID() const { return m_hovered; }
    std::optional<QUuid> spokenWordID() const { return m_spoken; }
    std::optional<QUuid> playheadParagraphID() const { return m_playheadParagraph; }

    // The player's position moved (timeline seconds). With `follow`, a new
    // playhead paragraph is scrolled to the centre.
    void setPlayheadTime(double timelineSeconds, bool follow = true);
    // Brings a paragraph to the vertical centre; eased unless motion is off.
    void scrollToParagraph(const QUuid& id, int milliseconds, QEasingCurve::Type easing = QEasingCurve::OutCubic);
    bool isScrolling() const;

    // The word menu for a word under the pointer (none: no items).
    QMenu* makeContextMenu(const std::optional<QUuid>& wordID, QWidget* parent);
    // How many layouts were made; for tests and benchmarks of the cache.
    qint64 layoutCount() const { return m_layoutCount; }
    // Lays out now when the cache no longer matches.
    void ensureLayout();

Q_SIGNALS:
    // A programmatic scroll ended, or the content moved under the words.
    void geometryMoved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct WordBox {
        TranscriptWord word;
        QRectF rect; // content coordinates
        qsizetype paragraph = 0;
    };
    struct ParagraphBox {
        QUuid id;
        double top = 0;
        double height = 0;
        QRectF stripe;
        QColor tint;
        qsizetype firstWord = 0;
        qsizetype endWord = 0;
        double spanStart = 0;
        double spanEnd = 0;
    };
    struct LayoutKey {
        double width = -1;
        bool valid = false;
    };

    void invalidateLayout();
    void layoutNow();
    double tokenWidth(const QString& text);
    void paintWord(QPainter& p, const WordBox& box, double offset) const;
    void updateWord(const QUuid& id);
    void updateWords(const QSet<QUuid>& before, const QSet<QUuid>& after);
    void setHovered(const std::optional<QUuid>& id);
    void refreshScrollRange();
    void handleClick(const QUuid& id, Qt::KeyboardModifiers modifiers, int clickCount);
    void refreshSpoken();
    qsizetype firstParagraphBelow(double y) const;

    ReviewState& m_review;
    ReviewViewState& m_view;
    TranscriptActions m_actions;
    WordFrameStore m_frames;
    QFont m_font;
    QFontMetricsF m_metrics;
    double m_tokenHeight = 0;
    QHash<QString, double> m_widths;
    std::vector<WordBox> m_words;
    std::vector<ParagraphBox> m_paragraphs;
    QHash<QUuid, qsizetype> m_wordIndex;
    QHash<QUuid, qsizetype> m_paragraphIndex;
    double m_contentHeight = 0;
    LayoutKey m_key;
    qint64 m_layoutCount = 0;

    // What is painted now, to repaint only what changes.
    QSet<QUuid> m_shownSelection;
    QSet<QUuid> m_shownMatches;
    std::optional<QUuid> m_hovered;
    std::optional<QUuid> m_spoken;
    std::optional<QUuid> m_playheadParagraph;
    double m_playhead = -1;

    // Press, drag and our own click counting.
    std::optional<QPointF> m_pressPoint; // content coordinates
    std::optional<QUuid> m_pressWord;
    Qt::KeyboardModifiers m_pressModifiers;
    bool m_dragging = false;
    int m_clickCount = 0;
    ulong m_lastPressTime = 0;
    QPointF m_lastPressPoint;

    QVariantAnimation m_scroll;
};

} // namespace kavri::transcript
