/*
 * Asks for a new project's name, description, style and cut switches, then hands the answers to
 * the `OnCreate` callback. The constructor builds the fields; the style menu gets its starting
 * entry only when the sheet is first shown. Edits flow straight into the widgets and `m_policy`,
 * and `create` reads them once at the end. Creating the project itself is left to the callback,
 * and the sheet closes after it returns.
 */
#include "ui/library/new_project_sheet.h"

#include "ui/kit/field_box.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"
#include "ui/library/new_project_card.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace kavri::library {

namespace {

// The rows of the cuts panel, top to bottom. A reason added here also needs its own case in
// `policySwitch`, where the default falls to `offScript`, and a text in `cutDescription`.
constexpr CutReason kCutOrder[] = {CutReason::silence, CutReason::filler, CutReason::retake, CutReason::noise,
                                   CutReason::offScript};

// Returns a reference into `policy`, so the caller can assign to the switch that belongs to the
// reason. The policy must outlive that reference.
bool& policySwitch(CutPolicy& policy, CutReason reason)
{
    switch (reason) {
    case CutReason::silence:
        return policy.silence;
    case CutReason::filler:
        return policy.filler;
    case CutReason::retake:
        return policy.retake;
    case CutReason::noise:
        return policy.noise;
    default:
        return policy.offScript;
    }
}

// The cuts panel: the kit's panel look behind the rows, hairlines between.
class CutsPanel : public QWidget {
public:
    using QWidget::QWidget;
    // The row widgets in display order, for finding the hairlines. The panel's layout parents
    // them; this list owns nothing.
    std::vector<QWidget*> rows;

protected:
    // Hairlines sit in the one-pixel gaps between the rows.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        Theme::kavriPanel(painter, QRectF(rect()), Theme::card, 10, Theme::stroke, 1);
        // Starting at the second row gives four lines for five rows. Positions are read at paint
        // time, so the lines follow rows that grow when their text wraps.
        for (size_t i = 1; i < rows.size(); ++i)
            painter.fillRect(QRectF(20, rows[i]->y() - 1, width() - 20, 1), Theme::stroke);
    }
};

// A capsule of the reason's colour.
class CutMark : public QWidget {
public:
    CutMark(QColor colour, QWidget* parent = nullptr) : QWidget(parent), m_colour(colour) { setFixedSize(10, 10); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        // A bar 3 high along the bottom of the 10 by 10 box; a radius of half its height makes the
        // ends round.
        painter.drawRoundedRect(QRectF(0, 7, 10, 3), 1.5, 1.5);
    }

private:
    QColor m_colour;
};

} // namespace

const QString NewProjectSheet::kNoProfile = QStringLiteral("No profile — everything gets cut");

