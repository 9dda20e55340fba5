#pragma once

#include "ui/review/screen/review_panes.h"

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

class QLabel;
class QStackedLayout;

namespace kavri {

class PlayerController;
class PlayerView;
class ReviewState;
class SymbolView;

// A small framed button of the transport bar: a symbol or a text on a
// rounded card, its fill and border given by the caller.
class TransportButton : public QAbstractButton {
    Q_OBJECT
public:
    TransportButton(QSize size, QWidget* parent = nullptr);

    void setSymbol(const QString& name);
    void setLook(const QColor& fill, const QColor& border);
    QString symbol() const { return m_symbol; }
    QColor fill() const { return m_fill; }
    QColor foreground() const;

    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QSize m_size;
    QString m_symbol;
    QColor m_fill;
    QColor m_border;
};

// The review's preview: a header naming the source on screen, the picture
// (or "No playable media"), and the transport bar with play, the speed
// badge, the clocks, the microphone marker and the selected range.
class PreviewPane : public QWidget {
    Q_OBJECT
public:
    PreviewPane(ReviewState& review, PlayerController& player, const ReviewPanes& panes, QWidget* parent = nullptr);

    // The header's detail: the selected source's file whatever the
    // playhead, else the file of the clip under the playhead; none when
    // there is no such file.
    std::optional<QString> sourceLabel() const;
    // The rung after the player's speed, wrapping from 32× to 1×; 1× off the ladder.
    static double nextSpeed(double speed);

    TransportButton* playButton() const { return m_play; }
    TransportButton* speedBadge() const { return m_badge; }
    QLabel* playheadClock() const { return m_clock; }
    QLabel* lengthClock() const { return m_length; }
    SymbolView* micMarker() const { return m_mic; }
    QLabel* rangeText() const { return m_range; }
    QLabel* noPlayableMedia() const { return m_nothing; }
    PlayerView* playerView() const { return m_view; }
    QWidget* header() const { return m_header; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshTransport();
    void refreshClocks();
    void refreshSource();
    void refreshRange();

    ReviewState& m_review;
    PlayerController& m_player;
    std::function<void(QWidget*, const std::optional<QString>&)> m_setDetail;
    QWidget* m_header = nullptr;
    QStackedLayout* m_picture = nullptr;
    PlayerView* m_view = nullptr;
    QLabel* m_nothing = nullptr;
    TransportButton* m_play = nullptr;
    TransportButton* m_badge = nullptr;
    QVariantAnimation* m_count = nullptr;
    QLabel* m_clock = nullptr;
    QLabel* m_length = nullptr;
    SymbolView* m_mic = nullptr;
    QLabel* m_range = nullptr;
    std::optional<QString> m_shownSource;
    bool m_sourceShownOnce = false;
};

} // namespace kavri
