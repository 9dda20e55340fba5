/*
 * Builds full-area and compact walls as one centred stack: a tinted disc with a symbol, a title, a
 * message, and optional content and action widgets. The shared scaffold does the layout, while
 * each concrete wall supplies the wording, the version pills or none, and the buttons. Helpers
 * create and name those buttons while the scaffold's constructor arguments are being evaluated.
 * The derived constructor then finds them again by object name and connects their clicks, so a
 * name has to match in both places.
 */
#include "ui/account/walls.h"

#include "app/url_rules.h"
#include "ui/account/account_widgets.h"
#include "ui/kit/icons.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

namespace kavri::account {

namespace {

// The toned disc behind the wall's symbol.
class SymbolDisc : public QWidget {
public:
    SymbolDisc(const QString& symbol, const QColor& tone, int disc, int px, QWidget* parent)
        : QWidget(parent), m_tone(tone)
    {
        setFixedSize(disc, disc);
        auto* layout = column(this, 0);
        layout->addWidget(new SymbolView(symbol, px, tone), 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half the pen's width so the 1 px outline stays inside the widget: on a 60 px
        // disc the circle runs from 0.5 to 59.5 and its stroke covers 0 to 60. Without the inset
        // the outer half of the line would be clipped at the edges.
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setBrush(Theme::withOpacity(m_tone, 0.12));
        p.setPen(QPen(Theme::withOpacity(m_tone, 0.28), 1));
        p.drawEllipse(circle);
    }

private:
    QColor m_tone;
};

// One of the two version pills.
QWidget* pill(const QString& label, const QString& value, const QColor& valueColour, const QString& name)
{
    auto* box = new Panel(Theme::field, 6);
    box->setObjectName(name);
    auto* layout = column(box, 1);
    layout->setContentsMargins(16, 6, 16, 6);
    layout->addWidget(PlainText::label(label, Theme::Typography::micro(), Theme::textTertiary), 0, Qt::AlignHCenter);
    QFont code = Theme::Typography::code();
    code.setWeight(QFont::Medium);
    QLabel* valueView = PlainText::label(value, code, valueColour);
    // Both pills name their value label alike, so a lookup has to start from the pill's own name
    // to tell the two apart.
    valueView->setObjectName(QStringLiteral("value"));
    layout->addWidget(valueView, 0, Qt::AlignHCenter);
    return box;
}

// Sizes a label once, from the text and font it has now; after changing either, call it again. In
// a 420 px column, a longest line of 250 px gives a width of 252, while one of 700 px gives 420
// and wraps.
void fitCentred(QLabel* label, int maxWidth)
{
    // Set before the height is asked for below, since heightForWidth counts wrapped lines only
    // when wrapping is on.
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    const QFontMetrics fm(label->font());
    int natural = 0;
    // Measured line by line, because an explicit line break starts a new line and the widest one
    // decides the width.
    for (const QString& line : label->text().split(QLatin1Char('\n')))
        natural = std::max(natural, fm.horizontalAdvance(line));
    const int width = std::min(natural + 2, maxWidth);
    label->setFixedWidth(width);
    label->setFixedHeight(label->heightForWidth(width));
}

} // namespace

WallScaffold::Metrics WallScaffold::metrics(bool compact)
{
    // In field order: disc, symbol, message column and padding, all in pixels.
    return compact ? Metrics{44, 20, 300, 0} : Metrics{60, 26, 420, 32};
}

WallScaffold::WallScaffold(const QString& symbol, const QString& title, const QString& message, const QColor& tone,
                           bool compact, QWidget* content, QWidget* actions, QWidget* parent)
    : QWidget(parent), m_compact(compact)
{
    const Metrics m = metrics(compact);
    auto* outer = column(this, 0, m.padding);
    auto* stack = new QWidget;
    auto* layout = column(stack, 16);
    m_disc = new SymbolDisc(symbol, tone, m.disc, m.symbol, stack);
    layout->addWidget(m_disc, 0, Qt::AlignHCenter);

    auto* text = new QWidget;
    auto* textLayout = column(text, 6);
    m_title = PlainText::label(title, compact ? Theme::Typography::heading() : Theme::Typography::title(),
                               Theme::textPrimary);
    m_message = PlainText::label(message, Theme::Typography::caption(), Theme::textSecondary);
    // Wrapped, centred on every line and never cut: each label is as wide as
    // its text up to the column and as tall as the wrapped text needs.
    fitCentred(m_title, m.messageWidth);
    fitCentred(m_message, m.messageWidth);
    // Lifts only the maximum: the width fixed just above stays as the minimum, and the height
    // stays fixed.
    m_message->setMaximumWidth(m.messageWidth);
    textLayout->addWidget(m_title, 0, Qt::AlignHCenter);
    textLayout->addWidget(m_message, 0, Qt::AlignHCenter);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    // Content and actions may each be null and are then left out; otherwise the layout reparents
    // them, so they are deleted with the wall.
    if (content) layout->addWidget(content, 0, Qt::AlignHCenter);
    if (actions) {
        layout->addSpacing(2);
        layout->addWidget(actions, 0, Qt::AlignHCenter);
    }
    if (compact) {
        outer->addWidget(stack);
    } else {
        // Equal stretches above and below share the spare height, which keeps the stack in the
        // middle.
        outer->addStretch(1);
        outer->addWidget(stack, 0, Qt::AlignHCenter);
        outer->addStretch(1);
    }
}

QString UpdateWall::installedText(const std::optional<QString>& installed)
{
    // A missing version and an empty one both read "?"; anything else is shown unchanged.
    return installed && !installed->isEmpty() ? *installed : QStringLiteral("?");
}

namespace {
QWidget* versionLine(const QString& installed, const QString& required)
{
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("versionLine"));
    auto* layout = row(line, 10);
    layout->addWidget(pill(QStringLiteral("You have"), installed, Theme::textSecondary, QStringLiteral("installed")));
    layout->addWidget(new SymbolView(QStringLiteral("arrow.right"), 10, Theme::textFaint), 0, Qt::AlignVCenter);
    layout->addWidget(pill(QStringLiteral("You need"), required, Theme::accent, QStringLiteral("required")));
    return line;
}

// Hands the button back so that it can be created and named inside an initialiser list.
KavriButton* named(KavriButton* button, const char* name)
{
    button->setObjectName(QLatin1String(name));
    return button;
}

QWidget* buttons(const QList<KavriButton*>& list)
{
    auto* holder = new QWidget;
    auto* layout = row(holder, 10);
    for (KavriButton* b : list) layout->addWidget(b);
    return holder;
}
} // namespace

// The base constructor has already placed the buttons under this wall when m_download is
// initialised, which is why findChild can reach the button there.
UpdateWall::UpdateWall(const app::UpdateRequirement& update, bool compact, std::optional<QString> installed,
                       cloud::UrlOpener& opener, QWidget* parent)
    : WallScaffold(QStringLiteral("arrow.down.circle"), QStringLiteral("Update Kavri to continue"), update.message,
                   Theme::accent, compact, versionLine(installedText(installed), update.minVersion),
                   buttons({named(new KavriButton(QStringLiteral("Download update")), "downloadUpdate")}), parent),
      m_download(findChild<KavriButton*>(QStringLiteral("downloadUpdate")))
{
    setObjectName(QStringLiteral("updateWall"));
    // Parsed once, strictly: a malformed address gives an invalid QUrl, which the click handler
    // turns away. The handler keeps its own copy of the URL but only a reference to the opener.
    const QUrl url(update.updateURL, QUrl::StrictMode);
    connect(m_download, &KavriButton::clicked, this, [url, &opener] {
        // Only a web address goes to the browser; anything else the service
        // sent does nothing.
        if (!url.isValid() || !app::isOpenableServerUrl(url)) {
            // Logs the scheme alone, not the whole address.
            qCWarning(lcUi) << "update wall: not opening the download address" << url.scheme();
            return;
        }
        opener.open(url);
    });
}

ToolchainWall::ToolchainWall(std::function<void()> onRecheck, std::function<void()> onDismiss, QWidget* parent)
    : WallScaffold(
        QStringLiteral("wrench.and.screwdriver"), QStringLiteral("Kavri is missing part of its video toolkit"),
        QStringLiteral("Kavri needs it to read, sync and export footage, and this copy doesn\u2019t have it. "
                       "Reinstall Kavri to get a complete copy."),
        Theme::accent, false, nullptr,
        buttons({named(new KavriButton(QStringLiteral("Check again")), "checkAgain"),
                 named(new KavriButton(QStringLiteral("Continue anyway"), KavriButton::Kind::secondary),
                       "continueAnyway")}),
        parent),
      m_recheck(findChild<KavriButton*>(QStringLiteral("checkAgain"))),
      m_dismiss(findChild<KavriButton*>(QStringLiteral("continueAnyway")))
{
    setObjectName(QStringLiteral("toolchainWall"));
    // Both callbacks must be set, as calling an empty std::function throws. The wall does not
    // close itself on either click; what happens next is up to the callback.
    connect(m_recheck, &KavriButton::clicked, this, [onRecheck = std::move(onRecheck)] { onRecheck(); });
    connect(m_dismiss, &KavriButton::clicked, this, [onDismiss = std::move(onDismiss)] { onDismiss(); });
}

} // namespace kavri::account
