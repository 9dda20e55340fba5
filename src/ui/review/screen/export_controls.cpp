/*
 * Draws the export menu button with the export and render statuses, and keeps them in step with
 * the app state. A menu action asks the state to do the work; the state's change signals lead to
 * showExportState() or showRenderState(), which word the current kind through exportText() or
 * renderText() and rebuild or update that status. Both end in fitSoon(), which settles the
 * placement: beside the button while the statuses fit, else in a separate row. That row is created
 * without a parent, and the statuses stay beside the button until it is given one.
 */
#include "ui/review/screen/export_controls.h"

#include "app/app_state.h"
#include "app/app_task.h"
#include "ui/kit/activity_spinner.h"
#include "ui/kit/icons.h"
#include "ui/kit/key_names.h"
#include "ui/kit/motion.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"

#include <QAction>
#include <QEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTextLayout>

#include <charconv>

namespace kavri {

namespace {

constexpr int kStatusSymbolPx = 11;
// The layouts and ExportControls::sizeHint() share this gap; if they differed, the computed width
// would no longer match what the layout needs.
constexpr int kStatusSpacing = 10;

QFont monospaced(int px)
{
    QFont f = Theme::Typography::code();
    f.setPixelSize(px);
    return f;
}

// The narrowest a result may become in the status row before it wraps
// again: its symbol and a few words.
constexpr int kShortestStatusText = 120;

// A finished export's result: a symbol and a text in one colour; a click
// acts on it. Narrower than its text, it wraps (inside a word only where
// the word alone is wider), so the whole text always shows.
class StatusLabel : public QAbstractButton {
public:
    StatusLabel(const QString& symbol, const QString& text, const QColor& colour, QWidget* parent)
        : QAbstractButton(parent), m_symbol(symbol), m_colour(colour)
    {
        setText(text);
        setFont(Theme::Typography::system(11));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Without this flag a layout would not ask heightForWidth(), and a wrapped text would be
        // cut off at the height of one line.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    QSize sizeHint() const override
    {
        return {textLeft() + oneLineWidth(), std::max(QFontMetrics(font()).height(), kStatusSymbolPx)};
    }

    // A short text keeps its full width as the minimum, a long one may shrink. With a symbol (15
    // pixels with its gap), an 80 pixel text asks for at least 95, a 300 pixel text for 135.
    QSize minimumSizeHint() const override
    {
        const QSize full = sizeHint();
        return {std::min(full.width(), textLeft() + kShortestStatusText), full.height()};
    }

    bool hasHeightForWidth() const override { return true; }

    // Breaks the text exactly as paintEvent() will at that width, so the height asked for holds
    // every line drawn.
    int heightForWidth(int width) const override
    {
        return std::max(textHeight(int(lines(width - textLeft()).size())), kStatusSymbolPx);
    }

    // The text as drawn at the present width, one line each.
    QStringList shownLines() const { return lines(width() - textLeft()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QStringList shown = shownLines();
        const QFontMetrics metrics(font());
        // Whole lines centred in the height, the symbol beside the first.
        const int top = std::max(0, (height() - textHeight(int(shown.size()))) / 2);
        // The symbol is centred on the first line rather than on the whole label, so it stays
        // beside the start of a wrapped text.
        if (!m_symbol.isEmpty())
            painter.drawPixmap(QPoint(0, top + (metrics.height() - kStatusSymbolPx) / 2),
                               Icons::pixmap(m_symbol, kStatusSymbolPx, m_colour, devicePixelRatioF()));
        painter.setFont(font());
        painter.setPen(m_colour);
        for (int i = 0; i < shown.size(); ++i)
            painter.drawText(QRect(textLeft(), top + i * metrics.lineSpacing(), width() - textLeft(), metrics.height()),
                             Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown.at(i));
    }

private:
    int textLeft() const { return m_symbol.isEmpty() ? 0 : kStatusSymbolPx + 4; }

    int oneLineWidth() const { return QFontMetrics(font()).horizontalAdvance(text()); }

    // The first line takes the font's height and each further one a line spacing, the same steps
    // paintEvent() uses. With a height of 14 and a spacing of 15, three lines need 14 + 2 × 15 =
    // 44.
    int textHeight(int lineCount) const
    {
        const QFontMetrics metrics(font());
        return metrics.height() + std::max(0, lineCount - 1) * metrics.lineSpacing();
    }

    // The text broken into lines no wider than `width`.
    QStringList lines(int width) const
    {
        // At its full width the text is one line: the layout measures more
        // finely than the whole pixels of sizeHint() and would break it there.
        if (width >= oneLineWidth()) return {text()};
        QTextLayout layout(text(), font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList out;
        layout.beginLayout();
        // Each line needs its width before the next is created, because that width decides where
        // the next one starts. An invalid line means the text is used up.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A label narrower than its symbol leaves zero or a negative width for the text; one
            // pixel still lets the layout advance.
            line.setLineWidth(std::max(1, width));
            // The space at which a line was broken belongs to that line, so it is trimmed off.
            out << text().mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return out;
    }

    QString m_symbol;
    QColor m_colour;
};

// A thin determinate bar, 70 wide.
class RenderBar : public QWidget {
public:
    explicit RenderBar(QWidget* parent) : QWidget(parent) { setFixedSize(70, 4); }
    // Values outside 0 to 1 are clamped, so the filled part never runs past the track. At 0.25 it
    // covers 17.5 of the 70 pixels.
    void setFraction(double f)
    {
        m_fraction = std::clamp(f, 0.0, 1.0);
        update();
    }
    double fraction() const { return m_fraction; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::strokeStrong);
        painter.drawRoundedRect(QRectF(rect()), 2, 2);
        painter.setBrush(Theme::accent);
        painter.drawRoundedRect(QRectF(0, 0, width() * m_fraction, height()), 2, 2);
    }

private:
    double m_fraction = 0;
};

// Under the legend bar, across the screen: the statuses that do not fit
// beside the menu, at its end.
class StatusRow : public QWidget {
public:
    StatusRow()
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 7, 16, 8);
        row->setSpacing(kStatusSpacing);
        // The stretch comes first and takes the spare width, which pushes the statuses added later
        // to the end.
        row->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::window);
        // The hairline every bar across the window carries.
        painter.fillRect(QRect(0, height() - 1, width(), 1), Theme::stroke);
    }
};

// Empties the holder and returns its layout, creating it on the first call. Callers can add new
// widgets straight away, because the old ones have left the layout even though they are deleted
// later.
QHBoxLayout* freshRow(QWidget* holder)
{
    // The status shows one thing at a time: drop what it showed.
    // Later, not now: the click that changed the state may be running in one.
    auto* row = qobject_cast<QHBoxLayout*>(holder->layout());
    // A copy, because setParent(nullptr) below takes entries out of the holder's own list during
    // the loop.
    const QObjectList children = holder->children();
    for (QObject* child : children) {
        // The layout is a child of the holder too; the cast passes it over so it can be used
        // again.
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            widget->hide();
            if (row) row->removeWidget(widget);
            widget->setParent(nullptr);
            widget->deleteLater();
        }
    }
    if (!row) {
        row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
    }
    return row;
}

