#pragma once

#include <QLabel>
#include <QWidget>

namespace kavri {

// The product's logo image, `size` px square.
class KavriMark : public QWidget {
    Q_OBJECT
public:
    explicit KavriMark(qreal size, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The artwork as a pixmap `size` px square.
    static QPixmap render(qreal size, qreal devicePixelRatio = 1);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_size;
};

// The product name set in type, `size` px.
class KavriWordmark : public QLabel {
    Q_OBJECT
public:
    explicit KavriWordmark(qreal size, QWidget* parent = nullptr);
};

// The mark over the wordmark; read by assistive technology as "Kavri".
class KavriLockup : public QWidget {
    Q_OBJECT
public:
    explicit KavriLockup(qreal size, QWidget* parent = nullptr);
    KavriMark* mark() const { return m_mark; }
    KavriWordmark* wordmark() const { return m_wordmark; }

private:
    KavriMark* m_mark;
    KavriWordmark* m_wordmark;
};

} // namespace kavri
