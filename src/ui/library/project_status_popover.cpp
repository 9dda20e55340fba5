/*
 * Builds a small popup from one project's state and keeps its height matched to its content. A new
 * project value either updates the bar and sentence in place or, when the status changes or there
 * is no bar, replaces the whole column through rebuild. Both paths end in fitHeight, since a new
 * sentence may wrap to a different number of lines. Resume and closing are only reported by
 * signals; the popup changes no project itself.
 */
#include "ui/library/project_status_popover.h"

#include "ui/kit/kavri_button.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/status_badge.h"
#include "ui/kit/theme.h"
#include "ui/library/processing_bar.h"
#include "ui/library/project_card.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace kavri::library {

ProjectStatusPopover::ProjectStatusPopover(const Project& project, QWidget* parent)
    : QWidget(parent, Qt::Popup), m_project(project)
{
    setObjectName(QStringLiteral("projectStatusPopover"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    // The width stays; only the height follows the content.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    rebuild();
}

QString ProjectStatusPopover::detail(const Project& project)
{
    if (project.status != ProjectStatus::paused)
        return QStringLiteral("Kavri is working on this cut. You can close this and come back — it keeps running.");
    if (!project.pause) return QStringLiteral("Paused. Resume picks the job up where it stopped, with nothing lost.");
    return *project.pause->errorDescription();
}

void ProjectStatusPopover::setProject(const Project& project)
{
    if (project == m_project) return;
    const bool sameShape = project.status == m_project.status;
    m_project = project;
    // A bar exists only while processing, so progress ticks take this path and keep their widgets.
    // A changed paused project has no bar and is rebuilt.
    if (sameShape && m_bar) {
        m_bar->setFraction(m_project.progressFraction.value_or(0));
        m_detail->setText(detail(m_project));
        fitHeight();
        return;
    }
    rebuild();
}

void ProjectStatusPopover::fitHeight()
{
    // The layout has to take in the new text before it is measured.
    layout()->activate();
    const int height = heightForWidth(kWidth);
    // Without a height-for-width item in the layout, heightForWidth gives -1 and the size hint is
    // used.
    setFixedHeight(height > 0 ? height : sizeHint().height());
}

void ProjectStatusPopover::rebuild()
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, because a rebuild may run inside the Resume
            // button's own click. Hiding at once keeps the old widget from showing over the new
            // ones.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over the layout item; deleting it leaves its widget alone.
        delete item;
    }
    // The old widgets are about to go, so the accessors must not return them. Each pointer stays
    // null unless its status calls for the widget.
    m_bar = nullptr;
    m_resume = nullptr;
    column->addWidget(
        new StatusBadge(ProjectCard::statusLabel(m_project.status), ProjectCard::statusColour(m_project.status)), 0,
        Qt::AlignLeft);
    if (m_project.status == ProjectStatus::processing) {
        m_bar = new ProcessingBar(m_project.progressFraction.value_or(0), true);
        column->addWidget(m_bar);
    }
    // The text width is 280 less the two 16 px margins, 248.
    m_detail =
        PlainText::wrappingLabel(detail(m_project), Theme::Typography::caption(), Theme::textSecondary, kWidth - 32);
    m_detail->setObjectName(QStringLiteral("detail"));
    column->addWidget(m_detail);
    if (m_project.status == ProjectStatus::paused) {
        m_resume = new KavriButton(QStringLiteral("Resume"), KavriButton::Kind::primary, KavriButton::Size::small);
        m_resume->setObjectName(QStringLiteral("resume"));
        m_resume->setSymbol(QStringLiteral("play.fill"));
        connect(m_resume, &KavriButton::clicked, this, &ProjectStatusPopover::resumeRequested);
        column->addWidget(m_resume, 0, Qt::AlignLeft);
    }
    // Shown now rather than on the next turn, so the height counts them.
    for (int i = 0; i < column->count(); ++i)
        if (QWidget* w = column->itemAt(i)->widget()) w->show();
    fitHeight();
}

void ProjectStatusPopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Theme::kavriPanel(painter, QRectF(rect()), Theme::panel, 8, Theme::strokeStrong, 1);
}

void ProjectStatusPopover::hideEvent(QHideEvent* event)
{
    // Any hide reports closed, including a popup dismissed by a click outside it.
    QWidget::hideEvent(event);
    Q_EMIT closed();
}

} // namespace kavri::library
