#include "review/suggestion_decisions_store.h"

#include "support/test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavri;
using kavri::test::readFile;
using kavri::test::s;

namespace {

TEST(SuggestionStoreTest, SavesTheWholeSetEachTime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("suggestion_decisions.json"));
    const SuggestionStore store{QUrl::fromLocalFile(path)};

    SuggestionDecisions d;
    d.accept(s("s1"));
    d.reject(s("s2/b"));
    store.save(d);
    const QByteArray bytes = readFile(path);
    // Compact, with escaped slashes, as the file has always been written.
    EXPECT_EQ(bytes, QByteArray(R"({"accepted":["s1"],"rejected":["s2\/b"]})"));
    EXPECT_EQ(SuggestionDecisions::decoder.decode<SuggestionDecisions>(bytes), d);

    store.save(SuggestionDecisions{});
    EXPECT_EQ(readFile(path), QByteArray(R"({"accepted":[],"rejected":[]})"));
}

TEST(SuggestionStoreTest, NoLocationOrUnwritableLocationWritesNothing)
{
    SuggestionDecisions d;
    d.accept(s("s1"));
    EXPECT_NO_THROW(SuggestionStore{}.save(d));

    QTemporaryDir dir;
    const QString path = dir.filePath(s("suggestion_decisions.json"));
    const SuggestionStore store{QUrl::fromLocalFile(path)};
    store.save(d);
    const QByteArray before = readFile(path);
    // A plain file where the folder would have to be.
    EXPECT_NO_THROW(SuggestionStore{QUrl::fromLocalFile(path + s("/x/suggestion_decisions.json"))}.save(d));
    EXPECT_EQ(readFile(path), before);
    // A project's folder removed on disk is not made again for the decisions.
    const QString removed = dir.filePath(s("PROJECT"));
    EXPECT_NO_THROW(SuggestionStore{QUrl::fromLocalFile(removed + s("/suggestion_decisions.json"))}.save(d));
    EXPECT_FALSE(QFileInfo::exists(removed));
}

} // namespace
