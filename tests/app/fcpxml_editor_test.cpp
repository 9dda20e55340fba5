// The desktop's FCPXML editor, found through a fake xdg-mime and fake XDG
// data folders, and started on a document.
#include "app/fcpxml_editor.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::app;
using kavri::test::s;

namespace {

class FakeDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        qputenv("XDG_DATA_HOME", folder("home").toUtf8());
        qputenv("XDG_DATA_DIRS", (folder("system") + QLatin1Char(':') + folder("more")).toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_DATA_DIRS");
    }

    QString folder(const char* name) const { return root.filePath(QString::fromUtf8(name)); }

    // A desktop entry with these lines under [Desktop Entry].
    void entry(const char* dataFolder, const char* id, const QString& lines)
    {
        const QString apps = folder(dataFolder) + QStringLiteral("/applications");
        QDir().mkpath(apps);
        test::writeFile(apps + QLatin1Char('/') + QString::fromUtf8(id),
                        ("[Desktop Entry]\nType=Application\n" + lines).toUtf8());
    }

    // An executable shell script named `name`.
    QString script(const QString& name, const QString& body)
    {
        const QString path = root.filePath(name);
        test::writeFile(path, ("#!/bin/sh\n" + body).toUtf8());
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // An xdg-mime that answers `id` and notes what it was asked.
    QString xdgMime(const QString& id)
    {
        return script(
            QStringLiteral("xdg-mime"),
            QStringLiteral("echo \"$@\" > '%1'\necho '%2'\n").arg(root.filePath(QStringLiteral("asked")), id));
    }

    QTemporaryDir root;
};

} // namespace

TEST_F(FakeDesktop, OffersOnlyAnApplicationThatCanEditTimelines)
{
    entry("system", "editor.desktop",
          s("Name=Cutter\nExec=cutter %f\nCategories=AudioVideo;Video;AudioVideoEditing;\n"));
    entry("system", "browser.desktop", s("Name=Browser\nExec=browser %u\nCategories=Network;WebBrowser;\n"));
    entry("system", "text.desktop", s("Name=Notes\nExec=notes %F\nCategories=Utility;TextEditor;\n"));
    entry("system", "viewer.desktop", s("Name=Looker\nExec=looker %f\nCategories=Office;Viewer;\n"));
    entry("system", "hidden.desktop", s("Name=Gone\nExec=gone %f\nHidden=true\n"));
    entry("more", "later.desktop", s("Name=Later Cutter\nExec=later %f\n"));
    entry("system", "shadowed.desktop", s("Name=System Cutter\nExec=system %f\n"));
    entry("home", "shadowed.desktop", s("Name=My Cutter\nExec=mine %f\n"));
    const struct {
        const char* id;
        std::optional<QString> name;
    } cases[] = {
        {"editor.desktop", s("Cutter")},
        {"browser.desktop", std::nullopt},
        {"text.desktop", std::nullopt},
        {"viewer.desktop", std::nullopt},
        {"hidden.desktop", std::nullopt},
        {"later.desktop", s("Later Cutter")},
        {"shadowed.desktop", s("My Cutter")},
        {"missing.desktop", std::nullopt},
        {"", std::nullopt},
        {"../applications/editor.desktop", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        XdgFcpxmlEditor desktop(xdgMime(QString::fromUtf8(c.id)));
        const std::optional<DesktopApplication> found = desktop.application();
        EXPECT_EQ(found ? std::optional(found->name) : std::nullopt, c.name);
        EXPECT_EQ(test::readFile(root.filePath(QStringLiteral("asked"))).trimmed(),
                  ("query default " + XdgFcpxmlEditor::mimeType()).toUtf8());
    }

    // No xdg-mime at all, or one that fails: nothing is offered.
    EXPECT_FALSE(XdgFcpxmlEditor(root.filePath(QStringLiteral("no-such-program"))).application());
    EXPECT_FALSE(XdgFcpxmlEditor(script(QStringLiteral("failing"), QStringLiteral("echo editor.desktop\nexit 3\n")))
                     .application());
}

TEST_F(FakeDesktop, TheLookUpIsMadeOnce)
{
    entry("system", "editor.desktop", s("Name=Cutter\nExec=cutter %f\n"));
    XdgFcpxmlEditor desktop(xdgMime(QStringLiteral("editor.desktop")));
    ASSERT_TRUE(desktop.application());
    QFile::remove(root.filePath(QStringLiteral("asked")));
    EXPECT_EQ(desktop.application()->name, s("Cutter"));
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("asked"))));
}

TEST(FcpxmlEditorCommand, FillsTheFieldCodesOfTheExecLine)
{
    const QString file = s("/home/ada/My Cuts/Talk.fcpxml");
    const QString url = s("file:///home/ada/My%20Cuts/Talk.fcpxml");
    const struct {
        const char* exec;
        std::optional<QStringList> command;
    } cases[] = {
        {"cutter %f", QStringList{s("cutter"), file}},
        {"cutter --open=%u", QStringList{s("cutter"), s("--open=") + url}},
        {"\"/opt/my cutter/run\" %F", QStringList{s("/opt/my cutter/run"), file}},
        {"cutter %i --name %c --entry %k %U",
         QStringList{s("cutter"), s("--name"), s("Cutter"), s("--entry"), s("/apps/cutter.desktop"), url}},
        {"cutter --rate 100%%", QStringList{s("cutter"), s("--rate"), s("100%"), file}},
        {"cutter \"say \\\"hi\\\"\" %f", QStringList{s("cutter"), s("say \"hi\""), file}},
        {"cutter \"unclosed %f", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        const DesktopApplication app{s("Cutter"), s("/apps/cutter.desktop"), {}, QString::fromUtf8(c.exec)};
        EXPECT_EQ(XdgFcpxmlEditor::command(app, file), c.command);
    }
}

TEST_F(FakeDesktop, LaunchSaysWhetherTheEditorStarted)
{
    const QString said = root.filePath(QStringLiteral("said"));
    const QString editor = script(QStringLiteral("cutter"),
                                  QStringLiteral("printf '%s\\n' \"$@\" > '%1.part'\nmv '%1.part' '%1'\n").arg(said));
    entry("system", "editor.desktop", s("Name=Cutter\nExec=\"") + editor + s("\" --open %f\n"));
    entry("system", "broken.desktop",
          s("Name=Broken\nExec=") + root.filePath(QStringLiteral("not-there")) + s(" %f\n"));
    const QString document = root.filePath(QStringLiteral("Talk.fcpxml"));
    test::writeFile(document, "<fcpxml/>");

    XdgFcpxmlEditor desktop(xdgMime(QStringLiteral("editor.desktop")));
    const std::optional<DesktopApplication> found = desktop.application();
    ASSERT_TRUE(found);
    EXPECT_TRUE(desktop.launch(*found, document));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(said); }, 10000));
    EXPECT_EQ(test::readFile(said), ("--open\n" + document + "\n").toUtf8());

    const std::optional<DesktopApplication> broken = XdgFcpxmlEditor::findEntry(QStringLiteral("broken.desktop"));
    ASSERT_TRUE(broken);
    EXPECT_FALSE(desktop.launch(*broken, document));
}
