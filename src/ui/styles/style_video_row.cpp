/*
 * Builds the row of one reference video and keeps its widgets in step with the StyleVideo it
 * holds. The constructor creates the lasting widgets and ends in refresh; setVideo stores a
 * changed video and calls refresh again, so refresh is where state reaches the widgets. The static
 * functions derive texts, symbols and colours from a video or status without needing a row. The
 * progress bar and the badge are replaced rather than updated, which is why refresh also edits the
 * layout.
 */
#include "ui/styles/style_video_row.h"

#include "ui/kit/icons.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/status_badge.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <memory>

namespace kavri::styles {

namespace {

// Day, abbreviated month and year in the order and words of the locale.
QString formatDay(const QDateTime& when, const QString& localeName)
{
    const icu::Locale locale =
        localeName.isEmpty() ? icu::Locale::getDefault() : icu::Locale(localeName.toUtf8().constData());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    // Without a generator there is no locale pattern to ask for, so Qt's short date in Qt's
    // default locale stands in, whatever `localeName` says.
    if (U_FAILURE(status)) return QLocale().toString(when.toLocalTime().date(), QLocale::ShortFormat);
    // The skeleton names the wanted fields, not their order; the generator turns it into the
    // locale's own pattern, such as "Mar 5, 2024" for en_US and "5 Mar 2024" for en_GB.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"yMMMd"), status);
    // ICU calls do nothing once `status` holds a failure, so one check after this line covers the
    // pattern and the format.
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status)) return QLocale().toString(when.toLocalTime().date(), QLocale::ShortFormat);
    icu::UnicodeString out;
    format.format(UDate(when.toMSecsSinceEpoch()), out);
    // The length goes along because getBuffer does not promise a terminating null.
    return QString::fromUtf16(out.getBuffer(), out.length());
}

} // namespace