NewProjectSheet::NewProjectSheet(std::vector<CreatorProfile> profiles, QHash<QUuid, qsizetype> videoCounts,
                                 std::optional<StyleChoice> defaultStyle, OnCreate onCreate, QWidget* parent)
    : QDialog(parent),
      m_profiles(std::move(profiles)),
      m_videoCounts(std::move(videoCounts)),
      m_defaultStyle(std::move(defaultStyle)),
      m_onCreate(std::move(onCreate))
{
    setObjectName(QStringLiteral("newProjectSheet"));
    setWindowTitle(QStringLiteral("New Project"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(460);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(24);
    // Ties the dialog to its layout's size hint, so the sheet grows and shrinks with the
    // description box.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(
        PlainText::label(QStringLiteral("New Project"), Theme::Typography::heading(), Theme::textPrimary));
    header->addWidget(PlainText::label(QStringLiteral("One project is one video you're making."),
                                       Theme::Typography::caption(), Theme::textSecondary));
    layout->addLayout(header);

    auto* fields = new QVBoxLayout;
    fields->setSpacing(16);
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("nameField"));
    m_name->setPlaceholderText(QStringLiteral("Untitled Project"));
    fields->addWidget(new LabelledField(QStringLiteral("Name"), m_name));
    m_description = new QPlainTextEdit;
    m_description->setObjectName(QStringLiteral("descriptionField"));
    m_description->setPlaceholderText(QStringLiteral("What is this video about?"));
    // Tab moves on to the next field instead of typing a tab character.
    m_description->setTabChangesFocus(true);
    m_description->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(m_description, &QPlainTextEdit::textChanged, this, &NewProjectSheet::fitDescription);
    fields->addWidget(new LabelledField(QStringLiteral("Description"), m_description, QStringLiteral("optional")));
    fields->addWidget(makeStyleField());
    fields->addWidget(makeCutsField());
    layout->addLayout(fields);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = new KavriButton(QStringLiteral("Cancel"), KavriButton::Kind::secondary);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_create = new KavriButton(QStringLiteral("Create"));
    m_create->setObjectName(QStringLiteral("create"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_create);
    layout->addLayout(buttons);

    connect(m_cancel, &KavriButton::clicked, this, &QDialog::reject);
    connect(m_create, &KavriButton::clicked, this, &NewProjectSheet::create);
    // Connected only after the buttons exist, because the handler uses `m_create`.
    connect(m_name, &QLineEdit::textChanged, this, [this] { m_create->setEnabled(canCreate()); });
    // The name starts empty, and no text change has arrived yet to disable the button.
    m_create->setEnabled(false);
    fitDescription();
}

// With no remembered choice the first profile is taken, or none if there are no profiles. A
// remembered "no profile" is respected. A remembered profile is used if it still exists; if it has
// been removed, the first one stands in.
std::optional<QUuid> NewProjectSheet::preselection(const std::optional<StyleChoice>& choice,
                                                   const std::vector<CreatorProfile>& profiles)
{
    const std::optional<QUuid> first = profiles.empty() ? std::nullopt : std::optional(profiles.front().id);
    if (!choice) return first;
    if (!choice->profile) return std::nullopt;
    for (const CreatorProfile& p : profiles)
        if (p.id == *choice->profile) return p.id;
    return first;
}

// Only a recorded count of 0 gives the "no measured style" text. A profile missing from
// `videoCounts` is treated as unknown and gets the ordinary hint.
QString NewProjectSheet::styleHint(const std::optional<QUuid>& profileID, const QHash<QUuid, qsizetype>& videoCounts)
{
    if (!profileID)
        return QStringLiteral("Kavri cuts with generic settings: every filler goes, pauses stay as recorded.");
    const auto it = videoCounts.find(*profileID);
    if (it != videoCounts.end() && *it == 0)
        return QStringLiteral("No measured style — everything gets cut. Add published videos on Style profiles.");
    return QStringLiteral("A project keeps its profile for good — pick the creator this video sounds like.");
}

QString NewProjectSheet::cutDescription(CutReason reason)
{
    switch (reason) {
    case CutReason::silence:
        return QStringLiteral("Long pauses and dead air between sentences.");
    case CutReason::filler:
        return QStringLiteral("Stalling sounds — um, uh — and verbal tics that carry no meaning. What your style "
                              "keeps, Kavri keeps.");
    case CutReason::retake:
        return QStringLiteral("Abandoned attempts. When a line was recorded more than once, only the last take stays.");
    case CutReason::noise:
        return QStringLiteral("Production sounds between words — claps, thuds, page flips — and leftover scraps too "
                              "short to keep. Laughs and breaths always stay.");
    case CutReason::offScript:
        return QStringLiteral("Talk that isn't for the viewer: mic checks, notes to self, restarted recordings.");
    default:
        return {};
    }
}

QWidget* NewProjectSheet::makeStyleField()
{
    auto* field = new QWidget;
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(
        PlainText::label(QStringLiteral("Cut in the style of"), Theme::Typography::label(), Theme::textSecondary));
    m_style = new QComboBox;
    m_style->setObjectName(QStringLiteral("styleMenu"));
    for (const CreatorProfile& p : m_profiles) m_style->addItem(p.name, p.id);
    m_style->insertSeparator(m_style->count());
    // The invalid value is what `pickedProfile` recognises as no profile. With two profiles the
    // menu holds them at 0 and 1, the separator at 2 and this entry at 3, so "last entry" means no
    // profile throughout the sheet.
    m_style->addItem(kNoProfile, QVariant());
    // Set before the signal is connected, since `refreshHint` writes to `m_hint`, which does not
    // exist yet.
    m_style->setCurrentIndex(m_style->count() - 1);
    connect(m_style, &QComboBox::currentIndexChanged, this, &NewProjectSheet::refreshHint);
    column->addWidget(m_style, 0, Qt::AlignLeft);
    m_hint = PlainText::wrappingLabel(QString(), Theme::Typography::footnote(), Theme::textTertiary, 412);
    m_hint->setObjectName(QStringLiteral("styleHint"));
    column->addWidget(m_hint);
    // Fills the empty label for the starting entry, which sent no signal.
    refreshHint();
    return field;
}

QWidget* NewProjectSheet::makeCutsField()
{
    auto* field = new QWidget;
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(
        PlainText::label(QStringLiteral("What Kavri cuts"), Theme::Typography::label(), Theme::textSecondary));
    auto* panel = new CutsPanel;
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (CutReason reason : kCutOrder) {
        // Leaves the pixel that the panel's hairline is drawn in; the first row has no line above
        // it.
        if (!panel->rows.empty()) rows->addSpacing(1);
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 7, 10, 7);
        line->setSpacing(10);
        line->addWidget(new CutMark(Theme::cutColor(reason)), 0, Qt::AlignTop);
        auto* texts = new QWidget;
        auto* textColumn = new QVBoxLayout(texts);
        textColumn->setContentsMargins(0, 0, 0, 0);
        textColumn->setSpacing(1);
        QLabel* title =
            PlainText::label(cutReasonLabel(reason), Theme::Typography::captionMedium(), Theme::textPrimary);
        QLabel* description =
            PlainText::wrappingLabel(cutDescription(reason), Theme::Typography::footnote(), Theme::textTertiary, 330);
        textColumn->addWidget(title);
        textColumn->addWidget(description);
        line->addWidget(texts, 1);
        line->addSpacing(6);
        // Each switch starts on and reports only changes, so `m_policy` must start with these
        // reasons on as well, or the sheet would show one thing and hand over another.
        auto* toggle = new MiniSwitch(true);
        toggle->setObjectName(QStringLiteral("cut.") + cutReasonLabel(reason));
        toggle->setAccessibleName(cutReasonLabel(reason));
        line->addWidget(toggle, 0, Qt::AlignTop);
        m_switches.insert(int(reason), toggle);
        // The switch writes directly into `m_policy`, which `create` later passes on as it stands.
        connect(toggle, &MiniSwitch::toggled, this, [this, reason](bool on) { policySwitch(m_policy, reason) = on; });
        // The texts dim to 0.45 as the switch goes off.
        connect(toggle, &MiniSwitch::eased, this, [title, description](double level) {
            // Level 1 gives 1.0, level 0.5 gives 0.725 and level 0 gives 0.45. This multiplies the
            // colour's own opacity, so the title goes from 0.9 down to 0.405.
            const double opacity = 0.45 + 0.55 * level;
            PlainText::setColour(title, Theme::withOpacity(Theme::textPrimary, opacity));
            PlainText::setColour(description, Theme::withOpacity(Theme::textTertiary, opacity));
        });
        rows->addWidget(row);
        panel->rows.push_back(row);
    }
    column->addWidget(panel);
    return field;
}

