/*
 * Draws and runs the strip along the top of the window: section tabs with a gliding pill, a back
 * button, the review's title, feedback and the account chip. Clicks travel up as signals, and the
 * choice comes back down through setSelection(), so a click alone does not move the highlight.
 * setReview() swaps the tabs for a painted title. Tabs and title are centred by hand on the whole
 * bar, while the other controls sit in a row layout. Presses that reach the bar itself drag the
 * window, and a double click maximises or restores it.
 */
#include "ui/shell/top_bar.h"

#include "app/auth_model.h"
#include "ui/kit/focused_button_keys.h"
#include "ui/kit/icons.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/marks.h"
#include "ui/kit/motion.h"
#include "ui/kit/theme.h"
#include "ui/shell/account_chip.h"

#include <QApplication>
#include <QDialog>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace kavri::shell {

using app::AppSection;

namespace Sections {

// Everything other than projects counts as yourStyle, here as in title() and symbolName(). A
// further section would take on the style profiles' texts until all three are extended.
QString raw(AppSection section)
{
    return section == AppSection::projects ? QStringLiteral("projects") : QStringLiteral("yourStyle");
}

// Compares with raw() itself, so the two cannot drift apart. The match is exact: "projects" is
// found, while "Projects" gives nullopt.
std::optional<AppSection> fromRaw(const QString& raw)
{
    for (AppSection section : all)
        if (Sections::raw(section) == raw) return section;
    return std::nullopt;
}

QString title(AppSection section)
{
    return section == AppSection::projects ? QStringLiteral("Projects") : QStringLiteral("Style profiles");
}

QString symbolName(AppSection section)
{
    return section == AppSection::projects ? QStringLiteral("square.grid.2x2")
                                           : QStringLiteral("waveform.badge.magnifyingglass");
}

} // namespace Sections

namespace {

constexpr int kTabIcon = 12;
constexpr Motion::Spring kPillSpring{0.18, 0.85};

// A radius of half the height makes the ends full half circles: 12 for a height of 24. The painter
// is left without a pen, so callers that draw an outline next set their own.
void fillCapsule(QPainter& p, const QRectF& r, const QColor& colour)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}

QFont tabFont(bool selected)
{
    QFont font = Theme::Typography::caption();
    font.setWeight(selected ? QFont::DemiBold : QFont::Medium);
    return font;
}

} // namespace

// ---- capsule buttons ----

CapsuleButton::CapsuleButton(QWidget* parent)
    : QAbstractButton(parent), m_hover(new Motion::Ease(this, QStringLiteral("hover"), Motion::kHoverMs))
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab; a click leaves the keys with the screen below.
    setFocusPolicy(Qt::TabFocus);
}

// The flag flips at once, while the ease moves the blend used for painting gradually towards the
// hovered look.
void CapsuleButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    m_hover->setOn(true);
    QAbstractButton::enterEvent(event);
}

void CapsuleButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    m_hover->setOn(false);
    QAbstractButton::leaveEvent(event);
}

// An invalid colour means no fill, so whatever lies beneath shows through; the focus ring is drawn
// either way. The ring is inset by half a pixel because a 1-pixel pen is centred on its path and
// would otherwise be cut at the edge: a height of 30 gives a ring 29 high with radius 14.5.
void CapsuleButton::paintCapsule(QPainter& p, const QColor& fill) const
{
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    if (fill.isValid()) fillCapsule(p, r, fill);
    if (hasFocus()) {
        p.setPen(QPen(Theme::focusRing, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), r.height() / 2 - 0.5, r.height() / 2 - 0.5);
    }
}

// ---- tab button ----

TabButton::TabButton(AppSection section, QWidget* parent) : CapsuleButton(parent), m_section(section)
{
    setText(Sections::title(section));
    setObjectName(QStringLiteral("tab-") + Sections::raw(section));
}

// Changes the look only and emits nothing; TabBar decides which tab is selected.
void TabButton::setSelected(bool selected)
{
    if (m_selected == selected) return;
    m_selected = selected;
    updateGeometry();
    update();
}

