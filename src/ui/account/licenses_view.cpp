/*
 * Builds a two-pane window: a fixed-width sidebar with one clickable row per component above a
 * source offer, and a scrolling detail area. The constructor makes the sidebar once; a click goes
 * through select() to showSelected(), which relights the rows and replaces the detail page. The
 * component name ties it together: it is the row's object name, the value stored in m_selection
 * and the key selected() searches by. Names therefore need to be unique within the list.
 */
#include "ui/account/licenses_view.h"

#include "ui/account/account_widgets.h"
#include "ui/kit/divider.h"
#include "ui/kit/inline_notice.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"
#include "ui/shell/platform_seams.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QFocusEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace kavri::account {

namespace {

// A list row drawn by hand: two stacked labels on a button whose paintEvent adds a background only
// for selection or keyboard focus. Its object name carries the component name, which
// showSelected() compares to decide whether the row is lit.
class ComponentRow : public QAbstractButton {
public:
    ComponentRow(const Acknowledgements::Component& component, QWidget* parent = nullptr) : QAbstractButton(parent)
    {
        setObjectName(component.name);
        // The button has no text of its own: read by the component's name.
        setAccessibleName(component.name);
        setCursor(Qt::PointingHandCursor);
        auto* layout = column(this, 1);
        layout->setContentsMargins(10, 6, 10, 6);
        m_name = PlainText::label(component.name, Theme::Typography::bodyMedium(), Theme::textSecondary);
        layout->addWidget(m_name);
        layout->addWidget(PlainText::label(component.license, Theme::Typography::footnote(), Theme::textTertiary));
    }
    void setSelected(bool on)
    {
        m_selected = on;
        PlainText::setColour(m_name, on ? Theme::textPrimary : Theme::textSecondary);
        update();
    }
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // hasFocus() is checked as well because m_keyboardFocus keeps its last value after the
        // focus leaves.
        const bool ring = hasFocus() && m_keyboardFocus;
        if (!m_selected && !ring) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_selected) Theme::kavriPanel(p, rect(), Theme::toQColor(Theme::cardRaised), 6, Qt::transparent, 0);
        // Reached with the keys, the row shows where they are.
        if (ring) Theme::kavriPanel(p, rect(), Qt::transparent, 6, Theme::focusRing, 1.5);
    }
    void focusInEvent(QFocusEvent* event) override
    {
        // Only Tab and Shift+Tab count as arriving by keyboard, so a row focused by a mouse click
        // gets no ring.
        m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
        QAbstractButton::focusInEvent(event);
    }

private:
    QLabel* m_name;
    bool m_selected = false;
    bool m_keyboardFocus = false;
};

QLabel* wrapped(const QString& text, const QFont& font, const QColor& colour)
{
    QLabel* label = PlainText::label(text, font, colour);
    label->setWordWrap(true);
    return label;
}

} // namespace

LicensesView::LicensesView(QList<Acknowledgements::Component> components, QWidget* parent)
    : QWidget(parent), m_components(std::move(components))
{
    setObjectName(QStringLiteral("licenses"));
    setWindowTitle(QStringLiteral("Licences"));
    setMinimumSize(720, 480);
    resize(820, 560);
    auto* layout = row(this, 0);

    auto* sidebar = new Surface(Theme::panel);
    sidebar->setFixedWidth(210);
    auto* side = column(sidebar, 0);
    QFont heading = Theme::Typography::label();
    heading.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    heading.setCapitalization(QFont::AllUppercase);
    QLabel* title = PlainText::label(QStringLiteral("Third-party software"), heading, Theme::textSecondary);
    title->setContentsMargins(16, 16, 16, 10);
    side->addWidget(title);
    auto* list = new QScrollArea;
    list->setObjectName(QStringLiteral("componentList"));
    list->setFrameShape(QFrame::NoFrame);
    list->setWidgetResizable(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* listBody = new Surface(Theme::panel);
    auto* rowsLayout = column(listBody, 2);
    rowsLayout->setContentsMargins(10, 0, 10, 0);
    for (const auto& component : m_components) {
        auto* r = new ComponentRow(component);
        connect(r, &QAbstractButton::clicked, this, [this, name = component.name] { select(name); });
        rowsLayout->addWidget(r);
        m_rows.append(r);
    }
    rowsLayout->addStretch(1);
    list->setWidget(listBody);
    // The stretch of 1 gives the list the spare height, so the heading above and the offer below
    // stay in place while the rows scroll.
    side->addWidget(list, 1);

    auto* offer = new QWidget;
    auto* offerLayout = column(offer, 6);
    offerLayout->setContentsMargins(16, 10, 16, 16);
    offerLayout->addWidget(new Divider);
    offerLayout->addWidget(wrapped(QStringLiteral("Source for the LGPL and GPL components:"),
                                   Theme::Typography::footnote(), Theme::textTertiary));
    auto* link = PlainText::label(Acknowledgements::kSourceOffer, Theme::Typography::footnote(), Theme::accent);
    link->setObjectName(QStringLiteral("sourceOffer"));
    link->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so eventFilter() picks out the mouse release instead.
    link->installEventFilter(this);
    offerLayout->addWidget(link);
    offerLayout->addWidget(wrapped(QStringLiteral("or write to ") + Acknowledgements::kSupportEmail
                                       + QStringLiteral(" and we\u2019ll send you a copy."),
                                   Theme::Typography::footnote(), Theme::textTertiary));
    side->addWidget(offer);
    layout->addWidget(sidebar);

    auto* line = new Surface(Theme::stroke);
    line->setFixedWidth(1);
    layout->addWidget(line);

    m_detail = new QScrollArea;
    m_detail->setObjectName(QStringLiteral("detail"));
    m_detail->setFrameShape(QFrame::NoFrame);
    m_detail->setWidgetResizable(true);
    m_detail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_detail, 1);

    fillBackground(this, Theme::window);
    showSelected();
}

