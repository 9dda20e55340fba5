#pragma once

#include "cloud/web_sign_in.h"
#include "ui/kit/motion.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QStackedLayout;

namespace kavri {
class InlineNotice;
namespace app {
class AuthModel;
}
} // namespace kavri

namespace kavri::account {

class SpinningButton;
class UpdateWall;

// The screen shown while nobody is signed in: the mark, a card that says
// where signing in happens, the browser button and the last error; the
// compact update wall instead when the service refuses this version.
class AuthView : public QWidget {
    Q_OBJECT
public:
    enum class Pending { browser };

    // `opener` serves the compact update wall's download button.
    AuthView(app::AuthModel& auth, cloud::UrlOpener& opener, std::optional<QString> installedVersion,
             QWidget* parent = nullptr);

    static constexpr int kWidth = 400;
    // "Kavri signs you in on <host>. …" for the configured website.
    static QString explanation(const QString& host);

    const std::optional<Pending>& pending() const { return m_pending; }
    SpinningButton* signInButton() const { return m_button; }
    InlineNotice* errorNotice() const { return m_notice; }
    QLabel* explanationView() const { return m_explanation; }
    UpdateWall* updateWall() const { return m_wall; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void signIn();
    void followWorking();
    void followError();
    void followUpdate();

    QPointer<app::AuthModel> m_auth;
    cloud::UrlOpener& m_opener;
    std::optional<QString> m_installed;
    std::optional<Pending> m_pending;
    QStackedLayout* m_forms = nullptr;
    QWidget* m_signInForm = nullptr;
    QWidget* m_card = nullptr;
    QLabel* m_explanation = nullptr;
    InlineNotice* m_notice = nullptr;
    QPointer<Motion::Reveal> m_errorReveal;
    SpinningButton* m_button = nullptr;
    UpdateWall* m_wall = nullptr;
};

} // namespace kavri::account