QSize TabButton::sizeHint() const
{
    // Sized for the heavier weight, so the bar does not jump on a change.
    const QFontMetrics fm(tabFont(true));
    // Margin, icon, gap, text, margin: a text 50 wide and 14 high gives 16 + 12 + 6 + 50 + 16 =
    // 100 by 14 + 10 = 24.
    return {16 + kTabIcon + 6 + fm.horizontalAdvance(text()) + 16, std::max(fm.height(), kTabIcon) + 10};
}

void TabButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The selected tab passes an invalid colour, because TabBar has already painted the pill
    // beneath it and a fill would cover that.
    if (!m_selected)
        paintCapsule(p, hover().blend(QColor(0, 0, 0, 0), Theme::detail::white(0.05)));
    else
        paintCapsule(p, QColor());
    const QColor colour = m_selected ? Theme::accent : Theme::textSecondary;
    const QFont font = tabFont(m_selected);
    const QFontMetrics fm(font);
    // Measured in the weight being drawn, which can be narrower than the hint allows for; the rest
    // is split evenly. In a tab 100 wide, a text of 46 makes the content 64, so the icon starts at
    // 18 and the text at 36.
    const int contentWidth = kTabIcon + 6 + fm.horizontalAdvance(text());
    qreal x = (width() - contentWidth) / 2.0;
    p.drawPixmap(QPointF(x, (height() - kTabIcon) / 2.0),
                 Icons::pixmap(Sections::symbolName(m_section), kTabIcon, colour, devicePixelRatioF()));
    x += kTabIcon + 6;
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- tab bar ----

TabBar::TabBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tabBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(6);
    for (AppSection section : Sections::all) {
        auto* tab = new TabButton(section, this);
        tab->setSelected(section == m_selection);
        // Only reports the click. The pill moves once the owner answers with setSelection(), so a
        // refused change leaves the highlight where it was.
        connect(tab, &TabButton::clicked, this, [this, section] { Q_EMIT chosen(section); });
        layout->addWidget(tab);
        m_tabs.append(tab);
    }
    // The animation is a member and a child at once. Members are destroyed before the base class
    // deletes its children, and the animation then takes itself off the list, so it is not deleted
    // twice.
    m_glide.setParent(this);
    m_glide.setObjectName(QStringLiteral("glide"));
    connect(&m_glide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_pill = v.toRectF();
        update();
    });
}

TabButton* TabBar::tab(AppSection section) const
{
    for (TabButton* t : m_tabs)
        if (t->section() == section) return t;
    return nullptr;
}

// The tabs are direct children, so their geometry is already in the bar's own coordinates and can
// be painted as it is.
QRectF TabBar::targetPill() const
{
    const TabButton* t = tab(m_selection);
    return t ? QRectF(t->geometry()) : QRectF();
}

void TabBar::setSelection(AppSection section)
{
    if (m_selection == section) return;
    // Taken from where the pill is now, perhaps in the middle of a glide, so a quick second change
    // carries on from there without a jump.
    const QRectF from = m_pill;
    m_selection = section;
    for (TabButton* t : m_tabs) t->setSelected(t->section() == section);
    m_glide.stop();
    m_glide.setStartValue(from);
    m_glide.setEndValue(targetPill());
    // Without a pill there is nothing to glide from, and runSpring is not even called; when it
    // returns false the pill is put at its new place directly.
    if (from.isEmpty() || !Motion::runSpring<kPillSpring>(m_glide)) m_pill = targetPill();
    update();
}

// The layout has placed the tabs by the time this handler runs, so targetPill() reads their new
// positions. A glide under way would still head for the old ones, hence the stop and the direct
// placement.
void TabBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_glide.stop();
    m_pill = targetPill();
}

void TabBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    fillCapsule(p, r, Theme::window);
    p.setPen(QPen(Theme::stroke, 1));
    p.setBrush(Qt::NoBrush);
    const QRectF inner = r.adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
    // Painted last here but still beneath the tabs, since child widgets are drawn after their
    // parent.
    if (!m_pill.isEmpty()) fillCapsule(p, m_pill, Theme::accentMuted);
}

// ---- back button ----

BackButton::BackButton(QWidget* parent) : CapsuleButton(parent)
{
    setObjectName(QStringLiteral("backButton"));
    setText(QStringLiteral("Projects"));
}

