#include "ui/review/screen/review_panes.h"

#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"
#include "ui/review/player/preview_player.h"
#include "ui/review/screen/desktop_files.h"

#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavri {

namespace {

// A pane not built here yet: its name on the panel colour.
class PanePlaceholder : public QWidget {
public:
    PanePlaceholder(const QString& name, int height, QWidget* parent) : QWidget(parent), m_height(height)
    {
        auto* layout = new QVBoxLayout(this);
        auto* label = PlainText::label(name, Theme::Typography::caption(), Theme::textTertiary, this);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    // Overrides the hint the layout would give, which would cover just the label, so the pane asks
    // for the height of the part it stands for.
    QSize sizeHint() const override { return {400, m_height}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::panel);
        painter.fillRect(QRect(0, 0, width(), 1), Theme::stroke);
    }

private:
    int m_height;
};

// The clip bar's stand-in: an empty strip with the trailing content at its end.
class LegendPlaceholder : public QWidget {
public:
    LegendPlaceholder(QWidget* trailing, QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(40);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 16, 0);
        row->addStretch(1);
        // The layout makes this bar the parent of `trailing`, so it is deleted with the bar. Null
        // leaves the strip empty.
        if (trailing) row->addWidget(trailing);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::panel);
        painter.fillRect(QRect(0, height() - 1, width(), 1), Theme::stroke);
    }
};

QWidget* headerPlaceholder(const QString& title, QWidget* parent)
{
    auto* header = new QWidget(parent);
    header->setFixedHeight(30);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    QFont font = Theme::Typography::system(10, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    row->addWidget(PlainText::label(title.toUpper(), font, Theme::textSecondary, header));
    row->addStretch(1);
    QFont mono = Theme::Typography::code();
    mono.setPixelSize(10);
    auto* detail = PlainText::label(QString(), mono, Theme::textTertiary, header);
    // setPaneDetail finds the label by this name, so the two have to change together.
    detail->setObjectName(QStringLiteral("paneDetail"));
    row->addWidget(detail);
    return header;
}

// Only builds the dialog: opening it and making it modal is left to the caller. Close rejects the
// dialog, which hides it; it stays owned by `parent`.
QDialog* ratingPlaceholder(const app::RatingPrompt& prompt, QWidget* parent)
{
    auto* sheet = new QDialog(parent);
    sheet->setObjectName(QStringLiteral("ratingSheet"));
    auto* column = new QVBoxLayout(sheet);
    column->addWidget(
        PlainText::label(QStringLiteral("How did the export of ") + prompt.projectName + QStringLiteral(" go?"),
                         Theme::Typography::body(), Theme::textPrimary, sheet));
    auto* close = new QPushButton(QStringLiteral("Close"), sheet);
    QObject::connect(close, &QPushButton::clicked, sheet, &QDialog::reject);
    column->addWidget(close, 0, Qt::AlignRight);
    return sheet;
}

} // namespace

ReviewPanes ReviewPanes::placeholders()
{
    ReviewPanes p;
    p.transcript = [](ReviewState&, PlayerController&, QWidget* parent) {
        return new PanePlaceholder(QStringLiteral("Transcript"), 320, parent);
    };
    p.timeline = [](ReviewState&, PlayerController&, QWidget* parent) {
        return new PanePlaceholder(QStringLiteral("Timeline"), 160, parent);
    };
    p.legendBar = [](ReviewState&, QWidget* trailing, QWidget* parent) {
        return new LegendPlaceholder(trailing, parent);
    };
    p.paneHeader = headerPlaceholder;
    // No detail hides the label, whereas an empty string leaves it visible without text. A header
    // that has no label of that name is left as it is.
    p.setPaneDetail = [](QWidget* header, const std::optional<QString>& detail) {
        if (auto* label = header->findChild<QLabel*>(QStringLiteral("paneDetail"))) {
            label->setText(detail.value_or(QString()));
            label->setVisible(detail.has_value());
        }
    };
    p.ratingSheet = [](app::AppState&, const app::RatingPrompt& prompt, QWidget* parent) {
        return ratingPlaceholder(prompt, parent);
    };
    p.playerBackend = [] { return new PreviewPlayer(); };
    p.reveal = DesktopFiles::reveal;
    p.finalCutIcon = DesktopFiles::fcpxmlHandlerIcon;
    // Asks the window system for the keys at the moment of the call; keyboardModifiers() would
    // give the state as of the last events received.
    p.modifiers = [] { return QGuiApplication::queryKeyboardModifiers(); };
    return p;
}

} // namespace kavri
