#pragma once

#include "app/fcpxml_editor.h"
#include "cloud/web_sign_in.h"

#include <QUrl>

#include <optional>

namespace kavri::test {

// A desktop whose FCPXML editor is `application` (none: no editor); a
// launch goes to `opener` as the document's file address and succeeds when
// the opener accepts it.
class FakeFcpxmlEditor : public app::FcpxmlEditor {
public:
    explicit FakeFcpxmlEditor(cloud::UrlOpener& opener) : m_opener(opener) {}

    std::optional<app::DesktopApplication> application() override { return editor; }
    QCoro::Task<bool> launch(app::DesktopApplication, QString path) override
    {
        co_return m_opener.open(QUrl::fromLocalFile(path));
    }

    std::optional<app::DesktopApplication> editor = app::DesktopApplication{QStringLiteral("Final Cut Pro"),
                                                                            QStringLiteral("/apps/finalcut.desktop"),
                                                                            {QStringLiteral("AudioVideo")},
                                                                            QStringLiteral("finalcut %f")};

private:
    cloud::UrlOpener& m_opener;
};

} // namespace kavri::test
