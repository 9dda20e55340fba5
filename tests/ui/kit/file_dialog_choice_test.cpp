#include "ui/kit/file_dialog_choice.h"

#include "support/test_support.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace kavri;
using kavri::test::s;

namespace {

struct TypedChoice {
    const char* name;
    const char* typed; // "%1" is the folder
    bool accept;       // Open, or Cancel
    std::optional<QStringList> chosen;
};

} // namespace

// Qt's own dialog, as it shows without a desktop dialog: what is typed in its
// file name field and accepted reaches the caller as local file URLs.
TEST(FileDialogChoice, WhatIsTypedAndAcceptedInQtsOwnDialogIsChosen)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char* name : {"take1.mp4", "take2.mp4"}) {
        QFile file(folder.filePath(s(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const TypedChoice cases[] = {
        {"a whole path", "%1/take1.mp4", true, QStringList{s("take1.mp4")}},
        {"two names in the folder", "\"take1.mp4\" \"take2.mp4\"", true, QStringList{s("take1.mp4"), s("take2.mp4")}},
        {"cancelled", "take1.mp4", false, std::nullopt},
    };
    for (const TypedChoice& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.show();
        QPointer<QFileDialog> dialog = new QFileDialog(&window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setFileMode(QFileDialog::ExistingFiles);
        dialog->setDirectory(folder.path());
        std::optional<QList<QUrl>> chosen;
        whenFilesChosen(dialog, &window, [&](const QList<QUrl>& urls) { chosen = urls; });
        dialog->open();
        auto* field = dialog->findChild<QLineEdit*>(s("fileNameEdit"));
        ASSERT_NE(field, nullptr);
        // Set rather than typed: typing opens the completer's popup, which
        // would take the click on the button.
        field->setText(s(c.typed).arg(folder.path()));
        // The dialog checks what is typed against its folder's listing first.
        auto* buttons = dialog->findChild<QDialogButtonBox*>(s("buttonBox"));
        ASSERT_NE(buttons, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return buttons->button(QDialogButtonBox::Open)->isEnabled(); }));
        QTest::mouseClick(buttons->button(c.accept ? QDialogButtonBox::Open : QDialogButtonBox::Cancel),
                          Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }));
        if (!c.chosen) {
            EXPECT_FALSE(chosen);
            continue;
        }
        QList<QUrl> expected;
        for (const QString& name : *c.chosen) expected.append(QUrl::fromLocalFile(folder.filePath(name)));
        ASSERT_TRUE(chosen);
        EXPECT_EQ(*chosen, expected);
    }
}
