#pragma once

#include "model/suggestions_document.h"

#include <QFrame>
#include <QPointer>

#include <functional>

class QLabel;

namespace kavri {
class KavriButton;
}

namespace kavri::transcript {

// The texts of the suggestion card, as pure functions.
namespace PopoverText {
QString kind(C4Suggestions::Kind kind); // the label in capitals
QString start(double timelineStart);
// The length rounded to hundredths, as "%g" with "s".
QString length(double startS, double endS);
// "Noted" for the length advisories and for a suggestion about no words.
QString acceptTitle(const C4Suggestions::Suggestion& suggestion);
// One line of at most 240 characters, addresses left out.
QString reason(const QString& reason);
// `text` wrapped to `width` in `font`, cut after `maxLines` lines with "…".
QString clampLines(const QString& text, const QFont& font, double width, int maxLines);
} // namespace PopoverText

// The card that explains one suggestion and lets the user decide it, shown
// over the window under the word that carries the suggestion's mark. Return
// accepts, Delete rejects, Escape or a press elsewhere closes it; the actions
// come from the creator.
class SuggestionPopover : public QFrame {
    Q_OBJECT

public:
    static constexpr int kWidth = 260;

    SuggestionPopover(const C4Suggestions::Suggestion& suggestion, double timelineStart, std::function<void()> onAccept,
                      std::function<void()> onReject, QWidget* parent = nullptr);

    const QString& suggestionID() const { return m_suggestionID; }
    KavriButton* acceptButton() const { return m_accept; }
    KavriButton* rejectButton() const { return m_reject; }
    QLabel* kindLabel() const { return m_kind; }
    QLabel* startLabel() const { return m_start; }
    QLabel* lengthLabel() const { return m_length; }
    QLabel* reasonLabel() const { return m_reason; }
    // Places the card under `anchor` (global coordinates), its arrow at the
    // anchor's bottom centre.
    void placeUnder(const QRect& anchor);

Q_SIGNALS:
    // Closed by the user or by the program.
    void closed();

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_suggestionID;
    std::function<void()> m_onAccept;
    std::function<void()> m_onReject;
    QLabel* m_kind = nullptr;
    QLabel* m_start = nullptr;
    QLabel* m_length = nullptr;
    QLabel* m_reason = nullptr;
    KavriButton* m_accept = nullptr;
    KavriButton* m_reject = nullptr;
    QPointer<QWidget> m_returnFocus;
};

} // namespace kavri::transcript
