/*
 * Shows one project as a card with thumbnail, name, date, status line and optional style chip, and
 * reports clicks, keys, menu choices and renames as signals without changing the project itself.
 * Most of it is painted from m_input in paintEvent; the status badge, the Resume button and the
 * rename field are child widgets. New data enters through setInput, which rebuilds children only
 * when the status or pause differs. Painting, child layout and hit tests share the same rect
 * helpers, whose row order must match the sum in cardHeight.
 */
#include "ui/library/project_card.h"

#include "ui/kit/accessibility.h"
#include "ui/kit/icons.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/motion.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/status_badge.h"
#include "ui/kit/theme.h"
#include "ui/library/processing_bar.h"
#include "ui/library/project_card_cache.h"
#include "ui/library/project_thumbnail.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <memory>

namespace kavri::library {

namespace {

constexpr int kInset = 10;
constexpr int kThumbnailHeight = 108;
constexpr int kRowSpacing = 6;
constexpr int kStatusLineHeight = 22;
constexpr int kBadgeSymbol = 16;
constexpr int kBadgeMargin = 6;

int nameHeight() { return QFontMetrics(Theme::Typography::bodyMedium()).height(); }
int dateHeight()
{
    // Built once, only to be measured, on the first call; being a widget, it needs the
    // QApplication to exist by then. The row is as tall as the taller of the date text and this
    // badge.
    static const int badge = StatusBadge(QStringLiteral("Draft"), Theme::neutral).sizeHint().height();
    return std::max(QFontMetrics(Theme::Typography::footnote()).height(), badge);
}
// The text is centred vertically, so the extra 6 gives 3 pixels above and 3 below it.
int chipHeight() { return QFontMetrics(Theme::Typography::label()).height() + 6; }

QString fromIcu(const icu::UnicodeString& s)
{
    // Both strings hold UTF-16, so the units are copied as they are. The length is passed because
    // the ICU buffer need not end in a zero.
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

} // namespace

ProjectCard::ProjectCard(ProjectCardInput input, QWidget* parent)
    : QWidget(parent),
      m_input(std::move(input)),
      m_hover(new Motion::Ease(this, QStringLiteral("hover"), Motion::kFocusMs)),
      m_selection(new Motion::Ease(this, QStringLiteral("selection"), Motion::kFocusMs))
{
    // A card made selected shows it at once.
    if (m_input.isSelected) m_selection->restart(1, true);
    setFocusPolicy(Qt::StrongFocus);
    // The handler follows the same rule as a click or Space: while the name is being edited, the
    // card does not open.
    Accessibility::describe(this, {QAccessible::Button, {}, [](QWidget* w) {
                                       auto* card = static_cast<ProjectCard*>(w);
                                       if (!card->isRenaming()) Q_EMIT card->openRequested();
                                   }});
    setAttribute(Qt::WA_Hover);
    // The panel is painted on the window colour, rim included: nothing behind a
    // card needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    rebuildChildren();
}

void ProjectCard::setInput(ProjectCardInput input)
{
    // Both flags compare old with new, so they must be worked out before m_input is overwritten
    // below.
    const bool sameChildren =
        input.project.status == m_input.project.status && input.project.pause == m_input.project.pause;
    const bool sameHeight = input.styleNote.isEmpty() == m_input.styleNote.isEmpty();
    // An unchanged card skips the repaint. Images are compared by cache key, not by pixels: a
    // second load of the same picture has a new key and counts as a change.
    if (input.project == m_input.project && input.styleNote == m_input.styleNote
        && input.styleIsMissing == m_input.styleIsMissing && input.isSelected == m_input.isSelected
        && input.thumbnail.cacheKey() == m_input.thumbnail.cacheKey())
        return;
    m_input = std::move(input);
    m_selection->setOn(m_input.isSelected);
    if (!sameChildren) rebuildChildren();
    // The height depends on whether there is a style note, not on its text, so the layout is asked
    // again only when the chip row appears or goes.
    if (!sameHeight) updateGeometry();
    update();
}

ProjectCard::ClickAction ProjectCard::clickAction(Qt::KeyboardModifiers modifiers)
{
    // Ctrl is tested first, so Ctrl+Shift+click toggles this card and does not extend the
    // selection.
    if (modifiers & Qt::ControlModifier) return ClickAction::toggleSelect;
    if (modifiers & Qt::ShiftModifier) return ClickAction::extendSelect;
    return ClickAction::open;
}

QString ProjectCard::statusLabel(ProjectStatus status)
{
    // With no default label the compiler can warn when a new status lacks a case; the return after
    // the switch covers a value outside the enum.
    switch (status) {
    case ProjectStatus::draft:
        return QStringLiteral("Draft");
    case ProjectStatus::processing:
        return QStringLiteral("Processing");
    case ProjectStatus::paused:
        return QStringLiteral("Paused");
    case ProjectStatus::ready:
        return QStringLiteral("Ready");
    }
    return {};
}

QColor ProjectCard::statusColour(ProjectStatus status)
{
    switch (status) {
    case ProjectStatus::draft:
        return Theme::neutral;
    case ProjectStatus::processing:
        return Theme::processing;
    case ProjectStatus::paused:
        return Theme::failed;
    case ProjectStatus::ready:
        return Theme::ready;
    }
    return Theme::neutral;
}

// Gives the text of the status line, or nothing where there is none to show: while processing,
// when the bar takes its place, and for a ready project cut with a profile.
std::optional<QString> ProjectCard::subtitle(const Project& project)
{
    switch (project.status) {
    case ProjectStatus::draft: {
        // A failure note takes the place of the file count, even when files have been added.
        if (project.failureNote) return *project.failureNote;
        const auto count = qsizetype(project.files.size());
        if (count == 0) return QStringLiteral("No footage yet");
        // One file reads "1 file added", three read "3 files added".
        return QString::number(count) + QStringLiteral(" file") + (count == 1 ? QString() : QStringLiteral("s"))
               + QStringLiteral(" added");
    }
    case ProjectStatus::processing:
        return std::nullopt;
    case ProjectStatus::paused:
        return QStringLiteral("Paused — resume when ready");
    case ProjectStatus::ready:
        if (project.usedGenericSettings) return QStringLiteral("Generic settings");
        return std::nullopt;
    }
    return std::nullopt;
}

QString ProjectCard::resumeToolTip(const Project& project)
{
    if (!project.pause) return QStringLiteral("Pick the job up where it stopped");
    // The result is dereferenced directly, so each kind of pause has to supply a description.
    return *project.pause->errorDescription();
}

QString ProjectCard::accessibleValue(const Project& project)
{
    // A fraction of 0.42 is spoken as "Processing, 42%"; a missing one counts as 0.
    if (project.status == ProjectStatus::processing)
        return QStringLiteral("Processing, ") + ProcessingBar::percent(project.progressFraction.value_or(0));
    // Why the last Start came back to a draft, heard as it is seen.
    if (project.status == ProjectStatus::draft && project.failureNote)
        return statusLabel(project.status) + QStringLiteral(". ") + *project.failureNote;
    return statusLabel(project.status);
}

QString ProjectCard::dateText(const QDateTime& date)
{
    if (!date.isValid()) return {};
    // Building a formatter costs milliseconds: one per locale, kept (main
    // thread only, like every card).
    static QString cachedLocale;
    static std::unique_ptr<icu::SimpleDateFormat> format;
    // The locale is read on each call, so a change of the default locale takes effect with the
    // next date drawn.
    const QString localeName = QLocale().name();
    if (!format || localeName != cachedLocale) {
        cachedLocale = localeName;
        // Dropped before the new one is built: if ICU fails, no formatter of the previous locale
        // stays behind, the Qt short format below serves, and the next call tries again.
        format.reset();
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale(localeName.toUtf8().constData());
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        if (U_SUCCESS(status)) {
            // The skeleton names the fields, not their order; ICU picks the pattern of the locale,
            // such as "Mar 5, 2025" for American and "5 Mar 2025" for British English.
            const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("yMMMd"), status);
            auto made = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
            // ICU calls do nothing once status holds an error, so this one test also covers a
            // failure of getBestPattern.
            if (U_SUCCESS(status)) format = std::move(made);
        }
    }
    if (!format) return QLocale().toString(date.date(), QLocale::ShortFormat);
    icu::UnicodeString out;
    // UDate counts milliseconds since 1970 like QDateTime; the formatter turns them into a day in
    // ICU's default time zone.
    format->format(UDate(date.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

int ProjectCard::cardHeight(bool showsStyleChip)
{
    // With a name row of 20 and a date row of 22 this is 10 + 108 + 10 + 20 + 6 + 22 + 6 + 22, and
    // 10 more at the bottom: 214. A chip of 22 adds 6 + 22 and makes it 242.
    int h = kInset + kThumbnailHeight + kInset + nameHeight() + kRowSpacing + dateHeight() + kRowSpacing
            + kStatusLineHeight;
    if (showsStyleChip) h += kRowSpacing + chipHeight();
    return h + kInset;
}

QSize ProjectCard::sizeHint() const { return {250 + 2 * kRim, heightForWidth(250)}; }

// The width is ignored because long texts are elided, not wrapped. cardHeight covers the face
// alone, so the rim is added here for top and bottom.
int ProjectCard::heightForWidth(int) const { return cardHeight(!m_input.styleNote.isEmpty()) + 2 * kRim; }

QRectF ProjectCard::faceRect() const { return QRectF(rect()).adjusted(kRim, kRim, -kRim, -kRim); }

QRectF ProjectCard::thumbnailRect() const
{
    const QRectF face = faceRect();
    return {face.left() + kInset, face.top() + kInset, face.width() - 2 * kInset, qreal(kThumbnailHeight)};
}

// Each top builds on the row above it, in the order cardHeight adds them up. The chip comes last,
// so its absence moves no other row.
int ProjectCard::nameTop() const { return kRim + kInset + kThumbnailHeight + kInset; }
int ProjectCard::dateTop() const { return nameTop() + nameHeight() + kRowSpacing; }
int ProjectCard::statusTop() const { return dateTop() + dateHeight() + kRowSpacing; }
int ProjectCard::chipTop() const { return statusTop() + kStatusLineHeight + kRowSpacing; }

QRectF ProjectCard::statusRect() const
{
    const QRectF face = faceRect();
    return {face.left() + kInset, qreal(statusTop()), face.width() - 2 * kInset, qreal(kStatusLineHeight)};
}

std::optional<QString> ProjectCard::cutStatusNote() const
{
    if (m_input.project.status == ProjectStatus::processing) return std::nullopt;
    const std::optional<QString> note = subtitle(m_input.project);
    if (!note) return std::nullopt;
    // Measured as it is painted: line breaks turned into spaces, and the width less the Resume
    // button and its gap. With 230 pixels and a button of 70, 154 remain.
    const QString line = QString(*note).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const qreal offset = m_resume ? m_resume->width() + kRowSpacing : 0;
    const int width = int(statusRect().width() - offset);
    // elidedText returns the text unchanged when it fits, so equality means that nothing was cut
    // and no tool tip is needed.
    if (QFontMetrics(Theme::Typography::footnote()).elidedText(line, Qt::ElideRight, width) == line)
        return std::nullopt;
    // The tool tip gets the note with its own line breaks, not the flattened line.
    return note;
}

QString ProjectCard::selectionBadgeToolTip() const
{
    return m_input.isSelected ? QStringLiteral("Deselect") : QStringLiteral("Select (Ctrl-click)");
}

QRect ProjectCard::selectionBadgeRect() const
{
    // The clickable square is 16 + 2 * 6 = 28 pixels wide, larger than the symbol; paintEvent
    // takes the margins off again to place the 16 pixel icon.
    const QRectF thumb = thumbnailRect();
    return QRect(int(thumb.left()), int(thumb.top()), kBadgeSymbol + 2 * kBadgeMargin, kBadgeSymbol + 2 * kBadgeMargin);
}

QRect ProjectCard::styleChipRect() const
{
    // An empty rect contains no point, so the tool tip test in event() needs no check of its own
    // for a missing chip.
    if (m_input.styleNote.isEmpty()) return {};
    const int symbol = QFontMetrics(Theme::Typography::micro()).height();
    // 14 is the padding of 7 on both sides and 4 the gap after the symbol. A face of 250 and a
    // symbol of 12 leave 250 - 20 - 14 - 12 - 4 = 200 for the text.
    const int maxText = int(faceRect().width()) - 2 * kInset - 14 - symbol - 4;
    // The advance is kept until the note changes, since this runs on paints and on tool tip
    // requests.
    if (m_noteMeasured != m_input.styleNote) {
        m_noteAdvance = QFontMetrics(Theme::Typography::label()).horizontalAdvance(m_input.styleNote);
        m_noteMeasured = m_input.styleNote;
    }
    // A little slack: the advance is rounded, elision must not cut a fitting note.
    const int text = std::min(m_noteAdvance + 2, std::max(0, maxText));
    // A note 80 wide gets 82 and so a chip of 7 + 12 + 4 + 82 + 7 = 112 with a symbol of 12.
    // paintEvent takes the same numbers off again, so change them together.
    return QRect(kRim + kInset, chipTop(), 7 + symbol + 4 + text + 7, chipHeight());
}

void ProjectCard::rebuildChildren()
{
    // The badge is replaced on each rebuild; on the first call the pointer must be null, which
    // delete accepts.
    delete m_badge;
    m_badge = new StatusBadge(statusLabel(m_input.project.status), statusColour(m_input.project.status), this);
    // Lets presses on the badge fall through to the card, so that clicking there opens it too.
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    m_badge->show();
    const bool paused = m_input.project.status == ProjectStatus::paused;
    // The button lives on while the project stays paused; a rebuild caused by a different pause
    // only renews its tool tip further down.
    if (paused && !m_resume) {
        m_resume =
            new KavriButton(QStringLiteral("Resume"), KavriButton::Kind::primary, KavriButton::Size::small, this);
        m_resume->setObjectName(QStringLiteral("resume"));
        m_resume->setSymbol(QStringLiteral("play.fill"));
        m_resume->setCursor(Qt::ArrowCursor);
        connect(m_resume, &KavriButton::clicked, this, &ProjectCard::resumeRequested);
        m_resume->show();
    } else if (!paused && m_resume) {
        // Resuming itself ends the pause: the button goes once its click is over.
        m_resume->hide();
        m_resume->deleteLater();
        // Cleared at once, so layout, painting and cutStatusNote stop reserving room while the old
        // button still waits for its deletion.
        m_resume = nullptr;
    }
    if (m_resume) m_resume->setToolTip(resumeToolTip(m_input.project));
    setAccessibleName(m_input.project.name);
    setAccessibleDescription(accessibleValue(m_input.project));
    layoutChildren();
}

void ProjectCard::layoutChildren()
{
    const QRectF face = faceRect();
    if (m_badge) {
        const QSize hint = m_badge->sizeHint();
        // Right-aligned and centred in the date row: a badge of 18 in a row of 22 starts 2 pixels
        // below dateTop.
        m_badge->setGeometry(int(face.right() - kInset - hint.width() + 1),
                             dateTop() + (dateHeight() - hint.height()) / 2, hint.width(), hint.height());
    }
    if (m_resume) {
        const QSize hint = m_resume->sizeHint();
        m_resume->setGeometry(kRim + kInset, statusTop() + (kStatusLineHeight - hint.height()) / 2, hint.width(),
                              hint.height());
    }
    if (m_renameField) {
        // The field is 6 taller than the name row and starts 3 higher, which keeps it centred on
        // the painted name it replaces.
        const int h = nameHeight() + 6;
        m_renameField->setGeometry(kRim + kInset, nameTop() - 3, int(face.width()) - 2 * kInset, h);
    }
}

void ProjectCard::resizeEvent(QResizeEvent*) { layoutChildren(); }

void ProjectCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    const bool selected = m_input.isSelected;
    const double hover = m_hover->level(), selection = m_selection->level();
    // The stronger of the two wins, so a selected card stays raised after the pointer has left.
    const double lift = std::max(hover, selection);
    const QColor fill = Motion::mix(Theme::card, Theme::toQColor(Theme::cardRaised), lift);
    // The inner mix follows the hover level, the outer one blends the result with the accent
    // colour as the selection level changes.
    const QColor border = Motion::mix(Motion::mix(Theme::stroke, Theme::strokeStrong, hover), Theme::accent, selection);
    painter.drawImage(QPointF(0, 0), ProjectCardCache::panel(size(), kRim, fill, border, selected ? 2 : 1, ratio));
    const QRectF thumb = thumbnailRect();
    painter.drawImage(thumb.topLeft(), thumbnailPiece(thumb.size(), fill, ratio));
    painter.setRenderHint(QPainter::Antialiasing);

    if (lift > 0) {
        // The selection mark fades in and out with the lift. The opacity must be back at 1
        // afterwards, or the texts below would fade as well.
        painter.setOpacity(lift);
        const QRect badge = selectionBadgeRect().adjusted(kBadgeMargin, kBadgeMargin, -kBadgeMargin, -kBadgeMargin);
        const QPixmap icon =
            selected
                ? Icons::pixmap(QStringLiteral("checkmark.circle.fill"), kBadgeSymbol, Qt::white, Theme::accent, ratio)
                : Icons::pixmap(QStringLiteral("circle"), kBadgeSymbol, QColor(255, 255, 255, qRound(0.85 * 255)),
                                QColor(0, 0, 0, qRound(0.35 * 255)), ratio);
        painter.drawPixmap(badge.topLeft(), icon);
        painter.setOpacity(1);
    }

    const QRectF face = faceRect();
    const qreal left = face.left() + kInset;
    const qreal width = face.width() - 2 * kInset;
    // Name: one line, never rich text.
    if (!m_renaming) {
        painter.setFont(Theme::Typography::bodyMedium());
        painter.setPen(Theme::textPrimary);
        painter.drawText(QRectF(left, nameTop(), width, nameHeight()), Qt::AlignLeft | Qt::AlignVCenter,
                         fit(m_fittedName, m_input.project.name, Theme::Typography::bodyMedium(), int(width)));
    }
    // Date, the badge is a child on the right.
    painter.setFont(Theme::Typography::footnote());
    painter.setPen(Theme::textSecondary);
    // The date gets only what the badge leaves: 230 less a badge of 50 and a gap of 6 is 174.
    const int badgeWidth = m_badge ? m_badge->width() + kRowSpacing : 0;
    painter.drawText(QRectF(left, dateTop(), width - badgeWidth, dateHeight()), Qt::AlignLeft | Qt::AlignVCenter,
                     dateText(m_input.project.createdAt));

    // Status line.
    const QRectF status = statusRect();
    switch (m_input.project.status) {
    case ProjectStatus::processing:
        // The bar is painted here rather than kept as a child, so new progress takes a repaint and
        // no rebuild.
        ProcessingBar::paint(painter, status, m_input.project.progressFraction.value_or(0), true);
        break;
    case ProjectStatus::paused: {
        const qreal offset = m_resume ? m_resume->width() + kRowSpacing : 0;
        painter.setFont(Theme::Typography::footnote());
        painter.setPen(Theme::textTertiary);
        // subtitle returns a text for each paused project, so it can be dereferenced. The line
        // starts after the Resume button.
        painter.drawText(status.adjusted(offset, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         fit(m_fittedStatus, *subtitle(m_input.project), Theme::Typography::footnote(),
                             int(status.width() - offset)));
        break;
    }
    default:
        // Drafts and ready projects end up here. Neither has a Resume button, so the line may use
        // the full width.
        if (const auto note = subtitle(m_input.project)) {
            painter.setFont(Theme::Typography::footnote());
            painter.setPen(Theme::textTertiary);
            // A failure note may span several lines; its breaks become spaces because the row
            // holds one line.
            painter.drawText(status, Qt::AlignLeft | Qt::AlignVCenter,
                             fit(m_fittedStatus, QString(*note).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                 Theme::Typography::footnote(), int(status.width())));
        }
    }

    // Style chip.
    if (!m_input.styleNote.isEmpty()) {
        const QRect chip = styleChipRect();
        const QColor ink = m_input.styleIsMissing ? Theme::failed : Theme::textSecondary;
        QPainterPath shape;
        shape.addRoundedRect(QRectF(chip), 4, 4);
        painter.fillPath(shape, m_input.styleIsMissing ? Theme::withOpacity(Theme::failed, 0.12)
                                                       : QColor(255, 255, 255, qRound(0.06 * 255)));
        const int symbol = QFontMetrics(Theme::Typography::micro()).height();
        const QString name =
            m_input.styleIsMissing ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("waveform");
        painter.drawPixmap(chip.left() + 7, chip.top() + (chip.height() - symbol) / 2,
                           Icons::pixmap(name, symbol, ink, devicePixelRatioF()));
        painter.setFont(Theme::Typography::label());
        painter.setPen(ink);
        // Undoes the sum in styleChipRect: a chip of 112 with a symbol of 12 leaves 112 - 14 - 12
        // - 4 = 82, the width reserved there for the text.
        const QRect text(chip.left() + 7 + symbol + 4, chip.top(), chip.width() - 14 - symbol - 4, chip.height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         fit(m_fittedNote, m_input.styleNote, Theme::Typography::label(), text.width()));
    }

    if (hasFocus() && !m_renaming) {
        painter.setPen(QPen(Theme::focusRing, 2));
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its path, so an inset of 1 keeps the whole ring inside
        // the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
}

const QString& ProjectCard::fit(FittedText& memo, const QString& text, const QFont& font, int width)
{
    // Elides again only when the text or the width differs. The font is not compared, so each memo
    // must be used with one font only. The returned reference points into the memo and changes
    // with its next use.
    if (memo.width != width || memo.text != text) {
        memo.fitted = QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
        memo.text = text;
        memo.width = width;
    }
    return memo.fitted;
}

QImage ProjectCard::thumbnailPiece(QSizeF size, const QColor& face, qreal ratio)
{
    const bool draft = m_input.project.status == ProjectStatus::draft;
    if (m_input.thumbnail.isNull()) {
        // Without an image of its own the project gets a piece made from its seed, and the scaled
        // image held so far is released.
        m_thumbnailPiece = QImage();
        return ProjectCardCache::thumbnail(size, face, m_input.project.thumbnailSeed, draft, {}, ratio);
    }
    // The project's image is scaled once for its frame, not on every paint.
    const QString key = QStringLiteral("%1/%2x%3/%4/%5")
                            .arg(m_input.thumbnail.cacheKey())
                            .arg(size.width())
                            .arg(size.height())
                            .arg(face.rgba64())
                            .arg(ratio);
    // The null test matters when an image is removed and comes back: the branch above empties the
    // piece but keeps the key, which could then match with nothing to draw.
    if (key != m_thumbnailPieceKey || m_thumbnailPiece.isNull()) {
        m_thumbnailPiece =
            ProjectCardCache::thumbnail(size, face, m_input.project.thumbnailSeed, draft, m_input.thumbnail, ratio);
        m_thumbnailPieceKey = key;
    }
    return m_thumbnailPiece;
}

void ProjectCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Remembered so that a release counts as a click only if the press began on this card.
        m_pressed = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ProjectCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    // Qt sends the release to the pressed widget even when the pointer has left it; letting go
    // outside cancels the click.
    if (!rect().contains(event->position().toPoint())) return;
    // Tested before the rename check and the modifiers, so the mark toggles the selection even
    // while the name is being edited.
    if (showsSelectionBadge() && selectionBadgeRect().contains(event->position().toPoint())) {
        Q_EMIT toggleSelectRequested();
        return;
    }
    if (m_renaming) return;
    switch (clickAction(event->modifiers())) {
    case ClickAction::toggleSelect:
        Q_EMIT toggleSelectRequested();
        break;
    case ClickAction::extendSelect:
        Q_EMIT extendSelectRequested();
        break;
    case ClickAction::open:
        Q_EMIT openRequested();
        break;
    }
}

void ProjectCard::keyPressEvent(QKeyEvent* event)
{
    // The card is a button: Space opens it (Return belongs to the window).
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && !m_renaming) {
        Q_EMIT openRequested();
        return;
    }
    // Other keys, and Space with a modifier, are passed on to the parent widget.
    event->ignore();
}

QMenu* ProjectCard::makeContextMenu()
{
    // The card is the parent, so an unclosed menu goes with it at the latest; a caller that wants
    // it gone sooner has to arrange that.
    auto* menu = new QMenu(this);
    const bool draft = m_input.project.status == ProjectStatus::draft;
    // Only the label differs for a draft: both texts lead to openRequested.
    connect(menu->addAction(draft ? QStringLiteral("Add footage") : QStringLiteral("Open")), &QAction::triggered, this,
            &ProjectCard::openRequested);
    connect(menu->addAction(QStringLiteral("Rename")), &QAction::triggered, this, &ProjectCard::startRename);
    connect(menu->addAction(m_input.isSelected ? QStringLiteral("Deselect") : QStringLiteral("Select")),
            &QAction::triggered, this, &ProjectCard::toggleSelectRequested);
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("Delete"));
    remove->setObjectName(QStringLiteral("delete"));
    connect(remove, &QAction::triggered, this, &ProjectCard::deleteRequested);
    return menu;
}

void ProjectCard::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu();
    // popup returns at once while the menu is still open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ProjectCard::startRename()
{
    // The field is made on the first rename and only hidden afterwards, so its style, filter and
    // connection are set up once.
    if (!m_renameField) {
        m_renameField = new QLineEdit(this);
        m_renameField->setObjectName(QStringLiteral("renameField"));
        m_renameField->setFrame(false);
        m_renameField->setPlaceholderText(QStringLiteral("Project name"));
        m_renameField->setFont(Theme::Typography::bodyMedium());
        m_renameField->setCursor(Qt::IBeamCursor);
        m_renameField->setStyleSheet(QStringLiteral("QLineEdit { background: rgb(20,24,30); color: rgba(255,255,255,"
                                                    "230); border: 1px solid rgba(255,107,74,153); border-radius: 6px;"
                                                    " padding: 0 5px; }"));
        // The filter sees Esc before the field does; Return arrives through the signal connected
        // below.
        m_renameField->installEventFilter(this);
        connect(m_renameField, &QLineEdit::returnPressed, this, [this] { endRename(true); });
    }
    // Filled anew each time, so text left from a cancelled edit does not come back.
    m_renameField->setText(m_input.project.name);
    m_renaming = true;
    // A field just created has no geometry yet, so it is placed before it is shown.
    layoutChildren();
    m_renameField->show();
    m_renameField->setFocus(Qt::OtherFocusReason);
    m_renameField->selectAll();
    update();
}

void ProjectCard::endRename(bool commit)
{
    // A call with no rename under way does nothing, so one edit sends at most one request.
    if (!m_renaming) return;
    m_renaming = false;
    const QString typed = m_renameField->text();
    m_renameField->hide();
    // Focus goes back to the card, so Space and the other keys work there again.
    setFocus(Qt::OtherFocusReason);
    update();
    // Sent last, once the card is back in its normal state, because a slot may call setInput. The
    // text goes out as typed, even if empty or unchanged, and the card shows the old name until
    // new input arrives.
    if (commit) Q_EMIT renameRequested(typed);
}

bool ProjectCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_renameField && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        endRename(false);
        // Consumes Esc, so it cancels the edit and does not also act on the field or a parent.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ProjectCard::setHovering(bool hovering)
{
    // Repeated calls with the same state leave a running fade alone.
    if (hovering == m_hovering) return;
    m_hovering = hovering;
    m_hover->setOn(hovering);
}

void ProjectCard::enterEvent(QEnterEvent*) { setHovering(true); }
void ProjectCard::leaveEvent(QEvent*) { setHovering(false); }
// Gaining or losing focus needs a repaint because paintEvent draws the focus ring.
void ProjectCard::focusInEvent(QFocusEvent*) { update(); }
void ProjectCard::focusOutEvent(QFocusEvent*) { update(); }

bool ProjectCard::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const QPoint at = static_cast<QHelpEvent*>(event)->pos();
        QString tip;
        if (showsSelectionBadge() && selectionBadgeRect().contains(at))
            tip = selectionBadgeToolTip();
        else if (styleChipRect().contains(at))
            tip = m_input.styleIsMissing ? QStringLiteral(
                      "The profile this project was created with was deleted — it now cuts with generic settings.")
                                         : QStringLiteral("A project keeps the profile it was created with.");
        else if (statusRect().contains(at))
            tip = cutStatusNote().value_or(QString());
        // Hides a tip left over from another area. Returning here also keeps QWidget::event from
        // showing the text that an earlier setToolTip stored on the card.
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        // One widget serves several areas, so its tip is set anew for the spot under the pointer
        // before it is shown.
        setToolTip(tip);
        return PlainText::showToolTip(this, event);
    }
    return QWidget::event(event);
}

} // namespace kavri::library
