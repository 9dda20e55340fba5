/*
 * Builds a centred column once, in the constructor: the symbol, the texts, then the caller's
 * actions. Without a message no label is made, so messageView() returns null and its users must
 * check for that. No method here changes the content afterwards.
 */
#include "ui/kit/empty_state_view.h"

#include "ui/kit/icons.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kavri {

EmptyStateView::EmptyStateView(const QString& symbol, const QString& title, const std::optional<QString>& message,
                               QWidget* actions, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // A 28-px symbol font draws its glyphs about 30 px tall.
    m_symbol = new SymbolView(symbol, 30, Theme::textFaint);
    column->addWidget(m_symbol, 0, Qt::AlignHCenter);

    // Nested so that title and message sit 5 px apart while the outer column keeps 16 px between
    // its parts.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    m_title = PlainText::label(title, Theme::Typography::heading(), Theme::textPrimary);
    m_title->setAlignment(Qt::AlignHCenter);
    texts->addWidget(m_title, 0, Qt::AlignHCenter);
    if (message) {
        m_message =
            PlainText::wrappingLabel(*message, Theme::Typography::caption(), Theme::textSecondary, kMessageMaxWidth);
        m_message->setAlignment(Qt::AlignHCenter);
        texts->addWidget(m_message, 0, Qt::AlignHCenter);
    }
    column->addLayout(texts);
    // The layout makes the actions a child of this view, which then deletes them with itself.
    if (actions) column->addWidget(actions, 0, Qt::AlignHCenter);
}

} // namespace kavri
