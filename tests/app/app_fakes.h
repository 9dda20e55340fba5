#pragma once

#include "app/file_chooser.h"
#include "cloud/web_sign_in.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace kavri::test {

// Records what would have gone to the browser; `accepts` decides the answer.
class RecordingOpener : public kavri::cloud::UrlOpener {
public:
    std::vector<QUrl> opened;
    bool accepts = true;
    bool open(const QUrl& url) override
    {
        opened.push_back(url);
        return accepts;
    }
};

// Answers every choice with `answer` at once and records the requests.
class ScriptedChooser : public kavri::app::FileChooser {
public:
    std::optional<QString> answer;
    std::vector<kavri::app::FileChoice> asked;
    QCoro::Task<std::optional<QString>> choose(kavri::app::FileChoice choice) override
    {
        asked.push_back(choice);
        co_return answer;
    }
};

} // namespace kavri::test
