/*
 * Builds the About content as two stacked blocks, a header with mark, version and tag line and a
 * footer with the licences button, then freezes the widget at the size they need. The version text
 * is put together by a static function that needs no widget, and a click on the button is handed
 * to the callback given at construction.
 */
#include "ui/account/about_view.h"

#include "ui/account/account_widgets.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/marks.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"

#include <QBoxLayout>
#include <QLabel>

namespace kavri::account {

QString AboutView::versionLine(const BuildInfo& info)
{
    const QString dash = QStringLiteral("\u2014");
    return QStringLiteral("Version ") + info.version.value_or(dash) + QStringLiteral(" (") + info.build.value_or(dash)
           + QLatin1Char(')');
}

AboutView::AboutView(BuildInfo info, std::function<void()> openLicences, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("about"));
    setWindowTitle(QStringLiteral("About Kavri"));
    fillBackground(this, Theme::window);

    auto* layout = column(this, 0);
    auto* header = new QWidget;
    auto* headerLayout = column(header, 6);
    // Replaces the equal margins that column has just set, so it has to follow that call.
    headerLayout->setContentsMargins(0, 32, 0, 24);
    headerLayout->addWidget(new KavriLockup(28), 0, Qt::AlignHCenter);
    QFont mono = Theme::Typography::footnote();
    mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    // Lets Qt pick another fixed-width font when neither named family is installed.
    mono.setStyleHint(QFont::Monospace);
    m_version = PlainText::label(versionLine(info), mono, Theme::textTertiary);
    m_version->setObjectName(QStringLiteral("version"));
    headerLayout->addWidget(m_version, 0, Qt::AlignHCenter);
    headerLayout->addWidget(PlainText::label(QStringLiteral("An AI rough cut in your own editing style."),
                                             Theme::Typography::caption(), Theme::textSecondary),
                            0, Qt::AlignHCenter);
    layout->addWidget(header);

    auto* footer = new QWidget;
    auto* footerLayout = column(footer, 10);
    footerLayout->setContentsMargins(24, 0, 24, 24);
    footerLayout->addWidget(PlainText::label(QStringLiteral("Kavri includes open-source components."),
                                             Theme::Typography::caption(), Theme::textTertiary),
                            0, Qt::AlignHCenter);
    m_licences = new KavriButton(QStringLiteral("Licences\u2026"), KavriButton::Kind::quiet, KavriButton::Size::small);
    m_licences->setObjectName(QStringLiteral("licences"));
    // The callback is moved into the connection, so openLicences must not be used after this. An
    // empty callback is allowed and makes the click do nothing here.
    connect(m_licences, &KavriButton::clicked, this, [open = std::move(openLicences)] {
        if (open) open();
    });
    footerLayout->addWidget(m_licences, 0, Qt::AlignHCenter);
    layout->addWidget(footer);
    setFixedWidth(kWidth);
    // Read once the layout is complete; a widget added below this line would not be counted in the
    // fixed height.
    setFixedHeight(sizeHint().height());
}

} // namespace kavri::account
