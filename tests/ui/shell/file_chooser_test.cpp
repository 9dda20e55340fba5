/*
 * Drives the file chooser through the widgets of Qt's own dialog and checks both the path that
 * comes back and the folder the dialog starts in. A run starts a coroutine that awaits the
 * chooser, waits until a visible dialog hangs below the parent window, fills in its name field,
 * presses a button and waits for the coroutine to set a flag. The first test names the folder
 * itself. The second leaves it out and depends on what earlier saves left behind, so its saves
 * must stay in their order.
 */
#include "ui/shell/platform_seams.h"

#include "support/fake_tools.h"
#include "support/test_support.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace kavri;
using kavri::test::s;
using kavri::test::writeFile;

namespace {

// One run of the dialog: what is asked for, typed and pressed. `chosen` is a file name inside the
// test's folder, or nullopt where the caller must get nothing.
struct ChooserCase {
    const char* name;
    app::FileChoice::Kind kind;
    const char* typed; // in the folder
    QDialogButtonBox::StandardButton button;
    std::optional<const char*> chosen;
};

} // namespace

// Qt's own dialog, as it shows without a desktop dialog: the chooser's caller
// gets what was typed and accepted, or nothing when it was cancelled.
TEST(DialogFileChooser, TheCallerGetsWhatIsTypedAndAcceptedInQtsOwnDialog)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    {
        // Opening for writing creates an empty file for the "open" case to pick; the scope closes
        // it before a dialog is shown.
        QFile existing(folder.filePath(s("take.mp4")));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    }
    // The last row is typed without an ending and has to come back with ".fcpxml", which can only
    // be taken from `choice.extension`.
    const ChooserCase cases[] = {
        {"save", app::FileChoice::Kind::Save, "Walk.fcpxml", QDialogButtonBox::Save, "Walk.fcpxml"},
        {"save cancelled", app::FileChoice::Kind::Save, "Walk.fcpxml", QDialogButtonBox::Cancel, std::nullopt},
        {"open", app::FileChoice::Kind::Open, "take.mp4", QDialogButtonBox::Open, "take.mp4"},
        // Qt's own dialog would read the quotes as a list of names and save
        // "final.fcpxml".
        {"a name with double quotes", app::FileChoice::Kind::Save, "Résumé \"final\" ñ.fcpxml", QDialogButtonBox::Save,
         "Résumé \"final\" ñ.fcpxml"},
        {"a name with double quotes, without its extension", app::FileChoice::Kind::Save, "Résumé \"final\" ñ",
         QDialogButtonBox::Save, "Résumé \"final\" ñ.fcpxml"},
    };
    for (const ChooserCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so that findChild below cannot return the dialog of the case
        // before.
        QWidget window;
        window.show();
        shell::DialogFileChooser chooser(&window);
        app::FileChoice choice;
        choice.kind = c.kind;
        choice.directory = folder.path();
        if (c.kind == app::FileChoice::Kind::Save) {
            choice.suggestedName = s("Untitled.fcpxml");
            choice.extension = s("fcpxml");
        }
        // A cancelled dialog leaves `chosen` empty, just as it starts; this flag is what tells
        // "cancelled" from "not answered yet".
        bool done = false;
        std::optional<QString> chosen;
        // A coroutine lambda that captures by reference: the closure and the locals it uses have
        // to live until `done` is set.
        auto choose = [&]() -> QCoro::Task<void> {
            auto choosing = chooser.choose(choice);
            chosen = co_await std::move(choosing);
            done = true;
        };
        // A QCoro task starts at once, so this runs until the chooser suspends; the dialog is then
        // served by the event loop that qWaitFor turns.
        auto running = choose();
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            dialog = window.findChild<QFileDialog*>();
            return dialog && dialog->isVisible();
        }));
        // The object names are those Qt gives the parts of its own dialog; a native desktop dialog
        // would have no such children.
        auto* field = dialog->findChild<QLineEdit*>(s("fileNameEdit"));
        ASSERT_NE(field, nullptr);
        field->setText(QString::fromUtf8(c.typed));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(s("buttonBox"));
        ASSERT_NE(buttons, nullptr);
        QPushButton* button = buttons->button(c.button);
        ASSERT_NE(button, nullptr);
        // A click on a disabled button does nothing, and `done` would then never be set.
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }));
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
        if (c.chosen) {
            EXPECT_EQ(chosen, folder.filePath(QString::fromUtf8(*c.chosen)));
        } else {
            EXPECT_EQ(chosen, std::nullopt);
        }
    }
}

