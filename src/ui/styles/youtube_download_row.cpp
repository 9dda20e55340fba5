/*
 * Builds the row's widgets once and afterwards only rewrites what they show. The constructor and
 * setDownload both store a copy of the download and end in refresh, which works out icon, texts,
 * colours, tooltips and bar from that copy through the static functions state, title and
 * statusLabel. A press on the button changes nothing in the row itself: it only calls the given
 * callback, and the row keeps its look until setDownload brings new data.
 */
#include "ui/styles/youtube_download_row.h"

#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/styles/row_parts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace kavri::styles {

YouTubeDownloadRow::YouTubeDownloadRow(const app::YouTubeDownload& download, std::function<void()> onCancel,
                                       QWidget* parent)
    : QWidget(parent), m_download(download), m_onCancel(std::move(onCancel))
{
    // The children are created without a parent; the layout installed on this row hands them to
    // it, so the row owns and deletes them.
    setObjectName(QStringLiteral("youtubeDownloadRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(16);

    const int symbolPx = Theme::Typography::caption().pixelSize();
    m_icon = new SymbolView(QStringLiteral("arrow.down.circle"), symbolPx, Theme::processing);
    m_icon->setFixedWidth(16);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    m_title = new ClampedText(Theme::Typography::caption(), Theme::textPrimary, 1);
    m_detail = new ClampedText(Theme::Typography::footnote(), Theme::textTertiary, 2);
    column->addWidget(m_title);
    column->addWidget(m_detail);
    // The stretch of 1 gives the spare width to the texts, while icon, bar and button keep their
    // own size.
    row->addLayout(column, 1);
    row->addSpacing(16);

    m_bar = new FractionBar(0, Theme::processing);
    row->addWidget(m_bar, 0, Qt::AlignVCenter);

    m_cancel = new SymbolButton(QStringLiteral("xmark.circle.fill"), symbolPx, Theme::textTertiary);
    m_cancel->setObjectName(QStringLiteral("cancelDownload"));
    connect(m_cancel, &SymbolButton::clicked, this, [this] {
        // The same callback serves cancelling and dismissing, and it may be empty.
        if (m_onCancel) m_onCancel();
    });
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    // Must stay last: refresh uses every child widget created above.
    refresh();
}

void YouTubeDownloadRow::setDownload(const app::YouTubeDownload& download)
{
    m_download = download;
    refresh();
}

YouTubeDownloadRow::State YouTubeDownloadRow::state(const app::YouTubeDownload& download)
{
    // Tested first because a download that fails midway can still hold its last progress.
    if (download.failure) return State::failed;
    return download.progress ? State::downloading : State::fetching;
}

QString YouTubeDownloadRow::statusLabel(const app::YouTubeDownload& download)
{
    if (!download.progress) return QStringLiteral("Fetching video info…");
    // Progress is a fraction: 0.426 gives 42.6 and reads "Downloading 43%".
    const double percent = *download.progress * 100;
    // The downloader's value is not clamped; one no percentage can stand for
    // reads without a number rather than as a wrapped one.
    if (!std::isfinite(percent) || std::abs(percent) >= double(std::numeric_limits<qint64>::max()))
        return QStringLiteral("Downloading…");
    return QStringLiteral("Downloading ") + QString::number(std::llround(percent)) + QLatin1Char('%');
}

QString YouTubeDownloadRow::title(const app::YouTubeDownload& download)
{
    // Until a title is known, the video's ID stands in for it.
    return download.title ? *download.title : QStringLiteral("YouTube \u00b7 ") + download.youtubeID;
}

void YouTubeDownloadRow::refresh()
{
    const State s = state(m_download);
    const bool failed = s == State::failed;
    m_icon->setName(failed ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("arrow.down.circle"));
    m_icon->setColour(failed ? Theme::failed : Theme::processing);
    m_title->setText(title(m_download));
    m_detail->setText(failed ? *m_download.failure : statusLabel(m_download));
    m_detail->setColour(failed ? Theme::failed : Theme::textTertiary);
    // The whole failure text stays readable on hover; the empty string removes an old tooltip once
    // the download no longer fails.
    m_detail->setToolTip(failed ? *m_download.failure : QString());
    m_bar->setVisible(s == State::downloading);
    // Progress is read only in this state, since it is empty while fetching and may be empty after
    // a failure.
    if (s == State::downloading) m_bar->setFraction(*m_download.progress);
    m_cancel->setToolTip(failed ? QStringLiteral("Dismiss") : QStringLiteral("Cancel this download"));
}

} // namespace kavri::styles
