/*
 * Builds the review's preview and keeps it in step with the player, the selection and the
 * document. Clicks on play and on the speed badge only tell the player controller; its change
 * signals then run the refresh methods, which read the state anew. The refreshes are split by what
 * they update: the transport controls with the picture page, the clocks, the header's source name,
 * and the selected range. The constructor runs each of them once at the end, because signals
 * report only later changes.
 */
#include "ui/review/screen/preview_pane.h"

#include "export/missing_media.h"
#include "review/review_state.h"
#include "review/timecode.h"
#include "ui/kit/icons.h"
#include "ui/kit/motion.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"
#include "ui/review/player/player_controller.h"
#include "ui/review/player/preview_player.h"
#include "ui/review/player/transport.h"
#include "ui/review/screen/player_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace kavri {

namespace {

QFont monospaced(int px, QFont::Weight weight)
{
    QFont f = Theme::Typography::code();
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

// The black behind the picture, at 0.85 over the pane.
class PictureArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::withOpacity(Qt::black, 0.85));
    }
};

// The bar under the picture, with its hairline along the top.
class TransportBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::panel);
        painter.fillRect(QRect(0, 0, width(), 1), Theme::stroke);
    }
};

} // namespace

TransportButton::TransportButton(QSize size, QWidget* parent)
    : QAbstractButton(parent), m_size(size), m_fill(Theme::card), m_border(Theme::stroke)
{
    setFixedSize(size);
    setFocusPolicy(Qt::NoFocus);
}

void TransportButton::setSymbol(const QString& name)
{
    // refreshTransport sets the symbol on every run, mostly unchanged; the comparison spares those
    // repaints.
    if (m_symbol == name) return;
    m_symbol = name;
    update();
}

void TransportButton::setLook(const QColor& fill, const QColor& border)
{
    if (m_fill == fill && m_border == border) return;
    m_fill = fill;
    m_border = border;
    update();
}

QColor TransportButton::foreground() const { return isEnabled() ? Theme::textPrimary : Theme::textTertiary; }

bool TransportButton::event(QEvent* event)
{
    // A tooltip shown by PlainText ends the event here, so the base class does not show its own as
    // well.
    if (PlainText::showToolTip(this, event)) return true;
    return QAbstractButton::event(event);
}

void TransportButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Theme::kavriPanel(painter, QRectF(rect()), m_fill, 4, m_border, 1);
    // A symbol wins over the text. Its 11 px glyph is centred in whole pixels: on a 26 by 22
    // button it lands at 7, 5.
    if (!m_symbol.isEmpty()) {
        const int px = 11;
        const QPixmap glyph = Icons::pixmap(m_symbol, px, foreground(), devicePixelRatioF());
        painter.drawPixmap(QPoint((width() - px) / 2, (height() - px) / 2), glyph);
        return;
    }
    painter.setFont(font());
    painter.setPen(foreground());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

