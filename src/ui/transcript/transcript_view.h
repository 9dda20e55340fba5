#pragma once

#include "model/transcript.h"
#include "ui/transcript/transcript_actions.h"
#include "ui/transcript/transcript_layout.h"
#include "ui/transcript/word_frame_store.h"

#include <QAbstractScrollArea>
#include <QEasingCurve>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <QVariantAnimation>

#include <array>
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
// transcript revision (word widths cached per text): what the viewport shows
// at once, the rest a slice at a time while the application is idle, or
// sooner where something needs it. Painting covers only the exposed
// rectangle, and a selection, find, hover or playhead change repaints only
// the words it changes. Every edit is a call on the review.
class TranscriptView : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr double kSideInset = TranscriptLayout::kSideInset;
    static constexpr double kStripeWidth = TranscriptLayout::kStripeWidth;
    static constexpr double kDragDistance = 3;

    TranscriptView(ReviewState& review, ReviewViewState& view, QWidget* parent = nullptr);
    ~TranscriptView() override;

    // Every word of the transcript laid out.
    const WordFrameStore& frames();
    // The words laid out so far: at least what the viewport shows.
    const WordFrameStore& laidOutFrames();
    // Whether the word takes a place in the text now, laid out or not.
    bool isShownWord(const QUuid& id);
    // The word a click or the keys last reached.
    const std::optional<QUuid>& focusedWordID() const { return m_focusWord; }
    const TranscriptActions& actions() const { return m_actions; }
    // Content height of the whole transcript at the present width; in part
    // estimated until the layout is complete.
    double contentHeight();
    // Content (scrolled) coordinates of a viewport point, and back.
    QPointF toContent(QPointF viewportPoint) const;
    QRectF toViewport(const QRectF& content) const;
    // A word's rectangle in viewport coordinates, when it is laid out.
    std::optional<QRectF> wordRect(const QUuid& id);
    // Runs while a click on a word of a suggestion waits to open its card.
    QTimer& presentSoon() { return m_presentSoon; }
    std::optional<QRectF> paragraphRect(const QUuid& id);

    std::optional<QUuid> hoveredWordID() const { return m_hovered; }
    std::optional<QUuid> spokenWordID() const { return m_spoken; }
    std::optional<QUuid> playheadParagraphID() const { return m_playheadParagraph; }
    // What a plain single click on the word does.
    void pressWord(const QUuid& id);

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
    // Lays out now what the viewport shows, afresh when the cache no longer
    // matches.
    void ensureLayout();
    bool isLayoutComplete() const { return m_key.valid && m_layout.isComplete(); }
    // Whether work waits for the application to be idle.
    bool hasIdleWork() const { return m_rest.isActive(); }
    // Lays out the rest once the changes have stopped coming for a moment;
    // tests read whether it is held back.
    const QTimer& layOutRestSoon() const { return m_rest; }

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
    using ParagraphBox = TranscriptLayout::ParagraphBox;
    struct LayoutKey {
        double width = -1;
        bool valid = false;
    };

    void invalidateLayout();
    void onTranscriptChanged();
    // Lays out through content y, and follows a changed content height.
    void layOutThrough(double y);
    void layOutRest();
    // Puts the next idle slice off until changes stop coming.
    void holdRest();
    void layoutNow();
    double tokenWidth(const QString& text);
    double estimatedWidth(const QString& text);
    // r: viewport coordinates.
    void paintWord(QPainter& p, const TranscriptWord& w, const QRectF& r) const;
    void updateWord(const QUuid& id);
    void updateWords(const QSet<QUuid>& before, const QSet<QUuid>& after);
    void setHovered(const std::optional<QUuid>& id);
    void refreshScrollRange();
    void press(QMouseEvent& event, bool doubleClick);
    void handleClick(const QUuid& id, Qt::KeyboardModifiers modifiers, int clickCount);
    void presentPending();
    void refreshSpoken();
    void setFocusWord(const QUuid& id);
    // Assistive technology hears of the words laid out since `before` were,
    // or (`afresh`) that all were laid out anew, once the layout is done.
    void noteLaidOut(qsizetype before, bool afresh = false);
    void announceLaidOut();

    ReviewState& m_review;
    ReviewViewState& m_view;
    TranscriptActions m_actions;
    QFont m_font;
    QFontMetricsF m_metrics;
    QHash<QString, double> m_widths;
    std::array<double, 128> m_asciiAdvances;
    QHash<char16_t, double> m_otherAdvances;
    TranscriptLayout m_layout;
    QTimer m_rest;
    LayoutKey m_key;
    qint64 m_layoutCount = 0;

    // What is painted now, to repaint only what changes.
    QSet<QUuid> m_shownSelection;
    QSet<QUuid> m_shownMatches;
    std::optional<QUuid> m_hovered;
    std::optional<QUuid> m_spoken;
    std::optional<QUuid> m_playheadParagraph;
    double m_playhead = -1;
    std::optional<QUuid> m_focusWord;
    QTimer m_announce;
    std::optional<qsizetype> m_announceFrom;
    bool m_announceReplaced = false;

    // Press, drag and our own click counting.
    std::optional<QPointF> m_pressPoint; // content coordinates
    std::optional<QUuid> m_pressWord;
    Qt::KeyboardModifiers m_pressModifiers;
    bool m_dragging = false;
    int m_clickCount = 0;
    ulong m_lastPressTime = 0;
    QPointF m_lastPressPoint;
    // A click on a word of a suggestion opens its card once no second click
    // can follow: the card, a popup, would swallow the next press.
    QTimer m_presentSoon;
    std::optional<QUuid> m_presentWord;

    QVariantAnimation m_scroll;
};

} // namespace kavri::transcript
