#pragma once

#include "model/atomic_write.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <utility>

namespace kavri {

// One XML element of an FCPXML document. Elements carry no text content.
struct FCPXMLNode {
    using Attribute = std::pair<QString, QString>; // name, value

    QString name;
    QList<Attribute> attributes; // written in this order
    QList<FCPXMLNode> children;

    bool operator==(const FCPXMLNode&) const = default;

    // The element's text at a nesting level (four spaces per level), without
    // a line feed at the end.
    QString rendered(int indent = 0) const;
    void appendRendered(QString& out, int indent) const;

    // An attribute's value, or none.
    const QString* attribute(QStringView attributeName) const;

    // The value as it stands inside double quotes: & < > " escaped, and
    // characters that XML cannot carry at all (control characters other than
    // tab, line feed and carriage return, lone surrogates, U+FFFE, U+FFFF)
    // replaced by U+FFFD so that any file name still gives well-formed XML.
    static QString escaped(const QString& value);
};

// An FCPXML document: the declaration, the document type line and the root.
struct FCPXMLDocument {
    FCPXMLNode root;

    bool operator==(const FCPXMLDocument&) const = default;

    // The whole file text, ending in one line feed.
    QString text() const;

    // Writes the text as UTF-8 atomically, replacing an earlier file; on
    // failure the earlier file stays and FileWriteError carries the reason.
    void write(const QUrl& url) const;
};

} // namespace kavri
