/*
 * Checks what SavedEdits records from a live document, when a scheduled save reaches the disk, and
 * what a failed save reports. Each test hands the source() of a Doc to a SavedEdits, calls
 * beginLoading and then finishLoading, and only then reads currentEdits() or saves. The source
 * reads the Doc's fields each time it is called, so a test edits the document by assigning to
 * doc.order.
 */
#include "review/saved_edits.h"

#include "support/review_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <exception>
#include <memory>

using namespace kavri;
using namespace kavri::test;

namespace {

// A document of two clips whose order the test changes.
struct Doc {
    ReviewFixture f = ReviewFixture::make({spokenClip(s("A"), s("one two")), spokenClip(s("B"), s("three"))});
    QHash<QUuid, CutReason> baseline;
    std::vector<ReviewEdits::BoundaryOverride> overrides;
    std::vector<QString> order{s("A"), s("B")};
    std::vector<QString> planner{s("A"), s("B")};
    QHash<QUuid, WordlessCut> wordless;

    // The returned function holds a pointer to this Doc, so the Doc has to stay in place and
    // outlive the SavedEdits using it. The tests declare the Doc first, which makes it the later
    // of the two to be destroyed.
    SavedEdits::DocumentSource source()
    {
        return [this] { return SavedEdits::Document{f.transcript, baseline, overrides, order, planner, wordless}; };
    }
};

// Gives nullopt when the file cannot be opened, so a missing file compares unequal to the expected
// edits and the test fails there.
std::optional<ReviewEdits> readEdits(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return ReviewEdits::decoder().decode<ReviewEdits>(file.readAll());
}

} // namespace

TEST(SavedEdits, AStoredOrderNamingMissingClipsIsKeptUntilTheOrderChanges)
{
    using Order = std::vector<QString>;
    struct Case {
        const char* name;
        std::optional<Order> stored;  // the order the stored edits named
        Order afterLoading;           // the order loading left
        Order now;                    // the order when saved
        std::optional<Order> written; // the order saved
    };
    // The stored order B, X, A loads as B, A because the document has no clip X. While the order
    // stays B, A, the stored one is written back with X still in it. In the third row the order
    // becomes A, B, which is also the Doc's planner order, so nullopt is expected, just as in the
    // fourth row.
    const Case cases[] = {
        {"an order of known clips is the current one",
         Order{s("B"), s("A")},
         {s("B"), s("A")},
         {s("B"), s("A")},
         Order{s("B"), s("A")}},
        {"a missing clip keeps the stored order",
         Order{s("B"), s("X"), s("A")},
         {s("B"), s("A")},
         {s("B"), s("A")},
         Order{s("B"), s("X"), s("A")}},
        {"moved since: the current order",
         Order{s("B"), s("X"), s("A")},
         {s("B"), s("A")},
         {s("A"), s("B")},
         std::nullopt},
        {"nothing stored: the planner's order is not saved",
         std::nullopt,
         {s("A"), s("B")},
         {s("A"), s("B")},
         std::nullopt},
    };
    for (const Case& c : cases) {
        Doc doc;
        SavedEdits saved(doc.source());
        saved.beginLoading(ReviewEditsStore{}, s("job"));
        // Set between the two calls so that finishLoading already sees the order loading left. The
        // assignment of c.now comes after it and therefore counts as a later move.
        doc.order = c.afterLoading;
        saved.finishLoading(ReviewEdits{}, c.stored);
        doc.order = c.now;
        EXPECT_EQ(saved.currentEdits().clipOrder, c.written) << c.name;
        EXPECT_EQ(saved.currentEdits().jobID, s("job")) << c.name;
    }
}

TEST(SavedEdits, APendingSaveIsWrittenOnFlushAndOnTeardownOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("review_edits.json"));
    Doc doc;
    doc.order = {s("B"), s("A")};
    // Held by pointer so that reset() can run the destructor while the folder and the Doc still
    // exist.
    auto saved = std::make_unique<SavedEdits>(doc.source());
    saved->beginLoading(ReviewEditsStore{QUrl::fromLocalFile(path)}, std::nullopt);
    saved->finishLoading(ReviewEdits{}, std::nullopt);

    // Scheduling alone must leave the disk untouched; the file appears only with the flush below.
    saved->scheduleEditsWrite();
    EXPECT_TRUE(saved->hasPendingEditsWrite());
    EXPECT_FALSE(QFile::exists(path));
    saved->flushEdits();
    EXPECT_FALSE(saved->hasPendingEditsWrite());
    EXPECT_EQ(readEdits(path), saved->currentEdits());

    // Loading drops a pending save.
    QFile::remove(path);
    saved->scheduleEditsWrite();
    saved->beginLoading(ReviewEditsStore{QUrl::fromLocalFile(path)}, std::nullopt);
    EXPECT_FALSE(saved->hasPendingEditsWrite());

    // The file was removed above, so what is read after reset() can only come from the
    // destructor's write. No finishLoading follows the second beginLoading, and the save is
    // written all the same.
    saved->scheduleEditsWrite();
    // Taken before reset(), since there is no object left to ask afterwards.
    const ReviewEdits expected = saved->currentEdits();
    saved.reset();
    EXPECT_EQ(readEdits(path), expected);
}

TEST(SavedEdits, AFailedSaveIsAnnouncedAndMakesNoFolder)
{
    QTemporaryDir dir;
    const struct {
        const char* what;
        QString folder;
        const char* sentence;
    } cases[] = {
        {"the project's folder was removed", dir.filePath(s("GONE")),
         "This project’s folder is gone (%1). Kavri can’t save your edits or export this project without it."},
        // Where the file should go, a folder stands.
        {"the file cannot be written", dir.path(), "Kavri couldn’t save one of its files."},
    };
    QDir().mkpath(dir.filePath(s("review_edits.json")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Doc doc;
        doc.order = {s("B"), s("A")};
        SavedEdits saved(doc.source());
        saved.beginLoading(ReviewEditsStore{QUrl::fromLocalFile(c.folder + s("/review_edits.json"))}, std::nullopt);
        saved.finishLoading(ReviewEdits{}, std::nullopt);
        QStringList announced;
        // The signal carries an exception_ptr, which has to be rethrown before the message meant
        // for the user can be read from it.
        QObject::connect(&saved, &SavedEdits::editsWriteFailed, [&](const std::exception_ptr& error) {
            try {
                std::rethrow_exception(error);
            } catch (const Error& e) {
                announced << e.userMessage();
            }
        });
        // Nothing was scheduled here: flushEdits attempts the write even without a pending save.
        saved.flushEdits();
        // Comparing the whole list also requires exactly one announcement per failed save. The
        // second sentence has no %1, so the replacement leaves it as it is.
        EXPECT_EQ(announced, QStringList{s(c.sentence).replace(s("%1"), c.folder)});
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(s("GONE")))) << "not made again holding only the edits";
}
