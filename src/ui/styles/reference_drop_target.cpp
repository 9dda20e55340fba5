/*
 * Takes reference videos in two ways, as dropped local files or as a pasted YouTube link, and
 * passes both to the app state. A drag is checked on entry, remembered in m_targeted for the moves
 * that follow, and filtered again on the drop. A link goes through submitYouTubeLink, which either
 * shows the state's error sentence or closes the field. The highlight runs apart from this:
 * setTargeted starts an ease, and painting mixes the idle and targeted colours by its level.
 */
#include "ui/styles/reference_drop_target.h"

#include "app/app_state.h"
#include "ui/kit/field_box.h"
#include "ui/kit/icons.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/motion.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace kavri::styles {

namespace {

// Shared by the link row, the error label and the height measured for that label; the measured
// height is right only while these agree.
constexpr int kFieldMaxWidth = 480;

QString trimmed(const QString& text) { return text.trimmed(); }

} // namespace

// The state is kept by reference, so it must outlive this widget. The child widgets are made
// without a parent and get one when their layout is installed or they are added to it.
ReferenceDropTarget::ReferenceDropTarget(app::AppState& state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("referenceDropTarget"));
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 32, 16, 32);
    column->setSpacing(10);

    m_symbol = new SymbolView(QStringLiteral("square.and.arrow.down"), 20, Theme::textTertiary);
    column->addWidget(m_symbol, 0, Qt::AlignHCenter);
    m_title = PlainText::label(QString(), Theme::Typography::bodyMedium(), Theme::textPrimary);
    m_title->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    auto* explanation = PlainText::label(
        QStringLiteral("Kavri uploads each video, measures your editing style, and keeps the numbers."),
        Theme::Typography::footnote(), Theme::textSecondary);
    explanation->setAlignment(Qt::AlignHCenter);
    column->addWidget(explanation, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_addVideos = new KavriButton(QStringLiteral("Add videos…"), KavriButton::Kind::primary);
    m_addVideos->setObjectName(QStringLiteral("addVideos"));
    m_addYouTube =
        new KavriButton(QStringLiteral("Add from YouTube…"), KavriButton::Kind::quiet, KavriButton::Size::small);
    m_addYouTube->setObjectName(QStringLiteral("addFromYouTube"));
    buttons->addWidget(m_addVideos, 0, Qt::AlignVCenter);
    buttons->addWidget(m_addYouTube, 0, Qt::AlignVCenter);
    column->addSpacing(2);
    column->addLayout(buttons);
    // The alignment can be set only after addLayout, because Qt looks the inner layout up among
    // the column's items.
    column->setAlignment(buttons, Qt::AlignHCenter);
    connect(m_addVideos, &KavriButton::clicked, this, &ReferenceDropTarget::importRequested);
    connect(m_addYouTube, &KavriButton::clicked, this, &ReferenceDropTarget::openYouTubeField);

    // The link field, under the buttons while it is open.
    m_field = new QWidget;
    m_field->setObjectName(QStringLiteral("youtubeField"));
    auto* fieldColumn = new QVBoxLayout(m_field);
    fieldColumn->setContentsMargins(0, 0, 0, 0);
    fieldColumn->setSpacing(4);
    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(6);
    m_link = new QLineEdit;
    m_link->setObjectName(QStringLiteral("youtubeLink"));
    m_link->setFont(Theme::Typography::body());
    m_link->setPlaceholderText(QStringLiteral("Paste a YouTube link (youtube.com/watch?v=…, youtu.be/…, or Shorts)"));
    // Lets eventFilter see Escape before the line edit does.
    m_link->installEventFilter(this);
    m_linkBox = new KavriFieldBox(m_link);
    fieldRow->addWidget(m_linkBox, 1);
    m_download = new KavriButton(QStringLiteral("Download"), KavriButton::Kind::primary, KavriButton::Size::small);
    m_download->setObjectName(QStringLiteral("download"));
    m_cancel = new KavriButton(QStringLiteral("Cancel"), KavriButton::Kind::quiet, KavriButton::Size::small);
    m_cancel->setObjectName(QStringLiteral("cancelYouTube"));
    fieldRow->addWidget(m_download, 0, Qt::AlignVCenter);
    fieldRow->addWidget(m_cancel, 0, Qt::AlignVCenter);
    auto* rowBox = new QWidget;
    rowBox->setLayout(fieldRow);
    fieldRow->setContentsMargins(0, 0, 0, 0);
    rowBox->setMaximumWidth(kFieldMaxWidth);
    fieldColumn->addWidget(rowBox, 0, Qt::AlignHCenter);
    m_error = PlainText::wrappingLabel(QString(), Theme::Typography::footnote(), Theme::failed, kFieldMaxWidth);
    m_error->setObjectName(QStringLiteral("youtubeError"));
    m_error->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_error->setFixedWidth(kFieldMaxWidth);
    m_error->hide();
    fieldColumn->addWidget(m_error, 0, Qt::AlignHCenter);
    rowBox->setFixedWidth(kFieldMaxWidth);
    column->addWidget(m_field);
    // A hidden widget takes no room in the layout, so the panel is shorter until the field opens.
    m_field->hide();

    // textChanged also fires for clear(), so closing the field disables Download again.
    connect(m_link, &QLineEdit::textChanged, this, &ReferenceDropTarget::refreshDownloadEnabled);
    connect(m_link, &QLineEdit::returnPressed, this, &ReferenceDropTarget::submitYouTubeLink);
    connect(m_download, &KavriButton::clicked, this, &ReferenceDropTarget::submitYouTubeLink);
    connect(m_cancel, &KavriButton::clicked, this, &ReferenceDropTarget::closeYouTubeField);
    // No textChanged has fired yet, so the button's first state has to be set by hand.
    refreshDownloadEnabled();

    // The symbol holds its own colour and needs it pushed at each step, while the fill and border
    // are read afresh by paintEvent. The callback uses m_symbol and m_targetEase, so both must be
    // set before it runs.
    m_targetEase = new Motion::Ease(this, QStringLiteral("targeted"), Motion::kFocusMs, [this] {
        m_symbol->setColour(currentLook().symbol);
        update();
    });

    // The title holds a copy of the profile's name, so it is rebuilt both when another profile is
    // selected and when the profiles themselves change.
    connect(&state, &app::AppState::selectedProfileChanged, this, &ReferenceDropTarget::refreshTitle);
    connect(&state, &app::AppState::profilesChanged, this, &ReferenceDropTarget::refreshTitle);
    refreshTitle();
}

