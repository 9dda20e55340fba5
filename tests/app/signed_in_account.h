#pragma once

#include "app_state_fixture.h"

#include "app/auth_model.h"
#include "app/updater.h"
#include "cloud/auth_session.h"
#include "cloud/keychain.h"

#include "support/memory_secrets.h"

#include <memory>

namespace kavri::test {

// What the signed-in window reads besides the application model: an account
// signed in over a service that answers nothing, its secrets in memory, and
// an updater without a feed.
struct SignedInAccount {
    explicit SignedInAccount(cloud::UrlOpener& opener)
    {
        cloud::Keychain::setBackendForTesting(std::make_shared<MemorySecrets>());
        session = std::make_unique<cloud::AuthSession>(deadClient());
        auth = std::make_unique<app::AuthModel>(*session, opener, nullptr);
        cloud::TokenResponse tokens;
        tokens.accessToken = QStringLiteral("access");
        tokens.refreshToken = QStringLiteral("refresh");
        tokens.expiresIn = 3600;
        session->applySignIn(tokens, QStringLiteral("ada@example.com"));
        auth->syncIdentity();
        updater = std::make_unique<app::Updater>(app::UpdateController::Config{});
    }
    ~SignedInAccount()
    {
        updater.reset();
        auth.reset();
        session.reset();
        cloud::Keychain::setBackendForTesting(nullptr);
    }
    SignedInAccount(const SignedInAccount&) = delete;
    SignedInAccount& operator=(const SignedInAccount&) = delete;

    std::unique_ptr<cloud::AuthSession> session;
    std::unique_ptr<app::AuthModel> auth;
    std::unique_ptr<app::Updater> updater;
};

} // namespace kavri::test
