/*
 * Turns one ProjectFile into a row of widgets for the import sheet. The static functions map the
 * file's state, confirmation, note and facts to words and colours, and the constructor lays the
 * results out from left to right. A row copies its file and is not updated in place:
 * ProjectImportSheet builds new rows when the files change. Button clicks leave as signals, which
 * the sheet passes to AppState with the file's id.
 */
#include "ui/library/project_file_row.h"

#include "ui/kit/activity_spinner.h"
#include "ui/kit/icons.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kavri::library {

namespace {

class RoleChip : public QLabel {
public:
    explicit RoleChip(const QString& text) : QLabel(text)
    {
        setTextFormat(Qt::PlainText);
        setFont(Theme::Typography::label());
        PlainText::setColour(this, Theme::textSecondary);
        setContentsMargins(7, 3, 7, 3);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner scope ends this painter before QLabel opens its own, since a widget takes
            // one active painter at a time. The fill goes first so the text lands on top of it.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 4, 4);
            painter.fillPath(shape, Theme::toQColor(Theme::cardRaised));
        }
        QLabel::paintEvent(event);
    }
};

// One line of plain text, the middle elided when it does not fit.
class MiddleElidedLabel : public QWidget {
public:
    MiddleElidedLabel(QString text, const QFont& font, QColor colour) : m_text(std::move(text)), m_colour(colour)
    {
        setFont(font);
        // Ignored makes the layout disregard the text's width, so a long file name is elided
        // instead of widening the row.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Screen readers get the whole name even when the drawn one is cut.
        setAccessibleName(m_text);
    }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()}; }
    QSize minimumSizeHint() const override { return {40, fontMetrics().height()}; }
    // Worked out from the current width at each call, so a resize leaves no stored text to update.
    QString shownText() const { return fontMetrics().elidedText(m_text, Qt::ElideMiddle, width()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(m_colour);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
    }

private:
    QString m_text;
    QColor m_colour;
};

// Returns a widget without a parent; the layout it is added to hands it to the row. It looks at
// the state alone, so a confirmed warning keeps its triangle while stateLabel says "Kept".
QWidget* stateIcon(ProjectFileState state)
{
    switch (state) {
    case ProjectFileState::pending:
        return new ActivitySpinner(16, Theme::textSecondary);
    case ProjectFileState::ok:
        return new SymbolView(QStringLiteral("checkmark.circle.fill"), 12, Theme::ready);
    case ProjectFileState::warning:
        return new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 12, Theme::processing);
    case ProjectFileState::failed:
        return new SymbolView(QStringLiteral("xmark.octagon.fill"), 12, Theme::failed);
    }
    return new QWidget;
}

} // namespace

// A confirmed file reads "Kept" whatever its state; an unset or false isConfirmed leaves the
// choice to the state.
QString ProjectFileRow::stateLabel(const ProjectFile& file)
{
    if (file.isConfirmed.value_or(false)) return QStringLiteral("Kept");
    switch (file.state) {
    case ProjectFileState::pending:
        return QStringLiteral("Checking");
    case ProjectFileState::ok:
        return QStringLiteral("Ready");
    case ProjectFileState::warning:
        return QStringLiteral("Check this");
    case ProjectFileState::failed:
        return QStringLiteral("Unreadable");
    }
    return {};
}

// Tests isConfirmed first, as stateLabel does, so the word and its colour change together.
QColor ProjectFileRow::stateColour(const ProjectFile& file)
{
    if (file.isConfirmed.value_or(false)) return Theme::textSecondary;
    switch (file.state) {
    case ProjectFileState::pending:
        return Theme::textTertiary;
    case ProjectFileState::ok:
        return Theme::ready;
    case ProjectFileState::warning:
        return Theme::processing;
    case ProjectFileState::failed:
        return Theme::failed;
    }
    return Theme::textTertiary;
}

// For a warning or a failure the note comes before the facts: note A and facts B give "A · B", one
// alone gives just itself, and neither gives an empty string rather than nullopt.
std::optional<QString> ProjectFileRow::detail(const ProjectFile& file)
{
    switch (file.state) {
    case ProjectFileState::pending:
        return QStringLiteral("Checking…");
    case ProjectFileState::ok:
        return file.facts();
    case ProjectFileState::warning:
    case ProjectFileState::failed: {
        QStringList parts;
        if (file.note) parts << *file.note;
        if (const auto facts = file.facts()) parts << *facts;
        return parts.join(QStringLiteral(" · "));
    }
    }
    return std::nullopt;
}

// Goes by the state, not the confirmation, so the detail of a kept clip stays in the warning
// colour while its state word turns neutral.
QColor ProjectFileRow::detailColour(ProjectFileState state)
{
    switch (state) {
    case ProjectFileState::warning:
        return Theme::processing;
    case ProjectFileState::failed:
        return Theme::failed;
    default:
        return Theme::textTertiary;
    }
}

ProjectFileRow::ProjectFileRow(const ProjectFile& file, QWidget* parent) : QWidget(parent), m_file(file)
{
    setObjectName(QStringLiteral("fileRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(16);

    auto* iconColumn = new QWidget;
    // As wide as the 16 px spinner, so names start at the same place beside the 12 px symbols.
    iconColumn->setFixedWidth(16);
    auto* iconLayout = new QVBoxLayout(iconColumn);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(stateIcon(file.state), 0, Qt::AlignCenter);
    row->addWidget(iconColumn);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString name = file.url.fileName();
    auto* nameView = new MiddleElidedLabel(name, Theme::Typography::caption(), Theme::textPrimary);
    nameView->setObjectName(QStringLiteral("fileName"));
    texts->addWidget(nameView);
    if (const auto line = detail(file)) {
        m_detail = PlainText::wrappingLabel(*line, Theme::Typography::footnote(), detailColour(file.state), 480);
        m_detail->setObjectName(QStringLiteral("detail"));
        m_detail->setMinimumHeight(QFontMetrics(Theme::Typography::footnote()).height());
        texts->addWidget(m_detail);
    }
    row->addLayout(texts, 1);

    // For other files m_useAnyway stays null, so callers of useAnywayButton() must check it.
    if (file.needsConfirmation()) {
        m_useAnyway =
            new KavriButton(QStringLiteral("Use anyway"), KavriButton::Kind::secondary, KavriButton::Size::small);
        m_useAnyway->setObjectName(QStringLiteral("useAnyway"));
        connect(m_useAnyway, &KavriButton::clicked, this, &ProjectFileRow::confirmRequested);
        row->addWidget(m_useAnyway);
    }
    row->addWidget(new RoleChip(projectFileRoleLabel(file.role)), 0, Qt::AlignVCenter);
    QLabel* state = PlainText::label(stateLabel(file), Theme::Typography::label(), stateColour(file));
    state->setObjectName(QStringLiteral("stateLabel"));
    // One width for every word keeps the right edges of the role chips in line from row to row.
    state->setFixedWidth(76);
    state->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(state);
    m_remove = new KavriButton(QString(), KavriButton::Kind::quiet, KavriButton::Size::small);
    m_remove->setObjectName(QStringLiteral("remove"));
    m_remove->setSymbol(QStringLiteral("xmark"));
    m_remove->setToolTip(QStringLiteral("Remove file"));
    m_remove->setAccessibleName(QStringLiteral("Remove file"));
    connect(m_remove, &KavriButton::clicked, this, &ProjectFileRow::removeRequested);
    row->addWidget(m_remove);
}

} // namespace kavri::library
