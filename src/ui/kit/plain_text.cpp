/*
 * Builds labels and tool tips that show strings exactly as given. Both label builders set the
 * plain-text format before the text goes in, so QLabel never inspects it for markup, and both take
 * their colour through setColour(). Tool tips have no such format setting, so showToolTip()
 * escapes the string instead.
 */
#include "ui/kit/plain_text.h"

#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>

namespace kavri::PlainText {

QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font);
    setColour(l, colour);
    return l;
}

namespace {
class WrappingLabel : public QLabel {
public:
    WrappingLabel(int maxWidth, QWidget* parent) : QLabel(parent), m_maxWidth(maxWidth) {}

    QSize sizeHint() const override
    {
        const QMargins m = contentsMargins();
        // The spare pixel keeps text that just fits from wrapping. With no margins and a limit of
        // 300, text 120 wide asks for 121, while text 450 wide asks for 300 and wraps to the
        // height that width needs.
        const int natural = fontMetrics().horizontalAdvance(text()) + 1 + m.left() + m.right();
        const int width = qMin(m_maxWidth, natural);
        return {width, heightForWidth(width)};
    }

private:
    int m_maxWidth;
};
} // namespace

QLabel* wrappingLabel(const QString& text, const QFont& font, const QColor& colour, int maxWidth, QWidget* parent)
{
    auto* l = new WrappingLabel(maxWidth, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(font);
    l->setText(text);
    l->setMaximumWidth(maxWidth);
    setColour(l, colour);
    return l;
}

void setColour(QLabel* label, const QColor& colour)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    label->setPalette(p);
}

bool showToolTip(QWidget* widget, QEvent* event)
{
    if (event->type() != QEvent::ToolTip) return false;
    const QString tip = widget->toolTip();
    auto* help = static_cast<QHelpEvent*>(event);
    // With no tip to show, a tip still on screen is taken down. The event is marked ignored, yet
    // the result is true, so the caller skips its base class.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // QToolTip guesses the format; escaped rich text is the one way to make
    // it show the string exactly as given.
    QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal), widget);
    return true;
}

} // namespace kavri::PlainText
