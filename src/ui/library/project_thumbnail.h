#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

class QPainter;

namespace kavri::library {

// The start and end colours of a placeholder's gradient.
struct ThumbnailPalette {
    QColor start;
    QColor end;
    bool operator==(const ThumbnailPalette&) const = default;
};

// The picture at the top of a project card: the project's image fitted on the
// panel colour, or a film-strip placeholder coloured by the project's seed, or
// the draft placeholder that asks for footage. Fills whatever frame it gets.
class ProjectThumbnail : public QWidget {
    Q_OBJECT
public:
    ProjectThumbnail(qint64 seed, bool isDraft, QImage image, QWidget* parent = nullptr);

    void set(qint64 seed, bool isDraft, QImage image);

    // The magnitude of the seed modulo four; the most negative seed has no
    // magnitude and takes palette 0.
    static int paletteIndex(qint64 seed);
    static ThumbnailPalette palette(qint64 seed, bool isDraft);
    static void paint(QPainter& painter, const QRectF& frame, qint64 seed, bool isDraft, const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 m_seed;
    bool m_isDraft;
    QImage m_image;
};

} // namespace kavri::library