// Without a folder from the caller, a dialog starts where the last file of
// its kind was chosen, else in the user's Videos folder, never in the folder
// the application was started from.
TEST(DialogFileChooser, StartsInTheLastFolderOfItsKindElseInTheVideosFolder)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString videos = home.filePath(s("Filme"));
    const QString cuts = home.filePath(s("Cuts"));
    ASSERT_TRUE(QDir().mkpath(videos) && QDir().mkpath(cuts));
    // Makes the temporary folder the user's configuration folder. The user-dirs.dirs written next
    // names "Filme" as the videos folder, so a chooser that merely assumed "Videos" would fail.
    const test::ScopedEnv config("XDG_CONFIG_HOME", home.path().toUtf8());
    writeFile(home.filePath(s("user-dirs.dirs")), "XDG_VIDEOS_DIR=\"" + videos.toUtf8() + "\"\n");
    // The first expectation needs a start with nothing remembered; the key is removed again at the
    // end so that later tests do not inherit these folders.
    QSettings().remove(s("fileDialogs"));

    QWidget window;
    window.show();
    shell::DialogFileChooser chooser(&window);
    // Shows a save of `extension`, notes where it starts, and saves into `into` (or cancels).
    const auto save = [&](const QString& extension, std::optional<QString> into) {
        // `choice.directory` stays unset, which leaves the starting folder to the chooser.
        app::FileChoice choice;
        choice.kind = app::FileChoice::Kind::Save;
        choice.suggestedName = s("Talk.") + extension;
        choice.extension = extension;
        bool done = false;
        auto choose = [&]() -> QCoro::Task<void> {
            auto choosing = chooser.choose(choice);
            co_await std::move(choosing);
            done = true;
        };
        auto running = choose();
        QFileDialog* dialog = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            dialog = window.findChild<QFileDialog*>();
            return dialog && dialog->isVisible();
        }));
        // EXPECT does not stop the lambda, and ASSERT cannot be used in one that returns a value,
        // so a dialog that never came is caught here.
        if (!dialog) return QString();
        // Read before a path is typed, so that it is where the dialog opened and not where it was
        // sent.
        const QString start = dialog->directory().absolutePath();
        auto* buttons = dialog->findChild<QDialogButtonBox*>(s("buttonBox"));
        if (into) dialog->findChild<QLineEdit*>(s("fileNameEdit"))->setText(*into + s("/Talk.") + extension);
        QPushButton* button = buttons->button(into ? QDialogButtonBox::Save : QDialogButtonBox::Cancel);
        EXPECT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }));
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }));
        // A dialog handed to deleteLater() stays a child of the shared window until this event is
        // handled, and the next call's findChild could return it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return start;
    };

    // Without this difference, a dialog that started in the working folder would pass the next
    // check.
    EXPECT_NE(QDir::currentPath(), videos);
    EXPECT_EQ(save(s("mp4"), cuts), videos) << "nothing chosen yet";
    EXPECT_EQ(save(s("mp4"), std::nullopt), cuts) << "where the last MP4 went";
    EXPECT_EQ(save(s("fcpxml"), std::nullopt), videos) << "another kind of file";
    ASSERT_TRUE(QDir(cuts).removeRecursively());
    EXPECT_EQ(save(s("mp4"), std::nullopt), videos) << "the last folder is gone";
    QSettings().remove(s("fileDialogs"));
}