// As printf's "%.Nf" rounds (to the nearest, ties to even), in any locale.
QString formatted(double value, int decimals)
{
    char text[64];
    // to_chars writes no terminating zero, so the length has to come from the end pointer it
    // returns.
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    return QString::fromLatin1(text, end - text);
}

} // namespace

ExportMenuButton::ExportMenuButton(QWidget* parent)
    : QAbstractButton(parent), m_hover(new Motion::Ease(this, QStringLiteral("hover"), Motion::kHoverMs))
{
    setText(QStringLiteral("Export"));
    setFont(Theme::Typography::system(11, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(QStringLiteral("Export to Final Cut (") + KeyNames::of(Qt::CTRL | Qt::Key_E) + QStringLiteral(", ")
               + KeyNames::of(Qt::Key_Alt) + QStringLiteral(" to choose where) or render an MP4 at the size you pick"));
    // Without this attribute Qt sends no HoverEnter or HoverLeave, and event() would never start
    // the colour change.
    setAttribute(Qt::WA_Hover);
}

QSize ExportMenuButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Symbol, 5, text, 5, chevron; 10 on each side, 4 above and below.
    const int content = 11 + 5 + metrics.horizontalAdvance(text()) + 5 + 8;
    return {content + 20, std::max(metrics.height(), 11) + 8};
}

bool ExportMenuButton::event(QEvent* event)
{
    if (PlainText::showToolTip(this, event)) return true;
    // Hover events are noted here and still handed to the base class, unlike a tooltip that has
    // been shown, which ends the handling.
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
        m_hovering = event->type() == QEvent::HoverEnter;
        m_hover->setOn(m_hovering);
    }
    return QAbstractButton::event(event);
}

void ExportMenuButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_hover->blend(Theme::accent, Theme::withOpacity(Theme::accent, 0.92)));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);

    const QColor white(Qt::white);
    // The offsets from here on repeat the sums in sizeHint(): 10 at the side, 11 for the symbol, 5
    // on either side of the text, 8 for the chevron. Change both together, or the content will sit
    // off centre or be cut.
    int x = 10;
    painter.drawPixmap(QPoint(x, (height() - 11) / 2),
                       Icons::pixmap(QStringLiteral("square.and.arrow.up"), 11, white, devicePixelRatioF()));
    x += 11 + 5;
    const QFontMetrics metrics(font());
    painter.setFont(font());
    painter.setPen(white);
    painter.drawText(QRect(x, 0, metrics.horizontalAdvance(text()), height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
    x += metrics.horizontalAdvance(text()) + 5;
    painter.drawPixmap(
        QPoint(x, (height() - 8) / 2),
        Icons::pixmap(QStringLiteral("chevron.down"), 8, Theme::withOpacity(white, 0.8), devicePixelRatioF()));
}

ExportControls::ExportControls(app::AppState& state, const ReviewPanes& panes, QWidget* parent)
    : QWidget(parent), m_state(state), m_panes(panes)
{
    setObjectName(QStringLiteral("exportControls"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kStatusSpacing);
    m_exportStatus = new QWidget(this);
    m_exportStatus->setObjectName(QStringLiteral("exportStatus"));
    m_renderStatus = new QWidget(this);
    m_renderStatus->setObjectName(QStringLiteral("renderStatus"));
    m_button = new ExportMenuButton(this);
    m_button->setObjectName(QStringLiteral("exportMenuButton"));
    // Given more than it asks for (the statuses gone to the row), the menu keeps to the end.
    row->addStretch(1);
    row->addWidget(m_exportStatus);
    row->addWidget(m_renderStatus);
    row->addWidget(m_button);

    // Created without a parent so that another widget can place it across the screen. Until that
    // happens fitStatuses() leaves the statuses beside the button, and the destructor here deletes
    // the row.
    m_statusRow = new StatusRow;
    m_statusRow->setObjectName(QStringLiteral("exportStatusRow"));
    m_statusRow->hide();
    // A single shot at zero runs once control is back in the event loop. Several starts before
    // then restart the same timer, so they end in one fit.
    m_fitSoon.setSingleShot(true);
    m_fitSoon.setInterval(0);
    connect(&m_fitSoon, &QTimer::timeout, this, &ExportControls::fitStatuses);

    m_menu = new QMenu(this);
    m_finalCut = m_menu->addMenu(QStringLiteral("Export to Final Cut"));
    // The callback may be unset and may also find no icon; either way the built-in symbol is used.
    const std::optional<QIcon> appIcon = m_panes.finalCutIcon ? m_panes.finalCutIcon() : std::nullopt;
    m_finalCut->setIcon(appIcon ? *appIcon
                                : QIcon(Icons::pixmap(QStringLiteral("arrow.up.forward.app"), 14, Theme::textPrimary)));
    m_open = m_finalCut->addAction(QString());
    m_open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    // Also on the controls, so Ctrl+E works while the menu is closed.
    m_open->setShortcutContext(Qt::WindowShortcut);
    addAction(m_open);
    connect(m_open, &QAction::triggered, this, &ExportControls::openInFinalCut);
    m_save = m_finalCut->addAction(QString());
    connect(m_save, &QAction::triggered, this, &ExportControls::saveAsFile);

    m_mp4 = m_menu->addMenu(QIcon(Icons::pixmap(QStringLiteral("film"), 14, Theme::textPrimary)),
                            QStringLiteral("Export MP4"));
    for (const ExportResolution r :
         {ExportResolution(ExportResolution::source), ExportResolution(ExportResolution::uhd4K),
          ExportResolution(ExportResolution::hd1080), ExportResolution(ExportResolution::hd720)}) {
        QAction* action = m_mp4->addAction(QString());
        connect(action, &QAction::triggered, this, [this, r] { renderMP4(r); });
        // The action is kept with its resolution because its label depends on the source size,
        // which can change after the menu is built; refreshTitles() writes it anew.
        m_resolutions.append({r, action});
    }
    // Titles are refreshed on each opening because none of the signals connected below reports a
    // change of the desktop's FCPXML editor.
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        refreshTitles();
        m_menu->popup(m_button->mapToGlobal(QPoint(0, m_button->height() + 2)));
    });

    connect(&m_state, &app::AppState::includeRestorableCutsChanged, this, &ExportControls::refreshTitles);
    connect(&m_state, &app::AppState::exportSourceSizeChanged, this, &ExportControls::refreshTitles);
    connect(&m_state, &app::AppState::exportStateChanged, this, &ExportControls::showExportState);
    connect(&m_state, &app::AppState::renderStateChanged, this, &ExportControls::showRenderState);
    // Fills in the current state, as the signals report just later changes. It has to come last:
    // these calls use the button, the actions, the status holders, the row and the timer made
    // above.
    refreshTitles();
    showExportState();
    showRenderState();
}

