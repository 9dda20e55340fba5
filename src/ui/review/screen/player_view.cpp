/*
 * Shows a player's newest frame and keeps that player drawing at the widget's size in device
 * pixels. Setting a player or resizing the view sends it the pixel size, and its frameReady signal
 * schedules a repaint, which then pulls the latest frame. A frame of another size than the view's
 * is scaled onto black until a matching one arrives.
 */
#include "ui/review/screen/player_view.h"

#include "ui/review/player/preview_player.h"

#include <QPaintEvent>
#include <QPainter>

namespace kavri {

PlayerView::PlayerView(PreviewPlayer* player, QWidget* parent) : QWidget(parent)
{
    // Every pixel is painted: nothing behind needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setPlayer(player);
}

void PlayerView::setPlayer(PreviewPlayer* player)
{
    if (m_player == player) return;
    disconnect(m_frames);
    m_player = player;
    if (m_player) {
        m_frames = connect(m_player, &PreviewPlayer::frameReady, this, qOverload<>(&QWidget::update));
        askForPixelSize();
    }
    update();
}

QRectF PlayerView::fittedRect(const QSizeF& picture, const QRectF& bounds)
{
    if (picture.width() <= 0 || picture.height() <= 0 || bounds.isEmpty()) return {};
    // A 1920 by 1080 picture in 400 by 400 becomes 400 by 225, with 87.5 above and below.
    const QSizeF fitted = picture.scaled(bounds.size(), Qt::KeepAspectRatio);
    return QRectF(bounds.x() + (bounds.width() - fitted.width()) / 2,
                  bounds.y() + (bounds.height() - fitted.height()) / 2, fitted.width(), fitted.height());
}

void PlayerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    askForPixelSize();
}

void PlayerView::askForPixelSize()
{
    if (!m_player || width() < 1 || height() < 1) return;
    // paintEvent rounds the same way, so the sizes can compare equal: 401 by 225 at ratio 1.5 is
    // 601.5 by 337.5 and asks for 602 by 338.
    m_player->setRenderSize((QSizeF(size()) * devicePixelRatioF()).toSize());
}

void PlayerView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QImage frame = m_player ? m_player->latestFrame() : QImage();
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (!frame.isNull() && frame.size() == pixels) {
        // The player drew it at our size, bars included: one blit.
        painter.drawImage(event->rect(), frame,
                          QRectF(QPointF(event->rect().topLeft()) * ratio, QSizeF(event->rect().size()) * ratio));
        return;
    }
    painter.fillRect(event->rect(), Qt::black);
    if (frame.isNull()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(fittedRect(frame.size(), rect()), frame);
}

} // namespace kavri