PreviewPane::PreviewPane(ReviewState& review, PlayerController& player, const ReviewPanes& panes, QWidget* parent)
    : QWidget(parent), m_review(review), m_player(player), m_setDetail(panes.setPaneDetail)
{
    setObjectName(QStringLiteral("previewPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // paneHeader has to be set, since calling an empty std::function throws. setPaneDetail may be
    // empty: refreshSource checks the copy kept in m_setDetail, so `panes` itself is not needed
    // after construction.
    m_header = panes.paneHeader(QStringLiteral("Preview"), this);
    column->addWidget(m_header);

    auto* picture = new PictureArea(this);
    m_picture = new QStackedLayout(picture);
    // The cast gives null for a backend that is not a PreviewPlayer; the view then has no frames
    // to show and paints black.
    m_view = new PlayerView(qobject_cast<PreviewPlayer*>(player.backend()), picture);
    m_view->setObjectName(QStringLiteral("playerView"));
    m_nothing = PlainText::label(QStringLiteral("No playable media"), Theme::Typography::system(12),
                                 Theme::textTertiary, picture);
    m_nothing->setAlignment(Qt::AlignCenter);
    m_nothing->setWordWrap(true);
    m_nothing->setContentsMargins(24, 0, 24, 0);
    m_nothing->setObjectName(QStringLiteral("noPlayableMedia"));
    m_picture->addWidget(m_view);
    m_picture->addWidget(m_nothing);
    column->addWidget(picture, 1);

    auto* bar = new TransportBar(this);
    bar->setFixedHeight(36);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);

    m_play = new TransportButton(QSize(26, 22), bar);
    m_play->setObjectName(QStringLiteral("playButton"));
    connect(m_play, &QAbstractButton::clicked, &m_player, &PlayerController::toggle);
    row->addWidget(m_play);

    m_badge = new TransportButton(QSize(34, 22), bar);
    m_badge->setObjectName(QStringLiteral("speedBadge"));
    m_badge->setFont(monospaced(10, QFont::Medium));
    m_badge->setCursor(Qt::PointingHandCursor);
    // The badge's text is not touched here: it follows when speedChanged runs refreshTransport, so
    // a speed set from elsewhere shows in the same way.
    connect(m_badge, &QAbstractButton::clicked, this, [this] { m_player.setSpeed(nextSpeed(m_player.speed())); });
    // A new speed counts its way there; the last step shows it exactly.
    m_count = new QVariantAnimation(m_badge);
    m_count->setObjectName(QStringLiteral("count"));
    // Steps on the way are rounded to whole numbers: counting from 1 to 4, a value of 2.6 is
    // labelled as 3. The end value is passed on unrounded, so a fractional speed would still show
    // as it is.
    connect(m_count, &QVariantAnimation::valueChanged, m_badge, [this](const QVariant& v) {
        const double at = v.toDouble();
        m_badge->setText(Transport::label(at == m_count->endValue().toDouble() ? at : std::round(at)));
    });
    row->addWidget(m_badge);

    m_clock = PlainText::label(QString(), monospaced(11, QFont::Medium), Theme::textPrimary, bar);
    m_clock->setObjectName(QStringLiteral("playheadClock"));
    row->addWidget(m_clock);
    m_length = PlainText::label(QString(), monospaced(11, QFont::Normal), Theme::textTertiary, bar);
    m_length->setObjectName(QStringLiteral("lengthClock"));
    row->addWidget(m_length);

    m_mic = new SymbolView(QStringLiteral("waveform"), 10, Theme::textTertiary, bar);
    m_mic->setObjectName(QStringLiteral("micMarker"));
    m_mic->setToolTip(QStringLiteral("Playing the synced external mic"));
    row->addWidget(m_mic);
    row->addStretch(1);

    m_range = PlainText::label(QString(), monospaced(11, QFont::Normal), Theme::textSecondary, bar);
    m_range->setObjectName(QStringLiteral("rangeText"));
    row->addWidget(m_range);
    column->addWidget(bar);

    // Whatever refreshTransport reads from the player needs its change signal in this list, or the
    // controls go stale until another signal happens to run it.
    for (auto signal :
         {&PlayerController::isPlayingChanged, &PlayerController::speedChanged, &PlayerController::isReversingChanged,
          &PlayerController::isJoggingChanged, &PlayerController::keptDurationChanged,
          &PlayerController::usesExternalAudioChanged, &PlayerController::missingMediaChanged})
        connect(&m_player, signal, this, &PreviewPane::refreshTransport);
    for (auto signal : {&PlayerController::keptTimeChanged, &PlayerController::keptDurationChanged,
                        &PlayerController::isAuditioningChanged, &PlayerController::auditionTimeChanged,
                        &PlayerController::auditionDurationChanged})
        connect(&m_player, signal, this, &PreviewPane::refreshClocks);
    // The playhead signals are here because, with no source selected, the name depends on the clip
    // under the playhead. They can fire often during playback; refreshSource drops the runs that
    // change nothing.
    for (auto signal :
         {&PlayerController::keptTimeChanged, &PlayerController::rangesChanged, &PlayerController::isPlayingChanged,
          &PlayerController::isAuditioningChanged, &PlayerController::auditionTimeChanged})
        connect(&m_player, signal, this, &PreviewPane::refreshSource);
    connect(&m_review.selection(), &ReviewSelection::selectedSourceIDChanged, this, &PreviewPane::refreshSource);
    connect(&m_review.document(), &ReviewDocument::transcriptChanged, this, &PreviewPane::refreshSource);
    connect(&m_review.document(), &ReviewDocument::mediaChanged, this, &PreviewPane::refreshSource);
    connect(&m_review.selection(), &ReviewSelection::selectedRangeChanged, this, &PreviewPane::refreshRange);
    // A text field being edited keeps the space bar for typing.
    connect(&m_review, &ReviewState::isEditingTextChanged, this, &PreviewPane::refreshTransport);

    refreshTransport();
    refreshClocks();
    refreshSource();
    refreshRange();
}

double PreviewPane::nextSpeed(double speed)
{
    const std::optional<int> rung = Transport::rung(speed);
    if (!rung) return 1;
    // The remainder wraps the ladder: with n rungs, the last index n - 1 gives n % n = 0, the
    // first rung.
    return Transport::speeds[size_t((*rung + 1) % int(Transport::speeds.size()))];
}

std::optional<QString> PreviewPane::sourceLabel() const
{
    const Transcript& transcript = m_review.document().transcript();
    // A selection settles the answer. If the transcript does not know the selected source, the
    // result is none, with no fall back to the playhead.
    if (const auto& selected = m_review.selection().selectedSourceID()) {
        const auto source = transcript.source(*selected);
        return source ? std::optional(source->filename) : std::nullopt;
    }
    const double t = m_player.timelineTime();
    const QList<ReviewMedia::Clip>& clips = m_review.document().media().clips;
    // Walks from the last clip back and takes the first that has started, which relies on the
    // clips being in order of their start. With starts 0, 5 and 12 and a time of 7, the clip at 12
    // is passed over and the one at 5 is taken. The clip's end is not looked at, so a time beyond
    // the last clip still names that clip; a time before the first start gives none.
    for (auto it = clips.crbegin(); it != clips.crend(); ++it) {
        if (it->timelineStartS <= t) {
            const auto source = transcript.source(it->sourceID);
            return source ? std::optional(source->filename) : std::nullopt;
        }
    }
    return std::nullopt;
}

void PreviewPane::refreshTransport()
{
    // A kept duration of zero counts as nothing to play: it swaps the picture for the message and
    // disables both play and the badge.
    const bool playable = m_player.keptDuration() > 0;
    m_picture->setCurrentWidget(playable ? static_cast<QWidget*>(m_view) : m_nothing);
    // A moved or deleted file is named, so the user knows what to put back.
    const QStringList& missing = m_player.missingMedia();
    m_nothing->setText(missing.isEmpty() ? QStringLiteral("No playable media")
                                         : QStringLiteral("No playable media\n") + missingMediaSentence(missing));

    m_play->setEnabled(playable);
    m_play->setSymbol(m_player.isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    m_play->setToolTip(m_player.isPlaying()
                           ? QStringLiteral("Pause (space or K)")
                           : QStringLiteral("Play (space or L — press L again to speed up, J to go back)"));
    // The empty sequence takes the shortcut away; isEditingTextChanged runs this method again to
    // put it back once editing ends.
    m_play->setShortcut(m_review.isEditingText() ? QKeySequence() : QKeySequence(Qt::Key_Space));

    const double speed = m_player.speed();
    m_badge->setEnabled(playable);
    // Direction is carried as the sign, so 2 in reverse becomes -2 and a change of direction alone
    // also counts as a new number.
    const double shown = m_player.isReversing() ? -speed : speed;
    // The comparison is with the count's target, not with the text on the badge. This method also
    // runs for other signals, and while a count from 1 to 4 shows 2 such a run must not start it
    // over. The empty text marks the first fill.
    if (m_badge->text().isEmpty() || shown != m_count->endValue().toDouble()) {
        // From the number on show, also when a count is still under way.
        const double from = m_count->state() == QAbstractAnimation::Running ? m_count->currentValue().toDouble()
                            : m_count->endValue().isValid()                 ? m_count->endValue().toDouble()
                                                                            : shown;
        // Order matters here: `from` has to be read before the stop and before the new ends
        // replace the old ones. A count to 4 interrupted at 2.6 by a new target of 8 thus goes on
        // from 2.6.
        m_count->stop();
        {
            // Setting the ends can make the animation work out its current value again and emit
            // valueChanged. Blocked, that does not write a passing number to the badge before the
            // count starts.
            const QSignalBlocker quiet(m_count);
            m_count->setStartValue(from);
            m_count->setEndValue(shown);
        }
        // The first fill is written directly, without a count, and so is a change for which
        // Motion::run returns false. Otherwise the valueChanged handler writes the text.
        if (m_badge->text().isEmpty() || !Motion::run(*m_count, Motion::kFocusMs, QEasingCurve::OutCubic))
            m_badge->setText(Transport::label(shown));
    }
    // The test uses the plain speed, not the signed one, so reversing at 1 keeps the neutral card
    // while other speeds get the accent.
    if (speed == 1)
        m_badge->setLook(Theme::card, Theme::stroke);
    else
        m_badge->setLook(Theme::withOpacity(Theme::accent, 0.22), Theme::withOpacity(Theme::accent, 0.55));
    m_badge->setToolTip(m_player.isJogging()
                            ? QStringLiteral("Searching — picture only, this footage will not decode at this speed")
                            : QStringLiteral("Playback speed — click to cycle 1× up to 32×"));

    m_mic->setVisible(m_player.usesExternalAudio());
}

void PreviewPane::refreshClocks()
{
    m_clock->setText(Timecode::string(m_player.displayTime()));
    m_length->setText(QStringLiteral("/ ") + Timecode::string(m_player.displayDuration()));
}

void PreviewPane::refreshSource()
{
    const std::optional<QString> label = sourceLabel();
    // The flag is needed because m_shownSource starts out as none. Without it a first label of
    // none would look already shown, and the header would not be told to clear its detail.
    if (m_sourceShownOnce && label == m_shownSource) return;
    m_sourceShownOnce = true;
    m_shownSource = label;
    if (m_setDetail) m_setDetail(m_header, label);
}

void PreviewPane::refreshRange()
{
    const auto& range = m_review.selection().selectedRange();
    // Without a range the label is only hidden and keeps its old text; the text is set again
    // whenever a range is there.
    m_range->setVisible(range.has_value());
    if (range)
        m_range->setText(Timecode::string(range->lower) + QStringLiteral(" – ") + Timecode::string(range->upper));
}

void PreviewPane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::panel);
}

} // namespace kavri