// Gives null for a reason that has no row in the panel.
MiniSwitch* NewProjectSheet::cutSwitch(CutReason reason) const { return m_switches.value(int(reason)); }

std::optional<QUuid> NewProjectSheet::pickedProfile() const
{
    const QVariant data = m_style->currentData();
    if (!data.isValid()) return std::nullopt;
    return data.toUuid();
}

void NewProjectSheet::refreshHint() { m_hint->setText(styleHint(pickedProfile(), m_videoCounts)); }

// Sizes the box to its text, between two and five lines; beyond five the scroll bar takes over.
// With a line spacing of 16, a margin of 4 and a frame of 1, a single line of text gives 2 × 16 +
// 8 + 2 = 42 pixels.
void NewProjectSheet::fitDescription()
{
    const int line = QFontMetrics(m_description->font()).lineSpacing();
    const int lines = std::clamp(int(m_description->document()->lineCount()), 2, 5);
    const int frame = int(m_description->document()->documentMargin() * 2) + m_description->frameWidth() * 2;
    m_description->setFixedHeight(lines * line + frame);
}

// A name of only spaces counts as empty. The same test guards both the button and the Return key.
bool NewProjectSheet::canCreate() const { return !m_name->text().trimmed().isEmpty(); }

void NewProjectSheet::create()
{
    // Return reaches both the field and the default button: one project only.
    if (!canCreate() || m_created) return;
    // Set before the callback runs, so a second request arriving during it is dropped too.
    m_created = true;
    // The texts go out untrimmed; `createProject` trims them.
    if (m_onCreate) m_onCreate({m_name->text(), m_description->toPlainText(), pickedProfile(), m_policy});
    accept();
}

void NewProjectSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show preselects, so showing the sheet again keeps what the user picked.
    if (!m_didPickProfile) {
        m_didPickProfile = true;
        const std::optional<QUuid> picked = preselection(m_defaultStyle, m_profiles);
        const int index = picked ? m_style->findData(*picked) : m_style->count() - 1;
        // A profile that is not in the menu gives index -1, which falls back to the no-profile
        // entry.
        m_style->setCurrentIndex(index < 0 ? m_style->count() - 1 : index);
        // Needed because the combo box sends no signal when the index stays the same, as it does
        // when no profile is preselected.
        refreshHint();
    }
    m_name->setFocus(Qt::OtherFocusReason);
}

void NewProjectSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::panel);
}

void NewProjectSheet::keyPressEvent(QKeyEvent* event)
{
    // Return is the default action: Create, only while it is enabled.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // While the name is empty `create` returns without effect and the key is still consumed,
        // so the sheet stays open. Other keys go to `QDialog`, where Escape rejects the sheet.
        create();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace kavri::library
