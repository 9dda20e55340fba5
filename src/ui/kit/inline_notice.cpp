#include "ui/kit/inline_notice.h"

#include "ui/kit/accessibility.h"
#include "ui/kit/icons.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kavri {

QString InlineNotice::symbol(Tone tone)
{
    switch (tone) {
    case Tone::error:
        return QStringLiteral("exclamationmark.circle.fill");
    case Tone::warning:
        return QStringLiteral("exclamationmark.triangle.fill");
    case Tone::info:
        return QStringLiteral("info.circle.fill");
    case Tone::success:
        return QStringLiteral("checkmark.circle.fill");
    }
    return {};
}

QColor InlineNotice::colour(Tone tone)
{
    switch (tone) {
    case Tone::error:
        return Theme::failed;
    case Tone::warning:
        return Theme::processing;
    case Tone::info:
        return Theme::accent;
    case Tone::success:
        return Theme::ready;
    }
    return Theme::accent;
}

InlineNotice::InlineNotice(Tone tone, const QString& title, const std::optional<QString>& message, QWidget* trailing,
                           QWidget* parent)
    : QWidget(parent), m_tone(tone), m_trailing(trailing)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);

    // The symbol sits one pixel lower than the title's top, in the caption's size.
    m_symbol = new SymbolView(symbol(tone), Theme::Typography::caption().pixelSize() + 1, colour(tone));
    m_symbol->setContentsMargins(0, 1, 0, 0);
    row->addWidget(m_symbol, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    // Wrapped onto as many lines as the width needs, never cut short.
    m_title = PlainText::wrappingLabel(title, Theme::Typography::captionMedium(), Theme::textPrimary, QWIDGETSIZE_MAX);
    texts->addWidget(m_title);
    if (message) {
        m_message =
            PlainText::wrappingLabel(*message, Theme::Typography::caption(), Theme::textSecondary, QWIDGETSIZE_MAX);
        texts->addWidget(m_message);
    }
    texts->addStretch(1);
    row->addLayout(texts, 1);
    if (trailing) row->addWidget(trailing, 0, Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Read as one notification, the title, then the message: a screen reader
    // says a notification as it comes into view, where an alert it reads
    // only when it takes the focus.
    Accessibility::describe(this, {QAccessible::Notification, {}, {}});
    setAccessibleName(title);
    if (message) setAccessibleDescription(*message);
}

void InlineNotice::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A notice that appears is said at once, wherever the focus is.
    Accessibility::announce(this, QAccessible::Alert);
}

void InlineNotice::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor c = colour(m_tone);
    Theme::kavriPanel(p, rect(), Theme::withOpacity(c, 0.1), 10, Theme::withOpacity(c, 0.28), 1);
}

} // namespace kavri
