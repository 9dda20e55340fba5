/*
 * Lays out an icon, two lines of text and one button in a row on an accent-tinted panel. A click
 * on the button is passed on as `teachRequested`; the banner does nothing else with it, so
 * showing, hiding and acting are up to its owner.
 */
#include "ui/library/generic_settings_banner.h"

#include "ui/kit/icons.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kavri::library {

GenericSettingsBanner::GenericSettingsBanner(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("genericSettingsBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    row->addWidget(new SymbolView(Icons::wand, 15, Theme::accent), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(PlainText::label(QStringLiteral("Projects cut with generic settings"),
                                      Theme::Typography::bodyMedium(), Theme::textPrimary));
    QLabel* line = PlainText::label(
        QStringLiteral("Teach Kavri your style — add a few published videos and every cut follows your numbers."),
        Theme::Typography::caption(), Theme::textSecondary);
    // The sentence wraps in a narrow window instead of forcing the banner's width.
    line->setWordWrap(true);
    texts->addWidget(line);
    // The texts have the only stretch in the row, so they take the spare width and the button
    // stays at the right edge.
    row->addLayout(texts, 1);
    row->addSpacing(16);
    m_teach = new KavriButton(QStringLiteral("Add your videos"));
    m_teach->setObjectName(QStringLiteral("addYourVideos"));
    connect(m_teach, &KavriButton::clicked, this, &GenericSettingsBanner::teachRequested);
    row->addWidget(m_teach, 0, Qt::AlignVCenter);
}

void GenericSettingsBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Theme::kavriPanel(painter, QRectF(rect()), Theme::accentMuted, 10, Theme::stroke, 1);
}

} // namespace kavri::library
