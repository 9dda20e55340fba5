#pragma once

#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

namespace kavri::app {

// Where the FCPXML export of the open review stands.
struct ExportState {
    enum class Kind { idle, working, done, failed };

    Kind kind = Kind::idle;
    // done:
    QUrl url;
    bool valid = false;  // every check of the written file passed
    double seconds = 0;  // from the start, the file chooser included
    bool opened = false; // the editor started on the written file
    QString application; // opened: the editor's name
    // Media files the document refers to that are not there (or cannot be
    // read): the document is written all the same.
    QStringList missing;
    // failed:
    QString message;

    static ExportState idle() { return {}; }
    static ExportState working() { return {Kind::working}; }
    static ExportState done(QUrl url, bool valid, double seconds, bool opened, QString application = {},
                            QStringList missing = {})
    {
        return {Kind::done, std::move(url), valid, seconds, opened, std::move(application), std::move(missing), {}};
    }
    static ExportState failed(QString message)
    {
        return {Kind::failed, {}, false, 0, false, {}, {}, std::move(message)};
    }

    bool operator==(const ExportState&) const = default;
};

// Where the MP4 render of the open review stands.
struct RenderState {
    enum class Kind { idle, working, done, failed };

    Kind kind = Kind::idle;
    double fraction = 0; // working
    // done:
    QUrl url;
    double seconds = 0;
    qint64 bytes = 0;
    QSizeF size;
    // failed:
    QString message;
    // The footage files a failed render named as missing or unreadable.
    QStringList missing;

    static RenderState idle() { return {}; }
    static RenderState working(double fraction) { return {Kind::working, fraction}; }
    static RenderState done(QUrl url, double seconds, qint64 bytes, QSizeF size)
    {
        return {Kind::done, 0, std::move(url), seconds, bytes, size, {}};
    }
    static RenderState failed(QString message, QStringList missing = {})
    {
        return {Kind::failed, 0, {}, 0, 0, {}, std::move(message), std::move(missing)};
    }

    bool operator==(const RenderState&) const = default;
};

// A request to rate an export, shown once per project and run.
struct RatingPrompt {
    QUuid id;
    QUuid projectID;
    QString projectName;
    QString exportType; // "fcpxml" or "mp4"

    bool operator==(const RatingPrompt&) const = default;
};

} // namespace kavri::app
