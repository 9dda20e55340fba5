#include "ui/shell/platform_seams.h"

#include "support/test_support.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace kavri;
using kavri::test::s;

namespace {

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
        QFile existing(folder.filePath(s("take.mp4")));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    }
    const ChooserCase cases[] = {
        {"save", app::FileChoice::Kind::Save, "Walk.fcpxml", QDialogButtonBox::Save, "Walk.fcpxml"},
        {"save cancelled", app::FileChoice::Kind::Save, "Walk.fcpxml", QDialogButtonBox::Cancel, std::nullopt},
        {"open", app::FileChoice::Kind::Open, "take.mp4", QDialogButtonBox::Open, "take.mp4"},
    };
    for (const ChooserCase& c : cases) {
        SCOPED_TRACE(c.name);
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
        bool done = false;
        std::optional<QString> chosen;
        auto choose = [&]() -> QCoro::Task<void> {
            auto choosing = chooser.choose(choice);
            chosen = co_await std::move(choosing);
            done = true;
        };
        auto running = choose();
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            dialog = window.findChild<QFileDialog*>();
            return dialog && dialog->isVisible();
        }));
        auto* field = dialog->findChild<QLineEdit*>(s("fileNameEdit"));
        ASSERT_NE(field, nullptr);
        field->setText(folder.filePath(s(c.typed)));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(s("buttonBox"));
        ASSERT_NE(buttons, nullptr);
        QPushButton* button = buttons->button(c.button);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }));
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
        if (c.chosen) {
            EXPECT_EQ(chosen, folder.filePath(s(*c.chosen)));
        } else {
            EXPECT_EQ(chosen, std::nullopt);
        }
    }
}
