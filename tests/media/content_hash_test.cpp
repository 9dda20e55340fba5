/*
 * Checks that a video's id is the first 8 bytes of the SHA-256 of its contents, written as 16
 * lower-case hex digits. Test files are written to a temporary folder and hashed through the
 * blocking and the awaited call, which must agree. Expected ids come from two fixed digests or
 * from oneShot(), which hashes the same bytes in a single call and so knows nothing of chunks.
 * Inputs that cannot be read to an end, and tokens already fired, must raise their own exception
 * types.
 */
#include "media/content_hash.h"
#include "support/fake_tools.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kavri;
using kavri::test::FakeTools;

namespace {

// Bytes that differ at every position, so a chunk that is skipped, repeated
// or reordered changes the digest.
QByteArray pattern(qsizetype size)
{
    // The buffer starts with undefined contents; the loop below writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed nonzero start makes the bytes the same in each run, and a shorter pattern is a
    // prefix of a longer one. The shifts and xors never turn a nonzero state into zero.
    quint32 x = 2463534242u;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

QString oneShot(const QByteArray& bytes)
{
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()), md);
    // Eight of the 32 digest bytes give 16 hex digits, and toHex() writes them in lower case.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md), 8).toHex());
}

} // namespace

TEST(ContentHash, KnownDigestsAndChunkEdges)
{
    struct Case {
        const char* label;
        QByteArray bytes;
        QString expected; // empty: the one-shot digest of the bytes
    };
    // The sizes sit on both sides of 1024 * 1024 bytes, where a reader working in such chunks
    // could drop the last byte or add an empty round.
    const Case cases[] = {
        {"empty file", QByteArray(), QStringLiteral("e3b0c44298fc1c14")},
        {"abc", QByteArray("abc"), QStringLiteral("ba7816bf8f01cfea")},
        {"one byte short of a chunk", pattern(1024 * 1024 - 1), {}},
        {"exactly one chunk", pattern(1024 * 1024), {}},
        {"one byte past a chunk", pattern(1024 * 1024 + 1), {}},
        {"several chunks and a bit", pattern(3 * 1024 * 1024 + 12345), {}},
    };
    FakeTools files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = files.root() + QStringLiteral("/file");
        // Each case overwrites the same path, so an id kept from the case before would show up as
        // a mismatch.
        FakeTools::write(path, c.bytes);
        const QString expected = c.expected.isEmpty() ? oneShot(c.bytes) : c.expected;
        const QString id = ContentHash::videoIDBlocking(path);
        EXPECT_EQ(id, expected);
        EXPECT_EQ(test::await(ContentHash::videoID(path)), expected);
        EXPECT_EQ(id.size(), 16);
        EXPECT_EQ(id, id.toLower());
    }
}

TEST(ContentHash, DependsOnTheBytesOnly)
{
    FakeTools files;
    const QByteArray bytes = pattern(200'000);
    const QString a = files.root() + QStringLiteral("/a.mov");
    const QString b = files.folder(QStringLiteral("elsewhere")) + QStringLiteral("/other name.MP4");
    FakeTools::write(a, bytes);
    FakeTools::write(b, bytes);
    QFile(b).setFileTime(QDateTime::fromSecsSinceEpoch(0, Qt::UTC), QFileDevice::FileModificationTime);
    EXPECT_EQ(ContentHash::videoIDBlocking(a), ContentHash::videoIDBlocking(b));

    QByteArray changed = bytes;
    // Flipping one bit leaves the size as it was, so only the contents can account for the new id.
    changed[150'000] = char(changed[150'000] ^ 1);
    FakeTools::write(b, changed);
    EXPECT_NE(ContentHash::videoIDBlocking(a), ContentHash::videoIDBlocking(b));
}

TEST(ContentHash, UnreadableFilesFail)
{
    FakeTools files;
    // A FIFO would wait for a writer forever and /dev/zero never ends: both
    // are refused at once, as anything that is not a regular file.
    const QString fifo = files.root() + QStringLiteral("/fifo.mp4");
    const QString zero = files.root() + QStringLiteral("/zero.mp4");
    // Mode 0600 lets the owner open the FIFO, so its type and not a lack of permission must cause
    // the refusal.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(zero).constData()), 0);
    const QString cases[] = {files.root() + QStringLiteral("/missing.mp4"), files.folder(QStringLiteral("a folder")),
                             fifo, zero};
    for (const QString& path : cases) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_THROW(ContentHash::videoIDBlocking(path), ContentHash::ReadError);
        EXPECT_THROW(test::await(ContentHash::videoID(path)), ContentHash::ReadError);
    }
}

TEST(ContentHash, ACancelledTokenStopsIt)
{
    FakeTools files;
    const QString path = files.root() + QStringLiteral("/file");
    FakeTools::write(path, pattern(3 * 1024 * 1024));
    CancellationSource source;
    // Fired before either call, so the outcome does not depend on how fast the file is read.
    source.cancel();
    EXPECT_THROW(ContentHash::videoIDBlocking(path, source.token()), Cancelled);
    EXPECT_THROW(test::await(ContentHash::videoID(path, source.token())), Cancelled);
}