QList<QUrl> ReferenceDropTarget::localFiles(const QList<QUrl>& urls)
{
    QList<QUrl> out;
    for (const QUrl& url : urls)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) out.append(url);
    return out;
}

ReferenceDropTarget::Look ReferenceDropTarget::look(bool targeted)
{
    if (targeted) return {Theme::accentMuted, Theme::withOpacity(Theme::accent, 0.6), Theme::accent};
    return {Theme::panel, Theme::strokeStrong, Theme::textTertiary};
}

// With no profile selected the quotation marks stay and enclose nothing.
void ReferenceDropTarget::refreshTitle()
{
    const std::optional<CreatorProfile> profile = m_state.selectedProfile();
    m_title->setText(QStringLiteral("Drop published videos into \u201c") + (profile ? profile->name : QString())
                     + QStringLiteral("\u201d"));
}

// A link of spaces alone counts as empty, the same test that submitYouTubeLink makes.
void ReferenceDropTarget::refreshDownloadEnabled() { m_download->setEnabled(!trimmed(m_link->text()).isEmpty()); }

// Calling this while the field is open keeps its text and error and only moves the focus back to
// it.
void ReferenceDropTarget::openYouTubeField()
{
    m_addingYouTube = true;
    m_field->show();
    m_link->setFocus(Qt::OtherFocusReason);
}

