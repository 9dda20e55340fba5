// The desktop's FCPXML editor, found through a fake xdg-mime and fake XDG
// data folders, and started on a document.
#include "app/fcpxml_editor.h"

#include "support/async_test.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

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
        qputenv("XDG_CONFIG_HOME", folder("config").toUtf8());
        qputenv("XDG_CONFIG_DIRS", folder("config-system").toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_DATA_DIRS");
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_CONFIG_DIRS");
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
    const QString registered = s("MimeType=application/x-fcpxml;\n");
    entry("system", "editor.desktop",
          s("Name=Cutter\nExec=cutter %f\nCategories=AudioVideo;Video;AudioVideoEditing;\n") + registered);
    entry("system", "browser.desktop",
          s("Name=Browser\nExec=browser %u\nCategories=Network;WebBrowser;\n") + registered);
    entry("system", "text.desktop", s("Name=Notes\nExec=notes %F\nCategories=Utility;TextEditor;\n") + registered);
    entry("system", "viewer.desktop", s("Name=Looker\nExec=looker %f\nCategories=Office;Viewer;\n") + registered);
    entry("system", "hidden.desktop", s("Name=Gone\nExec=gone %f\nHidden=true\n") + registered);
    entry("more", "later.desktop", s("Name=Later Cutter\nExec=later %f\n") + registered);
    entry("system", "shadowed.desktop", s("Name=System Cutter\nExec=system %f\n") + registered);
    entry("home", "shadowed.desktop", s("Name=My Cutter\nExec=mine %f\n") + registered);
    // What a fallback of the lookup may name: an application for XML, or
    // one that registers for nothing. Only the user's own choice counts.
    entry("system", "xml.desktop", s("Name=Any XML\nExec=anyxml %f\nMimeType=application/xml;text/xml;\n"));
    entry("system", "plain.desktop", s("Name=Plain\nExec=plain %f\n"));
    entry("system", "chosen.desktop", s("Name=Chosen Cutter\nExec=chosen %f\n"));
    QDir().mkpath(folder("config"));
    test::writeFile(folder("config") + s("/mimeapps.list"),
                    "[Added Associations]\napplication/x-fcpxml=plain.desktop;\n"
                    "[Default Applications]\napplication/x-fcpxml=chosen.desktop;\n");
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
        {"xml.desktop", std::nullopt},
        {"plain.desktop", std::nullopt},
        {"chosen.desktop", s("Chosen Cutter")},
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
                  QByteArray("query default application/x-fcpxml"));
    }

    // No xdg-mime at all, or one that fails: nothing is offered.
    EXPECT_FALSE(XdgFcpxmlEditor(root.filePath(QStringLiteral("no-such-program"))).application());
    EXPECT_FALSE(XdgFcpxmlEditor(script(QStringLiteral("failing"), QStringLiteral("echo editor.desktop\nexit 3\n")))
                     .application());
}

TEST_F(FakeDesktop, TheLookUpIsMadeOnce)
{
    entry("system", "editor.desktop", s("Name=Cutter\nExec=cutter %f\nMimeType=application/x-fcpxml;\n"));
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
    entry("system", "editor.desktop",
          s("Name=Cutter\nExec=\"") + editor + s("\" --open %f\nMimeType=application/x-fcpxml;\n"));
    const QString document = root.filePath(QStringLiteral("Talk.fcpxml"));
    test::writeFile(document, "<fcpxml/>");

    // The watch is long: every editor here ends well before it.
    XdgFcpxmlEditor desktop(xdgMime(QStringLiteral("editor.desktop")), std::chrono::minutes(5));
    const std::optional<DesktopApplication> found = desktop.application();
    ASSERT_TRUE(found);
    EXPECT_TRUE(test::await(desktop.launch(*found, document)));
    ASSERT_TRUE(QFile::exists(said));
    EXPECT_EQ(test::readFile(said), ("--open\n" + document + "\n").toUtf8());

    // A program that is not there, or one that ends at once in failure.
    entry("system", "missing.desktop",
          s("Name=Missing\nExec=") + root.filePath(QStringLiteral("not-there")) + s(" %f\n"));
    entry("system", "broken.desktop", s("Name=Broken Cutter\nExec=/bin/false %f\n"));
    entry("system", "fine.desktop", s("Name=Fine Cutter\nExec=/bin/true %f\n"));
    const struct {
        const char* id;
        bool started;
    } cases[] = {{"missing.desktop", false}, {"broken.desktop", false}, {"fine.desktop", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const std::optional<DesktopApplication> app = XdgFcpxmlEditor::findEntry(QString::fromUtf8(c.id));
        ASSERT_TRUE(app);
        EXPECT_EQ(test::await(desktop.launch(*app, document)), c.started);
    }
}

// An editor still running when the watch ends has started.
TEST_F(FakeDesktop, AnEditorStillRunningAfterTheWatchHasStarted)
{
    const QString gate = root.filePath(QStringLiteral("gate"));
    const QString ended = root.filePath(QStringLiteral("ended"));
    // It runs until let go (or a minute at most: a child left running holds
    // the test's output open), then says it ended.
    const QString editor =
        script(QStringLiteral("waiting"),
               QStringLiteral("i=0\nwhile [ ! -e '%1' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i + 1)); done\n"
                              ": > '%2'\nexit 1\n")
                   .arg(gate, ended));
    entry("system", "waiting.desktop", s("Name=Waiting\nExec=\"") + editor + s("\" %f\n"));
    XdgFcpxmlEditor desktop(QStringLiteral("xdg-mime"), std::chrono::milliseconds(0));
    const std::optional<DesktopApplication> app = XdgFcpxmlEditor::findEntry(QStringLiteral("waiting.desktop"));
    ASSERT_TRUE(app);
    EXPECT_TRUE(test::await(desktop.launch(*app, root.filePath(QStringLiteral("Talk.fcpxml")))));
    test::writeFile(gate, "");
    // Its folder stays until it has ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(ended); }, 30'000));
}