// Opens the source offer when the mouse is released on the link label. The label is recognised by
// its object name, so the name here and in the constructor must change together. Returning true
// keeps the release from the label.
bool LicensesView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched->objectName() == QLatin1String("sourceOffer") && event->type() == QEvent::MouseButtonRelease) {
        shell::DesktopUrlOpener opener;
        opener.open(QUrl(Acknowledgements::kSourceOffer));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Looks the stored name up on each call. With components A and B, a stored B returns B, while no
// stored name, or one that matches nothing, returns A; an empty list returns null. The pointer
// leads into m_components, so it is good only while the view lives.
const Acknowledgements::Component* LicensesView::selected() const
{
    if (m_components.isEmpty()) return nullptr;
    if (m_selection) {
        for (const auto& c : m_components)
            if (c.name == *m_selection) return &c;
    }
    return &m_components.first();
}

// Stores the name without checking that it is in the list. For an unknown name selected() falls
// back to the first component, while selection() still reports the name given.
void LicensesView::select(const QString& name)
{
    m_selection = name;
    showSelected();
}

void LicensesView::showSelected()
{
    const Acknowledgements::Component* component = selected();
    // The cast holds because the constructor puts only ComponentRow objects into m_rows, a type
    // the header cannot name. With no component, every row is unlit.
    for (QWidget* r : m_rows)
        static_cast<ComponentRow*>(r)->setSelected(component && r->objectName() == component->name);
    // A new page for every component, so each starts at its top.
    auto* page = new Surface(Theme::window);
    page->setObjectName(QStringLiteral("detailPage"));
    if (component) {
        auto* layout = column(page, 16, 24);
        auto* header = new QWidget;
        auto* headerLayout = column(header, 6);
        headerLayout->addWidget(PlainText::label(component->name, Theme::Typography::title(), Theme::textPrimary));
        headerLayout->addWidget(PlainText::label(component->license, Theme::Typography::caption(), Theme::accent));
        layout->addWidget(header);
        QLabel* summary = wrapped(component->summary, Theme::Typography::caption(), Theme::textSecondary);
        summary->setObjectName(QStringLiteral("summary"));
        layout->addWidget(summary);
        layout->addWidget(new Divider);
        // The function is tested before it is called, so a component without one takes the same
        // path as one whose function finds nothing. The text is fetched anew each time the
        // component is shown.
        if (const std::optional<QString> text = component->text ? component->text() : std::nullopt) {
            QLabel* body = wrapped(*text, Theme::Typography::code(), Theme::textSecondary);
            body->setObjectName(QStringLiteral("licenceText"));
            body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            layout->addWidget(body);
        } else {
            // Nothing is bundled here: the texts are the system's own.
            auto* notice =
                new InlineNotice(InlineNotice::Tone::info, QStringLiteral("Licence text not found"),
                                 QStringLiteral("This system does not carry the licence text of ") + component->name
                                     + QStringLiteral(". Debian installs it with the package, under /usr/share/doc."));
            notice->setObjectName(QStringLiteral("notBundled"));
            layout->addWidget(notice);
        }
        layout->addStretch(1);
    }
    // QScrollArea takes ownership of the page and deletes the one it held before, so pointers to
    // widgets of an earlier page must not be kept. The layout is filled first, as Qt wants it in
    // place before setWidget().
    m_detail->setWidget(page);
    m_detail->verticalScrollBar()->setValue(0);
}

} // namespace kavri::account
