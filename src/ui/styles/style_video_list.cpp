/*
 * Shows a profile's downloads and videos as one scrolling column of rows under a line of counts.
 * setContent takes the complete current lists: it updates or creates one row per id, deletes the
 * rows whose id is gone, and lays the column out again only when the sequence of ids has changed.
 * The rows live in two hashes keyed by id and the laid-out sequence in m_order; the layout step
 * looks the ids up in those hashes, so both must be up to date before it runs.
 */
#include "ui/styles/style_video_list.h"

#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"
#include "ui/styles/style_video_row.h"
#include "ui/styles/youtube_download_row.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

namespace kavri::styles {

namespace {

// The rows' panel: the card look with its line inside the edge.
class CardPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        Theme::kavriPanel(p, rect(), Theme::card, 10, Theme::stroke, 1);
    }
};

} // namespace

StyleVideoList::StyleVideoList(Actions actions, ProcessingBarFactory processingBar, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions)), m_processingBar(std::move(processingBar))
{
    setObjectName(QStringLiteral("videoList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* header = new QVBoxLayout;
    header->setSpacing(2);
    header->addWidget(
        PlainText::label(QStringLiteral("Analyzed videos"), Theme::Typography::heading(), Theme::textPrimary));
    m_counts = PlainText::label(QString(), Theme::Typography::footnote(), Theme::textSecondary);
    m_counts->setObjectName(QStringLiteral("videoCounts"));
    header->addWidget(m_counts);
    column->addLayout(header);

    auto* panel = new CardPanel;
    auto* panelLayout = new QVBoxLayout(panel);
    // One pixel of margin keeps the rows off the one pixel line that paintEvent draws inside the
    // edge.
    panelLayout->setContentsMargins(1, 1, 1, 1);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("videoRows"));
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addStretch(1);
    m_scroll = clearScrollArea(content);
    m_scroll->setAccessibleName(QStringLiteral("Reference videos"));
    panelLayout->addWidget(m_scroll);
    // The panel is as tall as its rows, up to the height the pane offers.
    column->addWidget(panel, 1);
}

QString StyleVideoList::counts(qsizetype added, qsizetype analyzed)
{
    return QString::number(added) + QStringLiteral(" added \u00b7 ") + QString::number(analyzed)
           + QStringLiteral(" analyzed");
}

void StyleVideoList::setContent(const std::vector<app::YouTubeDownload>& downloads,
                                const std::vector<StyleVideo>& videos, qsizetype analyzed)
{
    // Downloads are left out of the first number: two downloads and three videos, one of them
    // analyzed, read as 3 added and 1 analyzed.
    m_counts->setText(counts(qsizetype(videos.size()), analyzed));

    std::vector<QUuid> order;
    order.reserve(downloads.size() + videos.size());
    QSet<QUuid> liveDownloads;
    QSet<QUuid> liveVideos;
    QWidget* content = m_scroll->widget();
    for (const app::YouTubeDownload& d : downloads) {
        order.push_back(d.id);
        liveDownloads.insert(d.id);
        if (YouTubeDownloadRow* row = m_downloadRows.value(d.id)) {
            row->setDownload(d);
            continue;
        }
        // The callback keeps copies of the id and the function, because `d` refers into the
        // caller's vector and the row lives on after this call.
        const QUuid id = d.id;
        auto cancel = m_actions.cancelDownload;
        m_downloadRows.insert(id, new YouTubeDownloadRow(
                                      d,
                                      [cancel, id] {
                                          if (cancel) cancel(id);
                                      },
                                      content));
    }
    for (const StyleVideo& v : videos) {
        order.push_back(v.id);
        liveVideos.insert(v.id);
        if (StyleVideoRow* row = m_videoRows.value(v.id)) {
            row->setVideo(v);
            continue;
        }
        // The row starts without a resume callback because that callback needs the row's own
        // pointer, which exists only once it is built.
        auto* row = new StyleVideoRow(v, {}, m_processingBar, content);
        // The video as its row shows it when clicked.
        row->setOnResume([resume = m_actions.resume, row] {
            if (resume) resume(row->video());
        });
        m_videoRows.insert(v.id, row);
    }

    // Deleting a row widget also removes its layout item, and erase returns the next position, so
    // the loop advances only past rows it keeps.
    for (auto it = m_downloadRows.begin(); it != m_downloadRows.end();) {
        if (liveDownloads.contains(it.key())) {
            ++it;
            continue;
        }
        delete it.value();
        it = m_downloadRows.erase(it);
    }
    for (auto it = m_videoRows.begin(); it != m_videoRows.end();) {
        if (liveVideos.contains(it.key())) {
            ++it;
            continue;
        }
        delete it.value();
        it = m_videoRows.erase(it);
    }
    if (order == m_order) return;
    m_order = std::move(order);

    // Same rows in a new order, or new rows: lay the column out again.
    while (m_column->count() > 0) delete m_column->takeAt(0);
    // Deleting the layout items above left their widgets alone. The dividers are thrown away here;
    // the rows stay and are added again below.
    qDeleteAll(m_dividers);
    m_dividers.clear();
    // Three ids give row, divider, row, divider, row and then the stretch that holds them at the
    // top.
    for (size_t i = 0; i < m_order.size(); ++i) {
        QWidget* row = m_downloadRows.value(m_order[i]);
        if (!row) row = m_videoRows.value(m_order[i]);
        m_column->addWidget(row);
        // A child created after its parent became visible stays hidden until it is shown
        // explicitly.
        row->show();
        if (i + 1 < m_order.size()) {
            auto* divider = rowDivider(content);
            m_dividers.append(divider);
            m_column->addWidget(divider);
            divider->show();
        }
    }
    m_column->addStretch(1);
}

QList<QWidget*> StyleVideoList::shownItems() const
{
    QList<QWidget*> out;
    for (int i = 0; i < m_column->count(); ++i)
        if (QWidget* w = m_column->itemAt(i)->widget()) out.append(w);
    return out;
}

} // namespace kavri::styles