// The icon takes its size from the micro font's pixel size, so that font must be set in pixels; in
// points, pixelSize() would be -1. With an icon of 10 and a text of 48 the width is 10 + 10 + 4 +
// 48 + 10 = 82.
QSize BackButton::sizeHint() const
{
    const QFontMetrics fm(Theme::Typography::captionMedium());
    const int icon = Theme::Typography::micro().pixelSize();
    return {10 + icon + 4 + fm.horizontalAdvance(text()) + 10, fm.height() + 8};
}

void BackButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintCapsule(p, hover().blend(QColor(0, 0, 0, 0), Theme::accentMuted));
    const QColor colour = hover().blend(Theme::textSecondary, Theme::accent);
    const int icon = Theme::Typography::micro().pixelSize();
    p.drawPixmap(QPointF(10, (height() - icon) / 2.0),
                 Icons::pixmap(QStringLiteral("chevron.left"), icon, colour, devicePixelRatioF()));
    p.setFont(Theme::Typography::captionMedium());
    p.setPen(colour);
    // Starts after the same margin, icon and gap as sizeHint() counts: at 24 for an icon of 10.
    // The two have to be changed together.
    p.drawText(QRectF(10 + icon + 4, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- top bar ----

TopBar::TopBar(ShellContext context, ScreenFactories factories, QWidget* parent)
    : QWidget(parent),
      m_context(context),
      m_factories(std::move(factories)),
      m_wordmark(new KavriWordmark(15)),
      m_back(new BackButton),
      m_tabs(new TabBar(this)),
      m_feedback(new KavriButton(QStringLiteral("Feedback"), KavriButton::Kind::quiet, KavriButton::Size::small)),
      m_chip(new AccountChip(context))
{
    setObjectName(QStringLiteral("topBar"));
    setFixedHeight(kHeight);
    // Lets presses on the wordmark through to the bar, so the window can be dragged there too.
    m_wordmark->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_feedback->setObjectName(QStringLiteral("feedbackButton"));
    m_feedback->setSymbol(QStringLiteral("bubble.left"));
    m_feedback->setToolTip(QStringLiteral("Report a bug or request a feature"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kLeadingInset, 0, 16, 0);
    row->setSpacing(16);
    row->addWidget(m_wordmark, 0, Qt::AlignVCenter);
    row->addWidget(m_back, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_feedback, 0, Qt::AlignVCenter);
    row->addWidget(m_chip, 0, Qt::AlignVCenter);
    m_back->hide();

    // Follows the order on screen from left to right. It has to come after the row is filled,
    // because setTabOrder() needs both widgets in the same window. The tabs are named one by one
    // as they are not part of the row.
    setTabOrder(m_back, m_tabs->tab(AppSection::projects));
    setTabOrder(m_tabs->tab(AppSection::projects), m_tabs->tab(AppSection::yourStyle));
    setTabOrder(m_tabs->tab(AppSection::yourStyle), m_feedback);
    setTabOrder(m_feedback, m_chip->menuButton());

    connect(m_tabs, &TabBar::chosen, this, &TopBar::sectionChosen);
    connect(m_back, &BackButton::clicked, this, &TopBar::backRequested);
    connect(m_feedback, &KavriButton::clicked, this, &TopBar::openFeedback);
    connect(m_context.auth, &app::AuthModel::isSignedInChanged, this, &TopBar::updateFeedback);
    // The signal tells of later changes only, so the present state is applied once here.
    updateFeedback();
    placeCentre();
}

bool TopBar::event(QEvent* event)
{
    // A button reached with Tab takes Space and Return before the screen's
    // window-wide keys (play, Done) do.
    if (FocusedButtonKeys::takeShortcutOverride(*this, event)) return true;
    return QWidget::event(event);
}

void TopBar::keyPressEvent(QKeyEvent* event)
{
    if (FocusedButtonKeys::pressWithReturn(*this, event)) return;
    QWidget::keyPressEvent(event);
}

// Does not emit sectionChosen, so an owner can call it in answer to that signal without going
// round in a loop.
void TopBar::setSelection(AppSection section) { m_tabs->setSelection(section); }

// The tabs give way whenever a title is given, even an empty one; only nullopt brings them back.
// The back button follows hasBack alone and does not depend on the title.
void TopBar::setReview(const std::optional<QString>& title, bool hasBack)
{
    m_title = title;
    m_back->setVisible(hasBack);
    m_tabs->setVisible(!title);
    placeCentre();
    update();
}

void TopBar::updateFeedback() { m_feedback->setVisible(m_context.auth->isSignedIn()); }

void TopBar::openFeedback()
{
    // One sheet at a time: a further click while one is open does nothing.
    if (m_sheet) return;
    // The window is the parent, not the bar, so the modality set below covers the whole window. A
    // factory may return null, and then nothing opens.
    QDialog* sheet = m_factories.feedbackSheet(m_context, window());
    if (!sheet) return;
    m_sheet = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet belongs to the window but goes with the bar that opened it
    // (a sign-out or an update wall replaces both), even while it sends.
    connect(this, &QObject::destroyed, sheet, [sheet] { sheet->done(QDialog::Rejected); });
    sheet->setWindowModality(Qt::WindowModal);
    // Returns at once, unlike exec(), so no nested event loop runs while the sheet is up.
    sheet->open();
}

// No layout manages the tabs, so this has to run whenever the bar's size changes. In a bar 1000
// wide, tabs 240 wide start at 380, whatever room the controls at the sides take.
void TopBar::placeCentre()
{
    const QSize size = m_tabs->sizeHint();
    m_tabs->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
}

void TopBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCentre();
}

QRect TopBar::titleRect() const
{
    // Centred on the whole bar, clear of the controls on both sides.
    int left = m_wordmark->geometry().right();
    if (m_back->isVisible()) left = m_back->geometry().right();
    int right = width();
    // A control that is hidden or has no width takes no room, as with feedback while signed out.
    for (QWidget* w : {static_cast<QWidget*>(m_feedback), static_cast<QWidget*>(m_chip)})
        if (w->isVisible() && w->width() > 0) right = std::min(right, w->geometry().left());
    // The tighter side sets the width for both, which keeps the title centred. With a width of
    // 1000, left 200 and right 850 this is min(300, 350) - 16 = 284, so the title runs from 216
    // over 568 pixels. When a control reaches past the middle the result is 0, not negative.
    const int half = std::max(0, std::min(width() / 2 - left, right - width() / 2) - 16);
    return {width() / 2 - half, 0, 2 * half, height()};
}

// Elided to the same rectangle that paintEvent() draws into, so the text does not run under the
// controls.
QString TopBar::shownTitle() const
{
    if (!m_title) return {};
    const QFontMetrics fm(Theme::Typography::bodyMedium());
    return fm.elidedText(*m_title, Qt::ElideRight, titleRect().width());
}

void TopBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::panel);
    p.fillRect(QRect(0, height() - 1, width(), 1), Theme::stroke);
    if (m_title) {
        p.setFont(Theme::Typography::bodyMedium());
        p.setPen(Theme::textPrimary);
        p.drawText(titleRect(), Qt::AlignCenter | Qt::TextSingleLine, shownTitle());
    }
}

// Remembers the spot but does not move the window yet, as the press may turn out to be a click.
// Accepting the event keeps it from going on to the parent.
void TopBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) m_pressAt = event->position().toPoint();
    event->accept();
}

void TopBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton)) return;
    // Waits for the platform's drag distance, so a slight shake during a click does not move the
    // window.
    if ((event->position().toPoint() - *m_pressAt).manhattanLength() < QApplication::startDragDistance()) return;
    // Cleared before the move is handed over: the window system then takes the pointer, and the
    // release may not arrive here. It also limits each press to one move.
    m_pressAt.reset();
    // The handle is null until the window has been created natively.
    if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
}

void TopBar::mouseReleaseEvent(QMouseEvent*) { m_pressAt.reset(); }

void TopBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    m_pressAt.reset();
    QWidget* w = window();
    // Full screen is left alone, since showNormal() or showMaximized() would end it.
    if (w->isFullScreen()) return;
    if (w->isMaximized())
        w->showNormal();
    else
        w->showMaximized();
}

} // namespace kavri::shell