StyleVideoRow::StyleVideoRow(const StyleVideo& video, std::function<void()> onResume,
                             ProcessingBarFactory processingBar, QWidget* parent)
    : QWidget(parent), m_video(video), m_onResume(std::move(onResume)), m_processingBar(std::move(processingBar))
{
    setObjectName(QStringLiteral("styleVideoRow"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(16, 10, 16, 10);
    m_row->setSpacing(16);

    const int symbolPx = Theme::Typography::caption().pixelSize();
    m_icon = new SymbolView(symbol(video.status), symbolPx, symbolColour(video.status));
    m_icon->setFixedWidth(16);
    m_row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(4);
    m_name = new ClampedText(Theme::Typography::caption(), Theme::textPrimary, 1);
    titleLine->addWidget(m_name, 0);
    m_youtube = new SymbolView(QStringLiteral("play.rectangle.fill"), Theme::Typography::micro().pixelSize(),
                               Theme::textTertiary);
    m_youtube->setObjectName(QStringLiteral("youtubeMark"));
    m_youtube->installEventFilter(this);
    titleLine->addWidget(m_youtube, 0, Qt::AlignVCenter);
    titleLine->addStretch(1);
    column->addLayout(titleLine);
    m_detail = new ClampedText(Theme::Typography::footnote(), Theme::textTertiary, 2);
    column->addWidget(m_detail);
    m_row->addLayout(column, 1);
    m_row->addSpacing(16);

    m_restart = new KavriButton(QString(), KavriButton::Kind::primary, KavriButton::Size::small);
    m_restart->setObjectName(QStringLiteral("restartIngest"));
    // m_onResume is read at the click, so a callback given later through setOnResume takes effect
    // without a new connection.
    connect(m_restart, &KavriButton::clicked, this, [this] {
        if (m_onResume) m_onResume();
    });
    m_row->addWidget(m_restart, 0, Qt::AlignVCenter);
    m_badge = new StatusBadge(video.status);
    m_row->addWidget(m_badge, 0, Qt::AlignVCenter);
    refresh();
}

void StyleVideoRow::setVideo(const StyleVideo& video)
{
    // The list hands each row it keeps its video again on every update; an equal one leaves the
    // widgets and the current bar untouched.
    if (video == m_video) return;
    m_video = video;
    refresh();
}

QString StyleVideoRow::publishedLabel(const std::optional<QDateTime>& publishedAt, const QString& localeName)
{
    if (!publishedAt || !publishedAt->isValid()) return QStringLiteral("Publish date unknown");
    return QStringLiteral("Published ") + formatDay(*publishedAt, localeName);
}

// An empty result makes refresh hide the button. A failed video gets "Retry" only if it has a url,
// while queued and paused ones get their title without that condition.
std::optional<QString> StyleVideoRow::restartTitle(const StyleVideo& video)
{
    switch (video.status) {
    case StyleVideoStatus::queued:
        return QStringLiteral("Analyze");
    case StyleVideoStatus::paused:
        return QStringLiteral("Resume");
    case StyleVideoStatus::failed:
        if (video.url) return QStringLiteral("Retry");
        return std::nullopt;
    case StyleVideoStatus::analyzing:
    case StyleVideoStatus::analyzed:
        return std::nullopt;
    }
    return std::nullopt;
}

QColor StyleVideoRow::noteColour(const StyleVideo& video)
{
    // Without a note the detail line shows the publish date, which takes the quiet colour. A note
    // of any severity other than warning counts as a failure.
    if (!video.note) return Theme::textTertiary;
    if (video.noteSeverity == StyleVideo::NoteSeverity::warning) return Theme::processing;
    return Theme::failed;
}

QString StyleVideoRow::restartToolTip(const StyleVideo& video)
{
    // A pause takes precedence over a note, so a paused video that also has a note explains the
    // pause here.
    if (video.pause)
        return video.pause->userMessage()
               + QStringLiteral("\n\nResume picks the job up where it stopped: everything already done is kept.");
    if (video.note) return *video.note;
    return QStringLiteral("Pick the ingest up where it stopped");
}

QString StyleVideoRow::symbol(StyleVideoStatus status)
{
    switch (status) {
    case StyleVideoStatus::queued:
        return QStringLiteral("clock");
    case StyleVideoStatus::analyzing:
        return QStringLiteral("waveform");
    case StyleVideoStatus::paused:
        return QStringLiteral("pause.circle.fill");
    case StyleVideoStatus::analyzed:
        return QStringLiteral("checkmark.circle.fill");
    case StyleVideoStatus::failed:
        return QStringLiteral("exclamationmark.triangle.fill");
    }
    return QStringLiteral("clock");
}

bool StyleVideoRow::eventFilter(QObject* watched, QEvent* event)
{
    // The source address is the service's text: never rich text.
    if (watched == m_youtube && PlainText::showToolTip(m_youtube, event)) return true;
    return QWidget::eventFilter(watched, event);
}

QColor StyleVideoRow::symbolColour(StyleVideoStatus status) { return StatusBadge::colour(status); }

void StyleVideoRow::refresh()
{
    m_icon->setName(symbol(m_video.status));
    m_icon->setColour(symbolColour(m_video.status));
    m_name->setText(m_video.filename);
    m_youtube->setVisible(m_video.youtubeID.has_value());
    m_youtube->setToolTip(m_video.sourceURL ? m_video.sourceURL->toString() : QStringLiteral("Added from YouTube"));
    m_detail->setText(m_video.note ? *m_video.note : publishedLabel(m_video.publishedAt));
    m_detail->setColour(noteColour(m_video));
    // The detail line is cut after two lines, so the tooltip carries the note in full.
    m_detail->setToolTip(m_video.note ? *m_video.note : QString());

    // The bar comes from outside, so a new fraction means a new bar.
    const std::optional<double> fraction =
        m_video.status == StyleVideoStatus::analyzing ? m_video.progress : std::nullopt;
    // An empty optional differs from 0.0, so an analysis starting at zero still gets its bar.
    // Going from 0.4 to 0.5 swaps the bar, a new note at 0.5 leaves it alone, and leaving the
    // analyzing status removes it.
    if (fraction != m_barFraction) {
        if (m_bar) {
            m_row->removeWidget(m_bar);
            delete m_bar;
            m_bar = nullptr;
        }
        if (fraction && m_processingBar) {
            m_bar = m_processingBar(*fraction, true);
            m_bar->setFixedWidth(120);
            // Looking up the button's index puts the bar directly before it, whatever stands to
            // the left.
            m_row->insertWidget(m_row->indexOf(m_restart), m_bar, 0, Qt::AlignVCenter);
        }
        m_barFraction = fraction;
    }

    const std::optional<QString> restart = restartTitle(m_video);
    m_restart->setVisible(restart.has_value());
    if (restart) {
        m_restart->setText(*restart);
        m_restart->setToolTip(restartToolTip(m_video));
    }
    // Comparing labels keeps the badge while its text would stay the same, as in the first
    // refresh, which follows right after the badge was built from the same status.
    if (m_badge->label() != StatusBadge::label(m_video.status)) {
        auto* badge = new StatusBadge(m_video.status);
        // The layout hands back the old badge's item: ours to delete.
        delete m_row->replaceWidget(m_badge, badge);
        delete m_badge;
        m_badge = badge;
    }
}

} // namespace kavri::styles