// Drops the typed link and the error, so the next opening starts empty. Cancel, Escape and a
// successful submit all end here.
void ReferenceDropTarget::closeYouTubeField()
{
    m_addingYouTube = false;
    m_link->clear();
    setYouTubeError(std::nullopt);
    m_field->hide();
}

// Passing nullopt clears and hides the label. The text must be set before the height is measured,
// since the height depends on how that text wraps.
void ReferenceDropTarget::setYouTubeError(std::optional<QString> error)
{
    m_youtubeError = std::move(error);
    m_error->setText(m_youtubeError.value_or(QString()));
    // Every line of the sentence shows: the layout above does not pass
    // height-for-width down this far. An empty label has none (Qt answers
    // -1, a negative size); it takes no room then.
    m_error->setFixedHeight(std::max(0, m_error->heightForWidth(kFieldMaxWidth)));
    m_error->setVisible(m_youtubeError.has_value());
}

void ReferenceDropTarget::submitYouTubeLink()
{
    const QString link = trimmed(m_link->text());
    // Return in the line edit gets here even while Download is disabled, so the empty case is
    // tested again.
    if (link.isEmpty()) return;
    const std::optional<QString> error = m_state.addYouTubeVideo(link);
    if (error) {
        // The field stays open with its text, so the link can be corrected. Typing does not remove
        // the error; it stays until the next submit or close replaces or clears it.
        setYouTubeError(*error);
        return;
    }
    closeYouTubeField();
}

bool ReferenceDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_link && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        closeYouTubeField();
        // Returning true keeps the key from the line edit.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// m_targeted flips at once, while the colours follow over Motion::kFocusMs. Repeated calls with
// the same value leave a running ease alone.
void ReferenceDropTarget::setTargeted(bool targeted)
{
    if (targeted == m_targeted) return;
    m_targeted = targeted;
    m_targetEase->setOn(targeted);
}

// One local file is enough to accept a mixed drag; the other addresses are left out in dropEvent.
void ReferenceDropTarget::dragEnterEvent(QDragEnterEvent* event)
{
    if (!localFiles(event->mimeData()->urls()).isEmpty()) {
        event->acceptProposedAction();
        setTargeted(true);
    } else {
        event->ignore();
    }
}

void ReferenceDropTarget::dragMoveEvent(QDragMoveEvent* event)
{
    // Relies on the check made on entry, so the addresses are not filtered again for each pointer
    // move.
    if (m_targeted) event->acceptProposedAction();
}

void ReferenceDropTarget::dragLeaveEvent(QDragLeaveEvent*) { setTargeted(false); }

void ReferenceDropTarget::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight has to be ended here.
    setTargeted(false);
    const QList<QUrl> files = localFiles(event->mimeData()->urls());
    m_state.addStyleVideos(files);
    if (files.isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void ReferenceDropTarget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 1 px pen is centred on its path, so the half-pixel inset puts the border on whole pixels
    // inside the widget. At 100 px wide the path runs from 0.5 to 99.5 and the stroke covers 0 to
    // 100.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 10, 10);
    const Look current = currentLook();
    p.fillPath(shape, current.fill);
    QPen pen(current.border, 1);
    // Dash lengths count in pen widths; with a pen of 1 they are 5 px drawn and 4 px open.
    pen.setDashPattern({5, 4});
    p.setPen(pen);
    p.drawPath(shape);
}

// At either end of the ease the exact look is returned without mixing. At a level of 0.5 the fill,
// border and symbol are each mixed halfway, so the three move together.
ReferenceDropTarget::Look ReferenceDropTarget::currentLook() const
{
    const double t = m_targetEase->level();
    if (t <= 0 || t >= 1) return look(t >= 1);
    const Look off = look(false);
    const Look on = look(true);
    return {Motion::mix(off.fill, on.fill, t), Motion::mix(off.border, on.border, t),
            Motion::mix(off.symbol, on.symbol, t)};
}

} // namespace kavri::styles
