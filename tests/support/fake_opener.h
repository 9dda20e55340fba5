#pragma once

#include "cloud/web_sign_in.h"

#include <QList>
#include <QUrl>

namespace kavri::test {

// Records every address it is asked to open and answers as the test says.
class FakeOpener : public cloud::UrlOpener {
public:
    bool accepts = true;
    QList<QUrl> opened;
    bool open(const QUrl& url) override
    {
        opened.append(url);
        return accepts;
    }
};

} // namespace kavri::test
