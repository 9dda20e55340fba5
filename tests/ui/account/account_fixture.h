#pragma once

#include "ui/shell/shell_fixture.h"

#include "support/fake_opener.h"
#include "support/ui/screenshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

namespace kavri::test {

// The shell's models over the local service, plus what the account screens'
// tests share: the request log by path, faults for any method, settings
// cleared.
class AccountFixture : public ShellFixture {
public:
    void SetUp() override
    {
        ShellFixture::SetUp();
        QSettings().clear();
    }

    static QString accountReference(const char* name) { return s("ui/account/references/") + s(name) + s(".png"); }

    QList<QJsonObject> requests(const QString& method, const QString& path)
    {
        QList<QJsonObject> found;
        for (const QJsonObject& e : service->log())
            if (e.value(QStringLiteral("method")).toString() == method
                && e.value(QStringLiteral("path")).toString() == path)
                found.append(e);
        return found;
    }

    void fault(const QString& method, const QString& path, int status, const QJsonObject& body)
    {
        QJsonObject f{{"method", method}, {"path", path}, {"status", status}, {"body", body}, {"times", 1}};
        service->admin(QStringLiteral("POST"), QStringLiteral("faults"), QJsonArray{f});
    }

    // The account model raises an update requirement from a refused GET me.
    void requireUpdate(const QString& minVersion, const QString& message)
    {
        signIn();
        serviceAnswer(QStringLiteral("/v1/me"), 426,
                      QJsonObject{{"error", "update_required"}, {"min_version", minVersion}, {"message", message}});
        await(auth->refreshMe());
    }
};

} // namespace kavri::test
