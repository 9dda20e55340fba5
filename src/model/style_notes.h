#pragma once

#include "model/json_coding.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace kavri {

// The written part of a style profile, stored inside its parameters
// document. Discourse tokens are data: map keys keep their exact characters.
struct StyleNotes {
    std::optional<QString> hesitationNote;
    std::map<QString, QString> discourseNotes; // token -> note
    std::vector<QString> catchphrases;
    std::vector<QString> segmentNames;
    QDateTime builtAt; // whole seconds, UTC
    QString promptVersion;
    QString builderVersion;
    qint64 videoCount = 0;
    bool edited = false;

    bool operator==(const StyleNotes&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{optional("hesitationNote", &StyleNotes::hesitationNote),
                          required("discourseNotes", &StyleNotes::discourseNotes),
                          required("catchphrases", &StyleNotes::catchphrases),
                          required("segmentNames", &StyleNotes::segmentNames),
                          required("builtAt", &StyleNotes::builtAt),
                          required("promptVersion", &StyleNotes::promptVersion),
                          required("builderVersion", &StyleNotes::builderVersion),
                          required("videoCount", &StyleNotes::videoCount),
                          required("edited", &StyleNotes::edited)};
    }
};

} // namespace kavri
