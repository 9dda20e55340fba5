/*
 * Holds the state of one feedback dialog, which has at most one request running at a time. After
 * an answer the form either stays, with an error notice, or gives way to a thank-you page; the
 * widget pointers let callers follow which of these is showing.
 */
#pragma once

#include <QDialog>
#include <QPointer>

#include <optional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace kavri {
class InlineNotice;
class KavriButton;
namespace app {
class AppState;
class AuthModel;
struct FeedbackAnswer;
} // namespace app
} // namespace kavri

namespace kavri::account {

class SpinningButton;

// Sends a bug report or a feature request with a line saying where the
// user was. A window-modal dialog; the request outlives it.
class FeedbackSheet : public QDialog {
    Q_OBJECT
public:
    // Counted in graphemes, so an emoji made of several code points uses up one.
    static constexpr qsizetype kLimit = 5000;
    static constexpr int kWidth = 460;

    FeedbackSheet(app::AppState& state, app::AuthModel& auth, QWidget* parent = nullptr);

    bool isSending() const { return m_isSending; }
    bool didSend() const { return m_didSend; }
    // Set when the service refuses the message and cleared by the next send.
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    bool canSend() const;

    QComboBox* kindMenu() const { return m_kind; }
    QPlainTextEdit* messageField() const { return m_message; }
    QLabel* counter() const { return m_counter; }
    SpinningButton* sendButton() const { return m_send; }
    KavriButton* cancelButton() const { return m_cancel; }
    // Null until a message has been sent, as the button is created with the thank-you page.
    KavriButton* doneButton() const { return m_done; }
    // Null while no error is showing.
    InlineNotice* errorNotice() const { return m_notice; }
    // "42 / 5000"
    static QString counterText(qsizetype count);

public Q_SLOTS:
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void send();
    void finish(const app::FeedbackAnswer& answer);
    void textChanged();
    void refresh();
    void fit();
    void growField();

    // Guarded pointers: send() does nothing once either object has gone.
    QPointer<app::AppState> m_state;
    QPointer<app::AuthModel> m_auth;
    bool m_isSending = false;
    bool m_didSend = false;
    // True only while textChanged() replaces the text itself, to ignore the signal this causes.
    bool m_cutting = false;
    std::optional<QString> m_errorMessage;

    QVBoxLayout* m_outer = nullptr;
    QWidget* m_form = nullptr;
    QVBoxLayout* m_fields = nullptr;
    QComboBox* m_kind = nullptr;
    QPlainTextEdit* m_message = nullptr;
    QLabel* m_counter = nullptr;
    InlineNotice* m_notice = nullptr;
    KavriButton* m_cancel = nullptr;
    SpinningButton* m_send = nullptr;
    QWidget* m_thanks = nullptr;
    KavriButton* m_done = nullptr;
};

} // namespace kavri::account
