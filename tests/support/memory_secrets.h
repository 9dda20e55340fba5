#pragma once

#include "cloud/keychain.h"

#include <map>

namespace kavri::test {

// A secret store in memory, so that no test or benchmark touches the
// desktop's own.
class MemorySecrets : public cloud::SecretBackend {
public:
    std::map<QString, QByteArray> items;
    std::optional<QByteArray> read(const QString& account) override
    {
        auto it = items.find(account);
        return it == items.end() ? std::nullopt : std::optional<QByteArray>(it->second);
    }
    int write(const QString& account, const QByteArray& data) override
    {
        items[account] = data;
        return 0;
    }
    void remove(const QString& account) override { items.erase(account); }
};

} // namespace kavri::test
