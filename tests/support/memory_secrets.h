#pragma once

#include "cloud/keychain.h"

#include <functional>
#include <map>

namespace kavri::test {

// A secret store in memory, so that no test or benchmark touches the
// desktop's own.
// Every job ends at once.
class MemorySecrets : public cloud::SecretBackend {
public:
    std::map<QString, QByteArray> items;
    void read(const QString& account, std::function<void(std::optional<QByteArray>)> done) override
    {
        auto it = items.find(account);
        done(it == items.end() ? std::nullopt : std::optional<QByteArray>(it->second));
    }
    void write(const QString& account, const QByteArray& data, std::function<void(int)> done) override
    {
        items[account] = data;
        done(0);
    }
    void remove(const QString& account, std::function<void()> done) override
    {
        items.erase(account);
        done();
    }
};

} // namespace kavri::test
