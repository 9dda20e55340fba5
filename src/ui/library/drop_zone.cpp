/*
 * Takes files from a drag or from the file panel and passes the fitting ones on through one
 * signal. A drop and a pick both end in `handle`, which filters with `keep`, emits `added`, and
 * puts up a refusal message when something was left out. `m_rejection`, `m_count` and `m_targeted`
 * hold what the zone shows: the first two feed the status line, the last drives an ease that tints
 * border, fill and symbol. The zone does not raise its own count when files are added, so the
 * owner reports it through `setCount`.
 */
#include "ui/library/drop_zone.h"

#include "app/app_state.h"
#include "ui/kit/file_dialog_choice.h"
#include "ui/kit/icons.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/motion.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"

#include <QDragEnterEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace kavri::library {

namespace {

// The panel's name filters for the given families ("video/*").
QStringList nameFilters(const QStringList& mimeTypes)
{
    // With no families there is no filter, and `dialogPicker` then leaves the panel's own default
    // in place.
    if (mimeTypes.isEmpty()) return {};
    QStringList patterns;
    const QMimeDatabase database;
    for (const QMimeType& type : database.allMimeTypes())
        for (const QString& family : mimeTypes) {
            const QString prefix = family.endsWith(QLatin1String("/*")) ? family.chopped(1) : family;
            if (type.name() == family || (family.endsWith(QLatin1String("/*")) && type.name().startsWith(prefix)))
                patterns << type.globPatterns();
        }
    // Several types can share one pattern, so repeats are dropped before the patterns are joined
    // into a single "Media (…)" filter.
    patterns.removeDuplicates();
    return {QStringLiteral("Media (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')')};
}

// The picker a zone starts with. It returns as soon as the panel is open, so `done` runs later,
// and the caller must allow for the zone being gone by then.
void dialogPicker(QWidget* zone, const QStringList& mimeTypes, std::function<void(const QList<QUrl>&)> done)
{
    auto* dialog = new QFileDialog(zone->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setWindowModality(Qt::WindowModal);
    // The first family alone decides which start folder is used; an empty list counts as video.
    const bool audio = !mimeTypes.isEmpty() && mimeTypes.first().startsWith(QLatin1String("audio/"));
    DialogFolders::startIn(dialog, audio ? QStringLiteral("audio") : QStringLiteral("video"));
    if (const QStringList filters = nameFilters(mimeTypes); !filters.isEmpty()) dialog->setNameFilters(filters);
    whenFilesChosen(dialog, zone, std::move(done));
    dialog->open();
}

} // namespace

// A-roll and B-roll differ only in title, symbol and description. Filter, refusal and file check
// follow from the role, and the check keeps its own copy of it because it outlives this call.
DropZone::Kind DropZone::forRole(ProjectFileRole role)
{
    Kind kind;
    kind.title = projectFileRoleLabel(role);
    kind.accepts = [role](const QUrl& url) { return app::AppState::acceptsFile(url, role); };
    const bool audio = role == ProjectFileRole::externalAudio;
    kind.refusal = audio ? QStringLiteral("Only audio files") : QStringLiteral("Only video files");
    kind.mimeTypes = {audio ? QStringLiteral("audio/*") : QStringLiteral("video/*")};
    switch (role) {
    case ProjectFileRole::externalAudio:
        kind.symbol = QStringLiteral("waveform");
        kind.description = QStringLiteral("Lav or shotgun recording to sync.");
        break;
    case ProjectFileRole::bRoll:
        kind.symbol = QStringLiteral("film.stack");
        kind.description = QStringLiteral("Cutaways and screen recordings.");
        break;
    case ProjectFileRole::aRoll:
        kind.symbol = QStringLiteral("person.fill.viewfinder");
        kind.description = QStringLiteral("The talking-head takes Kavri cuts.");
        break;
    }
    return kind;
}

DropZone::DropZone(Kind kind, int count, QWidget* parent)
    : QWidget(parent),
      m_kind(std::move(kind)),
      m_count(count),
      m_picker(dialogPicker),
      m_target(new Motion::Ease(this, QStringLiteral("targeted"), Motion::kFocusMs, [this] {
          // The ease is made in the initializer list, before the symbol exists, hence the null
          // check.
          if (m_symbol) m_symbol->setColour(m_target->blend(Theme::textTertiary, Theme::accent));
          update();
      }))
{
    setObjectName(QStringLiteral("dropZone"));
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    column->addStretch(1);
    m_symbol = new SymbolView(m_kind.symbol, 18, Theme::textTertiary);
    column->addWidget(m_symbol, 0, Qt::AlignHCenter);
    column->addWidget(PlainText::label(m_kind.title, Theme::Typography::subheading(), Theme::textPrimary), 0,
                      Qt::AlignHCenter);
    QLabel* description =
        PlainText::wrappingLabel(m_kind.description, Theme::Typography::footnote(), Theme::textSecondary, 320);
    description->setAlignment(Qt::AlignHCenter);
    column->addWidget(description, 0, Qt::AlignHCenter);
    column->addSpacing(2);
    m_browse = new KavriButton(QStringLiteral("Browse…"), KavriButton::Kind::secondary, KavriButton::Size::small);
    m_browse->setObjectName(QStringLiteral("browse"));
    connect(m_browse, &KavriButton::clicked, this, &DropZone::browse);
    column->addWidget(m_browse, 0, Qt::AlignHCenter);
    // The single space holds the line open while there is nothing to say, so the layout does not
    // shift when a message appears. `statusText` returns the same space for that reason.
    m_status = PlainText::label(QStringLiteral(" "), Theme::Typography::label(), Theme::textSecondary);
    m_status->setObjectName(QStringLiteral("status"));
    column->addWidget(m_status, 0, Qt::AlignHCenter);
    column->addStretch(1);
    refreshStatus();
}

void DropZone::setCount(int count)
{
    if (count == m_count) return;
    m_count = count;
    refreshStatus();
}

// A missing `accepts` lets every local file through. Order and duplicates are left as they came.
QList<QUrl> DropZone::keep(const QList<QUrl>& urls, const Kind& kind)
{
    QList<QUrl> kept;
    for (const QUrl& url : urls)
        if (url.isLocalFile() && (!kind.accepts || kind.accepts(url))) kept.append(url);
    return kept;
}

// With three files of which one is unfit, `added` carries two, and since 2 < 3 the refusal shows
// as well. If none fit, only the refusal shows. An empty list does nothing.
void DropZone::handle(const QList<QUrl>& urls)
{
    if (urls.isEmpty()) return;
    const QList<QUrl> kept = keep(urls, m_kind);
    if (!kept.isEmpty()) Q_EMIT added(kept);
    if (kept.size() < urls.size()) {
        m_rejection = m_kind.refusal;
        // Each refusal clears the message on its own timer, whatever shows then.
        auto* timer = new QTimer(this);
        // The timer is a child of the zone, so it goes with it and its callback cannot run on a
        // deleted zone. `rejectionTimers` also finds it through that parentage.
        timer->setSingleShot(true);
        timer->setInterval(kRejectionMs);
        connect(timer, &QTimer::timeout, this, [this, timer] {
            m_rejection.reset();
            refreshStatus();
            // Deleted later because this code runs inside the timer's own signal.
            timer->deleteLater();
        });
        timer->start();
        refreshStatus();
    }
}

QList<QTimer*> DropZone::rejectionTimers() const
{
    QList<QTimer*> running;
    // A timer that has fired stays a child until its deferred deletion, so only active ones are
    // counted.
    for (QTimer* t : findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
        if (t->isActive()) running.append(t);
    return running;
}

void DropZone::browse()
{
    if (!m_picker) return;
    // The panel may answer after the zone has been destroyed; the guarded pointer turns that
    // answer into a no-op.
    QPointer<DropZone> self(this);
    m_picker(this, m_kind.mimeTypes, [self](const QList<QUrl>& urls) {
        if (self) self->handle(urls);
    });
}

QString DropZone::statusText() const
{
    // A refusal hides the count until its timer clears it; a count of 3 then reads "3 added".
    if (m_rejection) return *m_rejection;
    if (m_count > 0) return QString::number(m_count) + QStringLiteral(" added");
    return QStringLiteral(" ");
}

void DropZone::refreshStatus()
{
    m_status->setText(statusText());
    PlainText::setColour(m_status, m_rejection ? Theme::failed : Theme::ready);
}

// Repeated calls with the same value return early, so the ease is not set off again.
void DropZone::setTargeted(bool targeted)
{
    if (targeted == m_targeted) return;
    m_targeted = targeted;
    m_target->setOn(targeted);
}

void DropZone::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel in on each side puts the one-pixel line on pixel centres and keeps it inside
    // the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(shape, m_target->blend(Theme::panel, Theme::accentMuted));
    QPen pen(m_target->blend(Theme::strokeStrong, Theme::withOpacity(Theme::accent, 0.6)), 1);
    // Dash lengths are in pen widths: at width 1, five pixels drawn and four left open.
    pen.setDashPattern({5, 4});
    painter.setPen(pen);
    painter.drawPath(shape);
}

void DropZone::dragEnterEvent(QDragEnterEvent* event)
{
    // Only the presence of URLs is checked here. Whether they are local and of the right kind is
    // decided at the drop, so the zone lights up for unfit files too.
    if (!event->mimeData()->hasUrls()) return event->ignore();
    setTargeted(true);
    event->acceptProposedAction();
}

void DropZone::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void DropZone::dragLeaveEvent(QDragLeaveEvent*) { setTargeted(false); }

void DropZone::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight has to be switched off here.
    setTargeted(false);
    const QList<QUrl> urls = event->mimeData()->urls();
    // Accepted when at least one file fits, refused otherwise.
    if (keep(urls, m_kind).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
    // Called for a refused drop as well, since this is what brings up the refusal message.
    handle(urls);
}

} // namespace kavri::library
