#pragma once

#include "cloud/api_client.h"

namespace kavri::test {

// Hands out one planted ID token; a refresh fails, for suites that never
// need one.
class PlantedToken : public cloud::TokenSupplier {
public:
    explicit PlantedToken(QString token = QStringLiteral("planted")) : m_token(std::move(token)) {}
    // A copy: QCoro's co_return moves from an lvalue it is given.
    QCoro::Task<QString> idToken() override { co_return QString(m_token); }
    QCoro::Task<QString> refresh() override
    {
        throw cloud::APIError::unauthorized(QStringLiteral("Sign in to continue."));
        co_return QString();
    }

private:
    QString m_token;
};

} // namespace kavri::test
