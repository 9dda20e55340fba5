/*
 * Builds a one-row strip of title, stretch, detail and optional trailing widget. The strings are
 * kept beside the labels, so the getters return what was set rather than what is drawn, and the
 * constructor hands the first detail to setDetail() so one place decides its visibility.
 */
#include "ui/review/bars/pane_header.h"

#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"
#include "ui/review/bars/bar_look.h"

#include <QHBoxLayout>
#include <QLabel>

namespace kavri {

PaneHeader::PaneHeader(const QString& title, const std::optional<QString>& detail, QWidget* trailing, QWidget* parent)
    : QWidget(parent), m_titleText(title), m_trailing(trailing)
{
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);

    m_title = PlainText::label(title.toUpper(), bars::spacedCapitals(), Theme::textSecondary, this);
    // Fixed holds the label at its size hint, so a shortage of width falls on the trailing widget.
    m_title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    row->addStretch(1);

    m_detail = PlainText::label(QString(), bars::monospaced(10), Theme::textTertiary, this);
    m_detail->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_detail, 0, Qt::AlignVCenter);

    if (m_trailing) {
        // Takes what the texts leave.
        m_trailing->setParent(this);
        QSizePolicy policy = m_trailing->sizePolicy();
        // Preferred may shrink below the size hint, which Fixed or Minimum would refuse; the
        // vertical policy is kept.
        policy.setHorizontalPolicy(QSizePolicy::Preferred);
        m_trailing->setSizePolicy(policy);
        // An explicit minimum, so the layout may squeeze it below its own.
        m_trailing->setMinimumWidth(1);
        // The strip stays 30 high whatever the trailing view holds.
        m_trailing->setMaximumHeight(kHeight);
        row->addWidget(m_trailing, 0, Qt::AlignVCenter);
    }
    setDetail(detail);
}

void PaneHeader::setTitle(const QString& title)
{
    // Keeps the caller's case: after "Notes", title() returns "Notes" while the label shows
    // "NOTES".
    m_titleText = title;
    m_title->setText(title.toUpper());
}

void PaneHeader::setDetail(const std::optional<QString>& detail)
{
    m_detailText = detail;
    m_detail->setText(detail.value_or(QString()));
    // Hidden, the label takes no room in the row; an empty but present string still leaves it
    // visible.
    m_detail->setVisible(detail.has_value());
}

} // namespace kavri
