/*
 * Builds small node trees and compares the XML text they render to, byte for byte. The tests go
 * from a single node, through the escaping of attribute values, up to a whole document written to
 * disk. Escaped values are also read back by a real XML parser, so the expected strings are not
 * the sole judge. The last two tests cover the file itself: an existing one is replaced in full,
 * and a failed write throws.
 */
#include "export/fcpxml_document.h"

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace kavri {
namespace {

// Attributes and children default to empty, so a bare name makes a self-closing element.
// Attributes keep the order given, and the expected texts rely on that.
FCPXMLNode node(QString name, QList<FCPXMLNode::Attribute> attributes = {}, QList<FCPXMLNode> children = {})
{
    return FCPXMLNode{std::move(name), std::move(attributes), std::move(children)};
}

TEST(FCPXMLDocumentTest, RendersElementsWithFourSpacesPerLevel)
{
    EXPECT_EQ(node("spine").rendered(0), "<spine/>");
    const FCPXMLNode tree = node("a", {{"x", "1"}, {"y", "2"}}, {node("b", {}, {node("c", {{"z", "3"}})}), node("d")});
    // The argument is the starting depth: at level 1 the root is indented by four spaces and its
    // grandchild by twelve. The result has no newline at the end; the caller adds it.
    EXPECT_EQ(tree.rendered(1), "    <a x=\"1\" y=\"2\">\n"
                                "        <b>\n"
                                "            <c z=\"3\"/>\n"
                                "        </b>\n"
                                "        <d/>\n"
                                "    </a>");
}

TEST(FCPXMLDocumentTest, EscapesValuesSoAnyTextStaysWellFormed)
{
    struct Case {
        QString value;
        QString escaped;
    };
    // The apostrophe stays as it is because values are written between double quotes. Text that
    // already looks escaped is escaped again, so "&amp;" comes back from a parser as those five
    // characters and not as "&".
    const Case cases[] = {
        {QStringLiteral("a&b<c>d\"e'f"), QStringLiteral("a&amp;b&lt;c&gt;d&quot;e'f")},
        {QStringLiteral("&amp;"), QStringLiteral("&amp;amp;")},
        {QStringLiteral("Über café 🎬"), QStringLiteral("Über café 🎬")},
        {QStringLiteral("tab\tline\nreturn\r"), QStringLiteral("tab\tline\nreturn\r")},
        // Characters XML cannot carry at all, not even as references.
        {QStringLiteral("bell\x07"
                        "esc\x1b"
                        "nul")
             + QChar(0) + QChar(0xFFFE),
         QStringLiteral("bell\uFFFDesc\uFFFDnul\uFFFD\uFFFD")},
        {QStringLiteral("lone") + QChar(0xD800) + QStringLiteral("x") + QChar(0xDC00),
         QStringLiteral("lone\uFFFDx\uFFFD")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FCPXMLNode::escaped(c.value), c.escaped);
        // And a parser accepts it in an attribute.
        const QString text = FCPXMLDocument{node("fcpxml", {{"name", c.value}})}.text();
        // Reading to the end matters, because the reader reports an error only once it reaches the
        // bad spot. This asks whether the text is accepted, not whether the value reads back the
        // same.
        QXmlStreamReader reader(text.toUtf8());
        while (!reader.atEnd()) reader.readNext();
        EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    }
}

TEST(FCPXMLDocumentTest, WritesTheDeclarationDoctypeAndRootAtomically)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.fcpxml");
    {
        // The old content is longer than its first lines would need to be, so bytes left over from
        // it would show in the comparison. The inner scope closes the file before the document is
        // written.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older and much longer file that must be replaced entirely");
    }
    const FCPXMLDocument document{node("fcpxml", {{"version", "1.13"}}, {node("resources")})};
    document.write(QUrl::fromLocalFile(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The whole file is compared, including the newline after the closing tag, which rendered()
    // does not add.
    EXPECT_EQ(file.readAll(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                         "<!DOCTYPE fcpxml>\n"
                                         "<fcpxml version=\"1.13\">\n"
                                         "    <resources/>\n"
                                         "</fcpxml>\n"));
}

TEST(FCPXMLDocumentTest, AFailedWriteThrowsAndLeavesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("missing-folder/out.fcpxml");
    // The parent folder does not exist and write() does not create it, so the failure is reported
    // as FileWriteError and no file appears.
    EXPECT_THROW(FCPXMLDocument{node("fcpxml")}.write(QUrl::fromLocalFile(path)), FileWriteError);
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
} // namespace kavri