ExportControls::~ExportControls()
{
    // The row goes with the controls, whoever holds it, and the statuses in it.
    delete m_statusRow;
}

// Adds up the width with every shown status beside the button, even while they sit in the row.
// fitStatuses() compares against this sum to learn when they fit again; the layout's own hint
// would leave them out. A button of 90 and one status of 200 give 90 + 10 + 200 = 300.
QSize ExportControls::sizeHint() const
{
    QSize size = m_button->sizeHint();
    for (const QWidget* status : {m_exportStatus, m_renderStatus}) {
        // isHidden() reports whether the status itself was hidden. isVisible() would also be false
        // while a parent is hidden, and the status would drop out of the sum.
        if (status->isHidden()) continue;
        const QSize whole = status->sizeHint();
        size.rwidth() += kStatusSpacing + whole.width();
        size.setHeight(std::max(size.height(), whole.height()));
    }
    return size;
}

// The button alone, so the bar may make the controls narrower than their statuses; that shortage
// is what sends the statuses to the row.
QSize ExportControls::minimumSizeHint() const { return m_button->sizeHint(); }

// An export and a render block each other: either one working counts as busy for the button, the
// shortcut and saving.
bool ExportControls::isBusyExporting() const
{
    return m_state.exportState().kind == app::ExportState::Kind::working
           || m_state.renderState().kind == app::RenderState::Kind::working;
}

QString ExportControls::openTitle(const QString& application, bool includeRestorableCuts)
{
    return QStringLiteral("Open in ") + application + (includeRestorableCuts ? QString() : QStringLiteral(" — clean"));
}

QString ExportControls::saveTitle(bool includeRestorableCuts)
{
    return QStringLiteral("Save as File…") + (includeRestorableCuts ? QString() : QStringLiteral(" — clean"));
}

