/*
 * Renders a tree of nodes as indented XML text and writes it to a file. The document puts the
 * declaration and document type line first, then each node appends itself and its children to one
 * shared buffer. Attribute values are escaped on the way, but element and attribute names are
 * written as they stand, so they must already be valid XML names.
 */
#include "export/fcpxml_document.h"

#include "model/atomic_write.h"

namespace kavri {

namespace {

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
           || (c >= 0x10000 && c <= 0x10FFFF);
}

// Whether a UTF-16 unit needs more than a plain copy.
inline bool special(char16_t c)
{
    // Every unit that appendEscaped would change has to be listed here, or the plain copy lets it
    // through. Listing too many does no harm: a tab stops the copy early and the loop then keeps
    // it.
    return c == u'&' || c == u'<' || c == u'>' || c == u'"' || c < 0x20 || (c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE;
}

void appendEscaped(QString& out, const QString& value)
{
    const qsizetype n = value.size();
    const char16_t* data = reinterpret_cast<const char16_t*>(value.constData());
    qsizetype first = 0;
    while (first < n && !special(data[first])) ++first;
    out.append(QStringView(data, first)); // most values are copied whole
    for (qsizetype i = first; i < n; ++i) {
        const QChar c = value[i];
        switch (c.unicode()) {
        case u'&':
            out += u"&amp;";
            continue;
        case u'<':
            out += u"&lt;";
            continue;
        case u'>':
            out += u"&gt;";
            continue;
        case u'"':
            out += u"&quot;";
            continue;
        default:
            break;
        }
        // A proper surrogate pair is copied as a whole and the index steps over its second half,
        // which would otherwise be taken for a lone surrogate and replaced.
        if (c.isHighSurrogate() && i + 1 < n && value[i + 1].isLowSurrogate()) {
            out += c;
            out += value[++i];
        } else if (c.isSurrogate() || !isXmlChar(c.unicode())) {
            out += QChar(QChar::ReplacementCharacter);
        } else {
            out += c;
        }
    }
}

void appendPad(QString& out, int indent)
{
    // Holds 64 levels of indentation; deeper ones repeat it. Level 70 appends 256 spaces, then 24.
    // The indent must not be negative.
    static const QString spaces(4 * 64, u' ');
    for (; indent > 64; indent -= 64) out += spaces;
    out += QStringView(spaces).first(4 * indent);
}

} // namespace

QString FCPXMLNode::escaped(const QString& value)
{
    QString out;
    out.reserve(value.size());
    appendEscaped(out, value);
    return out;
}

const QString* FCPXMLNode::attribute(QStringView attributeName) const
{
    for (const auto& [key, value] : attributes)
        if (key == attributeName) return &value;
    return nullptr;
}

void FCPXMLNode::appendRendered(QString& out, int indent) const
{
    appendPad(out, indent);
    out += u'<';
    out += name;
    for (const auto& [key, value] : attributes) {
        out += u' ';
        out += key;
        out += u"=\"";
        appendEscaped(out, value);
        out += u'"';
    }
    if (children.isEmpty()) {
        out += u"/>";
        return;
    }
    out += u">\n";
    for (qsizetype i = 0; i < children.size(); ++i) {
        if (i > 0) out += u'\n';
        children[i].appendRendered(out, indent + 1);
    }
    out += u'\n';
    appendPad(out, indent);
    out += u"</";
    out += name;
    out += u'>';
}

QString FCPXMLNode::rendered(int indent) const
{
    QString out;
    appendRendered(out, indent);
    return out;
}

QString FCPXMLDocument::text() const
{
    QString out;
    out.reserve(1 << 16);
    out += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n");
    root.appendRendered(out, 0);
    out += u'\n';
    return out;
}

void FCPXMLDocument::write(const QUrl& url) const
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    writeAtomically(path, text().toUtf8());
}

} // namespace kavri
