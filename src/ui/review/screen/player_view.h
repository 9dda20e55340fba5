#pragma once

#include "ui/review/player/preview_player.h"

#include <QPointer>
#include <QWidget>

namespace kavri {

// The picture of the review's media player: its latest frame, fitted inside
// the view on black. The player draws at the view's pixel size, so a paint
// is one blit; while a resize is catching up the old frame is scaled to fit.
// Handles no input.
class PlayerView : public QWidget {
    Q_OBJECT
public:
    explicit PlayerView(PreviewPlayer* player, QWidget* parent = nullptr);

    PreviewPlayer* player() const { return m_player; }
    // Shows another player; the same one again changes nothing.
    void setPlayer(PreviewPlayer* player);

    // Where a picture of `picture` pixels lands inside `bounds`: as large as
    // fits, aspect kept, centred.
    static QRectF fittedRect(const QSizeF& picture, const QRectF& bounds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void askForPixelSize();

    QPointer<PreviewPlayer> m_player;
    QMetaObject::Connection m_frames;
};

} // namespace kavri