// Gives no text for the idle kind; showExportState() relies on the others having one when it
// dereferences the result. An export opened after 2.34 seconds that lacks /a/b.mov reads "Opened
// in … (2.3s) — missing media: b.mov".
std::optional<QString> ExportControls::exportText(const app::ExportState& state)
{
    switch (state.kind) {
    case app::ExportState::Kind::idle:
        return std::nullopt;
    case app::ExportState::Kind::working:
        return QStringLiteral("Exporting…");
    case app::ExportState::Kind::done: {
        // Both values go into one arg() call, which replaces the markers in a single pass. Chained
        // calls would also replace a "%2" that happens to be part of a file name.
        const QString done =
            state.opened ? QStringLiteral("Opened in %1 (%2s)").arg(state.application, formatted(state.seconds, 1))
                         : QStringLiteral("Saved %1 (%2s)")
                               .arg(QFileInfo(state.url.toLocalFile()).fileName(), formatted(state.seconds, 1));
        if (state.missing.isEmpty()) return done;
        QStringList names;
        for (const QString& path : state.missing) names << QFileInfo(path).fileName();
        return done + QStringLiteral(" — missing media: ") + names.join(QStringLiteral(", "));
    }
    case app::ExportState::Kind::failed:
        return state.message;
    }
    return std::nullopt;
}

std::optional<QString> ExportControls::renderText(const app::RenderState& state)
{
    switch (state.kind) {
    case app::RenderState::Kind::idle:
        return std::nullopt;
    case app::RenderState::Kind::working:
        // Truncated: 0.379 is 37 %, and only a finished render says 100.
        return QString::number(qint64(state.fraction * 100)) + QStringLiteral("%");
    case app::RenderState::Kind::done: {
        // An invalid size is passed on as none, and a missing size text shows as a dash in the
        // result.
        const std::optional<QString> size =
            ExportResolution::text(state.size.isValid() ? std::optional(state.size) : std::nullopt);
        // Megabytes are decimal and rounded to whole ones: 12,600,000 bytes read as 13 MB.
        return QStringLiteral("MP4 ready (%1, %2s, %3 MB)")
            .arg(size.value_or(QStringLiteral("—")), formatted(state.seconds, 0),
                 formatted(double(state.bytes) / 1'000'000.0, 0));
    }
    case app::RenderState::Kind::failed:
        return state.message;
    }
    return std::nullopt;
}

void ExportControls::refreshTitles()
{
    const bool include = m_state.includeRestorableCuts();
    // Offered only when the desktop has an editor for the document.
    const std::optional<app::DesktopApplication> editor = m_state.fcpxmlEditor();
    // Visibility is set before refreshBusy(), which enables the action only if it is visible.
    m_open->setVisible(editor.has_value());
    m_open->setText(openTitle(editor ? editor->name : QString(), include));
    refreshBusy();
    m_save->setText(saveTitle(include));
    for (const auto& [resolution, action] : std::as_const(m_resolutions))
        action->setText(resolution.label(m_state.exportSourceSize()));
}

void ExportControls::refreshBusy()
{
    const bool busy = isBusyExporting();
    m_button->setEnabled(!busy);
    // The action is disabled along with the button because its shortcut works without the menu, so
    // a disabled button alone would not stop Ctrl+E.
    m_open->setEnabled(!busy && m_open->isVisible());
}

void ExportControls::openInFinalCut()
{
    // Checked again at the moment of the trigger, whatever the action's enabled state was when
    // last refreshed.
    if (isBusyExporting() || !m_open->isVisible()) return;
    // Alt held at this moment asks where to save first.
    const Qt::KeyboardModifiers held = m_panes.modifiers ? m_panes.modifiers() : Qt::NoModifier;
    m_state.exportToFinalCut(held.testFlag(Qt::AltModifier), true);
}

void ExportControls::saveAsFile()
{
    if (isBusyExporting()) return;
    // The first flag, which openInFinalCut() ties to the Alt key, is fixed on here, and the second
    // is off.
    m_state.exportToFinalCut(true, false);
}

