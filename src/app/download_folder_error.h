#pragma once

#include "model/error.h"

namespace kavri::app {

// The folder YouTube downloads go to could not be made; the detail names it.
class DownloadFolderError : public Error {
public:
    explicit DownloadFolderError(const QString& folder)
        : Error(QStringLiteral("Kavri couldn\u2019t make its download folder."), folder)
    {}
};

} // namespace kavri::app
