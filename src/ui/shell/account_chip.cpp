/*
 * Keeps the account end of the top bar in step with the auth model and opens its menu and help
 * popover. Changes to sign-in, e-mail or account record land in AccountChip::refresh, which
 * derives texts, colours and visibility, mostly through AccountMinutes, and then rebuilds the
 * menu. The menu is rebuilt again just before it opens, and its entries lead to the popover or to
 * sign-out. The context's auth pointer is dereferenced from construction on, so it must be set
 * before the chip is built.
 */
#include "ui/shell/account_chip.h"

#include "app/auth_model.h"
#include "ui/kit/icons.h"
#include "ui/kit/motion.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"
#include "ui/shell/account_minutes.h"
#include "ui/shell/menu_text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kavri::shell {

namespace {

constexpr int kSymbol = 13;

QString helpText()
{
    return QStringLiteral("Starting a job puts a hold on the minutes it could use. When the job finishes, you pay only "
                          "for what it actually used and the rest of the hold comes back. The number in the top bar "
                          "is what you can spend right now.");
}

} // namespace

// ---- popover ----

MinutesHelpPopover::MinutesHelpPopover(QWidget* parent) : QWidget(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("minutesHelp"));
    // Closing deletes the popover, be it by Escape or a click outside, so the chip tracks it
    // through a QPointer that turns null by itself.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(6);
    layout->addWidget(
        PlainText::label(QStringLiteral("How minutes work"), Theme::Typography::subheading(), Theme::textPrimary));
    layout->addWidget(
        PlainText::wrappingLabel(helpText(), Theme::Typography::caption(), Theme::textSecondary, kWidth - 32));
    // Needs both labels in the layout and the width settled, since the wrapped text's height
    // depends on them. The text gets 300 - 2 * 16 = 268 pixels.
    setFixedHeight(layout->totalHeightForWidth(kWidth));
}

void MinutesHelpPopover::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Rounded without a compositor: the corners are cut away.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    // The mask has hard pixel edges and must follow the widget's size. Its radius of 10 matches
    // the panel drawn in paintEvent, so the border runs along the cut.
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void MinutesHelpPopover::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Theme::kavriPanel(p, QRectF(rect()), Theme::toQColor(Theme::cardRaised), 10, Theme::strokeStrong, 1);
}

void MinutesHelpPopover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- menu button ----

AccountMenuButton::AccountMenuButton(QWidget* parent)
    : QAbstractButton(parent), m_hover(new Motion::Ease(this, QStringLiteral("hover"), Motion::kHoverMs))
{
    setObjectName(QStringLiteral("accountMenuButton"));
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab; a click leaves the keys with the screen below.
    setFocusPolicy(Qt::TabFocus);
    // Makes Qt send the HoverEnter and HoverLeave events that event() turns into the colour fade.
    setAttribute(Qt::WA_Hover);
    setToolTip(QStringLiteral("Your account"));
}

QSize AccountMenuButton::sizeHint() const
{
    const QFontMetrics fm(Theme::Typography::footnote());
    // Symbol, gap, text and 4 spare pixels. paintEvent starts the text at the same 13 + 5 = 18, so
    // change both together. A font 16 pixels high gives a height of 16 + 6 = 22.
    return {kSymbol + 5 + fm.horizontalAdvance(text()) + 4, std::max(fm.height(), kSymbol) + 6};
}

bool AccountMenuButton::event(QEvent* event)
{
    if (PlainText::showToolTip(this, event)) return true;
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        m_hover->setOn(event->type() == QEvent::HoverEnter);
    return QAbstractButton::event(event);
}

void AccountMenuButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hasFocus()) {
        p.setPen(QPen(Theme::focusRing, 1));
        // Half a pixel in on each side, so the 1-pixel pen, centred on its path, stays inside the
        // widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    const QColor colour = m_hover->blend(Theme::textSecondary, Theme::textPrimary);
    p.drawPixmap(QPointF(0, (height() - kSymbol) / 2.0),
                 Icons::pixmap(QStringLiteral("person.crop.circle"), kSymbol, colour, devicePixelRatioF()));
    p.setFont(Theme::Typography::footnote());
    p.setPen(colour);
    p.drawText(QRectF(kSymbol + 5, 0, width() - kSymbol - 5, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- chip ----

AccountChip::AccountChip(ShellContext context, QWidget* parent)
    : QWidget(parent),
      m_context(context),
      m_indicator(new QWidget),
      m_clock(new SymbolView(QStringLiteral("clock"), kSymbol, Theme::textSecondary)),
      m_minutes(PlainText::label(QString(), Theme::Typography::label(), Theme::textSecondary)),
      m_menuButton(new AccountMenuButton),
      m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("accountChip"));
    m_indicator->setObjectName(QStringLiteral("minutesIndicator"));
    auto* indicator = new QHBoxLayout(m_indicator);
    indicator->setContentsMargins(0, 0, 0, 0);
    indicator->setSpacing(4);
    indicator->addWidget(m_clock);
    indicator->addWidget(m_minutes);
    // The tool tip is data-free text of ours, but goes the plain way too.
    m_indicator->installEventFilter(this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(m_indicator);
    row->addWidget(m_menuButton);

    connect(m_menuButton, &AccountMenuButton::clicked, this, &AccountChip::openMenu);
    app::AuthModel* auth = m_context.auth;
    for (auto signal : {&app::AuthModel::isSignedInChanged, &app::AuthModel::emailChanged, &app::AuthModel::meChanged})
        connect(auth, signal, this, &AccountChip::refresh);
    // The signals report later changes only, so the present state is read once here.
    refresh();
}

bool AccountChip::eventFilter(QObject* watched, QEvent* event)
{
    // The indicator is a plain QWidget with no event() override, so its tool tip is caught here.
    // Returning true keeps Qt's default tip from showing as well.
    if (watched == m_indicator && PlainText::showToolTip(m_indicator, event)) return true;
    return QWidget::eventFilter(watched, event);
}

void AccountChip::refresh()
{
    const app::AuthModel& auth = *m_context.auth;
    setVisible(auth.isSignedIn());
    const std::optional<cloud::Me>& me = auth.me();
    // A missing record doesn't count as low: the colour stays secondary beside the dash. For a
    // non-admin, 59 available minutes turn clock and label to the processing colour, 60 don't.
    const QColor colour = AccountMinutes::isRunningLow(me) ? Theme::processing : Theme::textSecondary;
    m_minutes->setText(AccountMinutes::chipLabel(me));
    PlainText::setColour(m_minutes, colour);
    m_clock->setColour(colour);
    m_indicator->setToolTip(AccountMinutes::balanceHelp(me));
    m_menuButton->setText(AccountMinutes::displayEmail(auth.email()));
    m_menuButton->updateGeometry();
    rebuildMenu();
}

void AccountChip::rebuildMenu()
{
    const app::AuthModel& auth = *m_context.auth;
    // Clearing deletes the menu's old actions with their connections, so repeated rebuilds don't
    // pile up entries.
    m_menu->clear();
    if (auth.email()) m_menu->addAction(MenuText::plain(*auth.email()))->setEnabled(false);
    if (const std::optional<QString> line = AccountMinutes::menuLine(auth.me()))
        m_menu->addAction(MenuText::plain(*line))->setEnabled(false);
    QAction* help = m_menu->addAction(QStringLiteral("How minutes work"));
    help->setObjectName(QStringLiteral("howMinutesWork"));
    connect(help, &QAction::triggered, this, &AccountChip::showMinutesHelp);
    m_menu->addSeparator();
    QAction* signOut = m_menu->addAction(QStringLiteral("Sign out"));
    signOut->setObjectName(QStringLiteral("signOut"));
    app::AuthModel* model = m_context.auth;
    // The lambda holds the model, not the chip, and the model is also the connection's context, so
    // the connection ends with the model.
    connect(signOut, &QAction::triggered, model, [model] { model->signOutIncludingWebSession(); });
}

void AccountChip::openMenu()
{
    rebuildMenu();
    m_menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height() + 4)));
}

void AccountChip::showMinutesHelp()
{
    // With delete-on-close the old popover is deleted later, from the event loop; the pointer
    // moves on to the new one at once.
    if (m_help) m_help->close();
    m_help = new MinutesHelpPopover(this);
    // Under the menu's button, right edges aligned, inside the window.
    const QPoint below = m_menuButton->mapToGlobal(QPoint(m_menuButton->width(), m_menuButton->height() + 8));
    // The fixed width already holds before show(), so the popover can be placed first: a button
    // ending at x = 1200 puts its left edge at 1200 - 300 = 900.
    m_help->move(below.x() - m_help->width(), below.y());
    m_help->show();
}

} // namespace kavri::shell