void ExportControls::renderMP4(ExportResolution resolution)
{
    // The task captures this guarded pointer and the resolution but not the controls, so it can
    // outlive them. The pointer turns null if the state is destroyed before the body runs, and the
    // task then ends without work.
    QPointer<app::AppState> state(&m_state);
    // The model's own work: it goes on (and may ask for the file) when the screen is gone.
    app::AppTask::start(&m_state, [state, resolution](CancellationToken) -> QCoro::Task<void> {
        if (!state) co_return;
        auto rendering = state->exportMP4(resolution);
        co_await std::move(rendering);
    });
}

void ExportControls::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The controls already have their new width here, so the placement can be decided at once
    // without the timer.
    fitStatuses();
}

void ExportControls::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // What changed while the screen was hidden, once the bar has laid it out.
    m_fitSoon.start();
}

// Decides the placement from the real width. With 250 pixels given and 300 needed the statuses go
// to the row; at 300 or more they come back. With none shown, or a row nobody has placed, they
// belong beside the button.
void ExportControls::fitStatuses()
{
    const bool anyShown = !m_exportStatus->isHidden() || !m_renderStatus->isHidden();
    // Not before the bar has given the controls their width.
    if (anyShown && !isVisible()) return;
    placeStatuses(anyShown && m_statusRow && m_statusRow->parentWidget() && width() < sizeHint().width());
}

// Moves both statuses when the side changes and otherwise just brings the row's visibility in
// line, so it can be called as often as needed.
void ExportControls::placeStatuses(bool inRow)
{
    if (inRow != m_inRow) {
        m_inRow = inRow;
        auto* bar = static_cast<QHBoxLayout*>(layout());
        auto* row = static_cast<QHBoxLayout*>(m_statusRow->layout());
        for (QWidget* status : {m_exportStatus, m_renderStatus}) {
            // Read before the move because setParent() hides a widget; setVisible() at the end of
            // the loop restores what was noted here.
            const bool shown = !status->isHidden();
            (inRow ? bar : row)->removeWidget(status);
            if (inRow) {
                status->setParent(m_statusRow);
                // Wrapped beside each other, their first lines level.
                row->addWidget(status, 0, Qt::AlignTop);
            } else {
                status->setParent(this);
                // The button's index is looked up for each status, as the first insertion shifts
                // it. Both land before the button, the export status ahead of the render status.
                bar->insertWidget(bar->indexOf(m_button), status);
            }
            status->setVisible(shown);
        }
    }
    if (m_statusRow) m_statusRow->setVisible(m_inRow);
}

void ExportControls::fitSoon()
{
    // Tells the surrounding layout that the size hint has changed, so it can hand out a new width
    // before the timer fires.
    updateGeometry();
    // Nothing shown: beside the menu again, so the next result starts there.
    if (m_exportStatus->isHidden() && m_renderStatus->isHidden()) placeStatuses(false);
    // Wider than the bar allows: to the row at once, not squeezed for a frame.
    else if (m_statusRow && m_statusRow->parentWidget() && sizeHint().width() > maximumWidth())
        placeStatuses(true);
    // The choice above is provisional, made from the hint and the maximum width. A widget without
    // a set maximum has Qt's very large default, so there this later fit, made with the width
    // actually given, decides alone.
    m_fitSoon.start();
}

