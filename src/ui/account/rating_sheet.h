#pragma once

#include "app/export_status.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>

#include <optional>

namespace kavri {
class KavriButton;
namespace Motion {
class Ease;
}
namespace app {
class AppState;
class AuthModel;
} // namespace app
} // namespace kavri

namespace kavri::account {

class StarButton;

// After an export: five stars; a click sends the rating in the background
// and closes at once, the cross closes without sending.
class RatingSheet : public QDialog {
    Q_OBJECT
public:
    RatingSheet(const app::RatingPrompt& prompt, app::AuthModel& auth, QWidget* parent = nullptr);

    // The tool tip of star `number` (1 to 5).
    static QString label(int number);
    // "1 star", "2 stars", …
    static QString accessibleLabel(int number);

    const std::optional<int>& hovered() const { return m_hovered; }
    StarButton* star(int number) const { return m_stars.value(number - 1); }
    KavriButton* closeButton() const { return m_close; }

    void hoverEntered(int number);
    void hoverLeft(int number);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void send(int rating);

    app::RatingPrompt m_prompt;
    QPointer<app::AuthModel> m_auth;
    std::optional<int> m_hovered;
    QList<StarButton*> m_stars;
    KavriButton* m_close = nullptr;
};

// One star of the row.
class StarButton : public QAbstractButton {
    Q_OBJECT
public:
    StarButton(int number, RatingSheet* sheet);
    int number() const { return m_number; }
    bool isLit() const;
    // Eases toward the look of isLit().
    void refreshLit();
    QSize sizeHint() const override { return {26, 26}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    int m_number;
    RatingSheet* m_sheet;
    Motion::Ease* m_lit;
};

// Shows the sheet for the model's rating prompt over `window`, window-modal;
// closing it in any way clears the prompt. None without a prompt.
RatingSheet* presentRatingSheet(app::AppState& state, app::AuthModel& auth, QWidget* window);

} // namespace kavri::account