void ExportControls::showExportState()
{
    refreshBusy();
    const app::ExportState& state = m_state.exportState();
    // Replaces the previous content for every kind, so the idle case below has nothing left to do
    // but stay empty.
    QHBoxLayout* row = freshRow(m_exportStatus);
    const std::optional<QString> text = exportText(state);
    switch (state.kind) {
    case app::ExportState::Kind::idle:
        break;
    case app::ExportState::Kind::working: {
        row->addWidget(new ActivitySpinner(10, Theme::textSecondary, m_exportStatus));
        row->addWidget(PlainText::label(*text, Theme::Typography::system(11), Theme::textSecondary, m_exportStatus));
        break;
    }
    case app::ExportState::Kind::done:
    case app::ExportState::Kind::failed: {
        const bool done = state.kind == app::ExportState::Kind::done;
        auto* label =
            new StatusLabel(done ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.octagon.fill"),
                            *text, done ? Theme::ready : Theme::failed, m_exportStatus);
        label->setObjectName(QStringLiteral("exportResult"));
        // The click sets the state to idle, and the change signal then clears this very label
        // while its click is still being handled. That is why freshRow() defers the deletion.
        connect(label, &QAbstractButton::clicked, this, [this] { m_state.setExportState(app::ExportState::idle()); });
        row->addWidget(label);
        break;
    }
    }
    m_exportStatus->setVisible(state.kind != app::ExportState::Kind::idle);
    fitSoon();
}

void ExportControls::showRenderState()
{
    refreshBusy();
    const app::RenderState& state = m_state.renderState();
    const std::optional<QString> text = renderText(state);
    // Progress updates the existing widgets instead of rebuilding them. A new Cancel label for
    // each step could replace the old one between press and release, and the click would be lost.
    if (state.kind == app::RenderState::Kind::working && m_renderBar) {
        static_cast<RenderBar*>(m_renderBar)->setFraction(state.fraction);
        m_renderPercent->setText(*text);
        // Another digit may no longer fit beside the menu.
        fitSoon();
        return;
    }
    // Cleared before freshRow() gives up the widgets they point to. A set m_renderBar means the
    // working row is on show, which the shortcut above depends on.
    m_renderBar = nullptr;
    m_renderPercent = nullptr;
    QHBoxLayout* row = freshRow(m_renderStatus);
    switch (state.kind) {
    case app::RenderState::Kind::idle:
        break;
    case app::RenderState::Kind::working: {
        auto* bar = new RenderBar(m_renderStatus);
        bar->setFraction(state.fraction);
        m_renderBar = bar;
        m_renderPercent = PlainText::label(*text, monospaced(10), Theme::textSecondary, m_renderStatus);
        m_renderPercent->setObjectName(QStringLiteral("renderPercent"));
        auto* cancel = new StatusLabel(QString(), QStringLiteral("Cancel"), Theme::textSecondary, m_renderStatus);
        // Replaces the size 11 font from the constructor. The label measures with its current font
        // on every call, so its hints follow.
        cancel->setFont(Theme::Typography::system(10));
        cancel->setObjectName(QStringLiteral("renderCancel"));
        // The row is left as it is here; it changes when the state reports that the render is no
        // longer working.
        connect(cancel, &QAbstractButton::clicked, this, [this] { m_state.cancelRender(); });
        row->addWidget(bar);
        row->addWidget(m_renderPercent);
        row->addWidget(cancel);
        break;
    }
    case app::RenderState::Kind::done:
    case app::RenderState::Kind::failed: {
        const bool done = state.kind == app::RenderState::Kind::done;
        auto* label =
            new StatusLabel(done ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.octagon.fill"),
                            *text, done ? Theme::ready : Theme::failed, m_renderStatus);
        label->setObjectName(QStringLiteral("renderResult"));
        // Copied because the state refers to the model's own value, which may have been replaced
        // by the time the label is clicked.
        const QUrl url = state.url;
        connect(label, &QAbstractButton::clicked, this, [this, done, url] {
            // A finished render is shown in its folder before it is dismissed, if a reveal
            // callback was given; a failed one is just dismissed.
            if (done && m_panes.reveal) m_panes.reveal(url);
            m_state.setRenderState(app::RenderState::idle());
        });
        row->addWidget(label);
        break;
    }
    }
    // Set before fitSoon(), which counts the statuses that are not hidden when it measures the
    // width needed.
    m_renderStatus->setVisible(state.kind != app::RenderState::Kind::idle);
    fitSoon();
}

} // namespace kavri
