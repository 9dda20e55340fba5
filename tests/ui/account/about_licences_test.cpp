/*
 * Checks the About window and the licences view: the version line, where licence texts come from,
 * selection, scrolling, keyboard focus, accessible names and the look against reference images.
 * Most licence tests make a temporary share folder, build the component list from it and hand that
 * list to a LicensesView, so they don't depend on the packages of the machine. Two tests read the
 * default list instead, to check the real components and their installed texts. Views are shown
 * and made active before a test clicks a row or moves the focus.
 */
#include "ui/account/about_view.h"
#include "ui/account/account_screens.h"
#include "ui/account/acknowledgements.h"
#include "ui/account/licenses_view.h"
#include "ui/kit/inline_notice.h"
#include "ui/kit/kavri_button.h"

#include "support/test_support.h"
#include "support/ui/real_input.h"
#include "support/ui/screenshot.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace kavri;
using namespace kavri::test;
using kavri::account::AboutView;
using kavri::account::BuildInfo;
using kavri::account::LicensesView;
namespace Acknowledgements = kavri::account::Acknowledgements;

namespace {

QString aboutReference(const char* name) { return s("ui/account/references/") + s(name) + s(".png"); }

// A share folder with the given licence texts (package → text).
void plantTexts(const QString& root, const QMap<QString, QByteArray>& texts)
{
    for (auto it = texts.begin(); it != texts.end(); ++it) {
        const QString path = it.key() == s("GPL-3") ? root + s("/common-licenses/GPL-3")
                                                    : root + s("/doc/") + it.key() + s("/copyright");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A failed ASSERT leaves this helper only; the calling test goes on with the texts planted
        // so far.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(it.value());
    }
}

// Finds the label by its object name. A missing label gives an empty string, just as a label
// without text does, so a comparison with "" can't tell the two apart.
QString detailText(LicensesView& view, const char* name)
{
    auto* label = view.detail()->widget()->findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QString();
}

} // namespace

TEST(About, TheVersionLineFallsBackToADash)
{
    const struct {
        BuildInfo info;
        QString line;
    } cases[] = {
        {{s("1.4.2"), s("318")}, s("Version 1.4.2 (318)")},
        {{s("1.4.2"), std::nullopt}, s("Version 1.4.2 (\u2014)")},
        {{std::nullopt, s("318")}, s("Version \u2014 (318)")},
    };
    for (const auto& c : cases) EXPECT_EQ(AboutView::versionLine(c.info), c.line);
    // Compares the text in the window itself, so a correct versionLine() that the window doesn't
    // use would fail here.
    EXPECT_EQ(AboutView(BuildInfo::current(), {}).versionView()->text(), AboutView::versionLine(BuildInfo::current()));
}

TEST(About, ThisBuildHasAVersionAndABuildNumber)
{
    const BuildInfo info = BuildInfo::current();
    // Both values must be asserted first: the dash check is meaningful only with them, and the
    // build is dereferenced below.
    ASSERT_TRUE(info.version);
    ASSERT_TRUE(info.build);
    EXPECT_FALSE(AboutView::versionLine(info).contains(QChar(0x2014))) << AboutView::versionLine(info).toStdString();
    bool number = false;
    // The whole string must be a number that fits an int: "318" passes, while "318a" or a value
    // above 2147483647 fails.
    info.build->toInt(&number);
    EXPECT_TRUE(number) << info.build->toStdString();
}

TEST(About, IsFixedAt460AndLooksAsReviewed)
{
    // Fixed values keep the picture the same from build to build; the current version would change
    // it.
    AboutView about({s("1.4.2"), s("318")}, {});
    EXPECT_EQ(about.width(), AboutView::kWidth);
    // Equal minimum and maximum sizes are what stops the window from being resized.
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    EXPECT_TRUE(matchesReference(about, aboutReference("about")));
}

TEST(About, LicencesTwiceOpensOneWindow)
{
    QWidget owner;
    QWidget* first = account::showLicences(&owner);
    QWidget* second = account::showLicences(&owner);
    EXPECT_EQ(first, second);
    EXPECT_EQ(owner.findChildren<LicensesView*>().size(), 1);
    // The owner is never shown, and a plain child of a hidden widget wouldn't be visible, so this
    // also shows that the view is a window of its own.
    EXPECT_TRUE(first->isVisible());
}

TEST(Licences, KavriComesFirstAndEveryLinkedOrRunComponentIsListed)
{
    const QList<Acknowledgements::Component> list = Acknowledgements::components();
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(list.first().name, s("Kavri"));
    EXPECT_EQ(list.first().license, s("GPL 3.0 or later"));
    QStringList names;
    for (const auto& c : list) names.append(c.name);
    for (const char* needed :
         {"FFmpeg", "dav1d", "yt-dlp", "xmllint", "Qt 6", "libmpv", "QCoro", "QtKeychain", "OpenSSL", "ICU", "kissfft"})
        EXPECT_TRUE(names.contains(QLatin1String(needed))) << needed;
    // removeDuplicates() returns how many entries it dropped, so 0 means the names are unique.
    // Other tests select components and find rows by name and rely on that.
    EXPECT_EQ(names.removeDuplicates(), 0);
    // Debian's FFmpeg is a GPL build, and nothing is bundled here.
    EXPECT_FALSE(list[1].summary.contains(s("Lesser")));
    // The filmstrip decodes with the libraries themselves, not only through programs.
    EXPECT_TRUE(list[1].summary.contains(s("links the system's FFmpeg libraries"))) << list[1].summary.toStdString();
    EXPECT_TRUE(Acknowledgements::ffmpegLine().startsWith(s("Uses FFmpeg (")));
}

TEST(Licences, EveryTextComesFromTheSystem)
{
    // No root is passed here, so the result depends on the licence texts present on the machine.
    for (const auto& c : Acknowledgements::components()) {
        SCOPED_TRACE(c.name.toStdString());
        const std::optional<QString> text = c.text();
        KAVRI_REQUIRE_PROVIDED(text.has_value(), "the licence text of " + c.name.toStdString());
        EXPECT_FALSE(text->trimmed().isEmpty());
    }
}

TEST(Licences, AMissingOrBrokenTextShowsTheNotice)
{
    QTemporaryDir root;
    // The two ways to fail: yt-dlp has a file whose bytes aren't UTF-8 (0xff can't occur in it,
    // and the last 0xc3 lacks its second byte), while QCoro has no file at all.
    plantTexts(root.path(), {{s("GPL-3"), "GNU GENERAL PUBLIC LICENSE"}, {s("yt-dlp"), "\xff\xfe not UTF-8 \xc3"}});
    LicensesView view(Acknowledgements::components(root.path()));
    // Nothing has been selected yet, so this is the text of the first component, Kavri.
    EXPECT_EQ(detailText(view, "licenceText"), s("GNU GENERAL PUBLIC LICENSE"));
    for (const char* name : {"yt-dlp", "QCoro"}) {
        view.select(QLatin1String(name));
        auto* notice = view.detail()->widget()->findChild<InlineNotice*>(s("notBundled"));
        ASSERT_TRUE(notice) << name;
        EXPECT_TRUE(notice->messageView()->text().contains(QLatin1String(name)));
    }
}

TEST(Licences, FirstRowIsSelectedAndEachComponentStartsAtTheTop)
{
    QTemporaryDir root;
    // 400 lines make the long texts taller than the 560-pixel window, so there is something to
    // scroll.
    plantTexts(root.path(), {{s("GPL-3"), QByteArray("GPL line\n").repeated(400)},
                             {s("ffmpeg"), QByteArray("ffmpeg line\n").repeated(400)},
                             {s("yt-dlp"), "public domain"}});
    LicensesView view(Acknowledgements::components(root.path()));
    view.resize(820, 560);
    ui::showActive(&view);
    // selection() holds an explicit choice and is empty at first, while selected() falls back to
    // the first component.
    EXPECT_FALSE(view.selection());
    ASSERT_TRUE(view.selected());
    EXPECT_EQ(view.selected()->name, s("Kavri"));

    view.select(s("FFmpeg"));
    // The new text has to be laid out before the scroll bar's maximum means anything.
    ui::settle();
    QScrollBar* bar = view.detail()->verticalScrollBar();
    // Without a range to scroll, the value would be 0 anyway and the check after the click would
    // prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    // The index depends on the order of components(); a new entry ahead of this one shifts it, and
    // the name check below then fails.
    ui::click(view.rows()[3]); // yt-dlp
    EXPECT_EQ(view.selected()->name, s("yt-dlp"));
    EXPECT_EQ(view.detail()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(detailText(view, "licenceText"), s("public domain"));
}

TEST(Licences, AnEmptyListShowsNothing)
{
    LicensesView view({});
    EXPECT_TRUE(view.rows().isEmpty());
    // The fallback to the first component must not reach into an empty list.
    EXPECT_FALSE(view.selected());
    EXPECT_TRUE(view.detail()->widget()->findChildren<QLabel*>().isEmpty());
}

TEST(Licences, LooksAsReviewed)
{
    QTemporaryDir root;
    // A planted text keeps the picture independent of the licence file installed on the machine.
    plantTexts(root.path(), {{s("GPL-3"), "                    GNU GENERAL PUBLIC LICENSE\n"
                                          "                       Version 3, 29 June 2007\n\n"
                                          " Everyone is permitted to copy and distribute verbatim copies\n"
                                          " of this license document, but changing it is not allowed.\n"}});
    LicensesView view(Acknowledgements::components(root.path()));
    view.resize(820, 560);
    EXPECT_TRUE(matchesReference(view, aboutReference("licences")));
}

TEST(Licences, AComponentRowShowsTheFocusTabGivesIt)
{
    QTemporaryDir root;
    LicensesView view(Acknowledgements::components(root.path()));
    view.resize(820, 560);
    ui::showActive(&view);
    const QList<QAbstractButton*> rows = view.findChildren<QAbstractButton*>();
    // A row not selected, so only the ring can tell the focus.
    QAbstractButton* row = nullptr;
    // There is no break, so the last match is used. The search covers all buttons in the view,
    // hence the test for Tab focus.
    for (QAbstractButton* r : rows)
        if (r->focusPolicy() & Qt::TabFocus && !r->isChecked() && r != rows.constFirst()) row = r;
    ASSERT_TRUE(row);
    // Taken without focus, this picture is the base for both comparisons below.
    const QImage before = row->grab().toImage();
    row->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(row->hasFocus());
    EXPECT_GE(edgeDifference(before, row->grab().toImage()), 0.5);
    // A click's focus draws no ring.
    row->clearFocus();
    // The focus was dropped first because a widget that already has it gets no new focus event,
    // and the change of reason would go unnoticed.
    row->setFocus(Qt::MouseFocusReason);
    EXPECT_LT(edgeDifference(before, row->grab().toImage()), 0.05);
}

// A row takes the keys as a button without a text: a screen reader reads it
// by its component's name, the licence as the row shows it under the name.
TEST(Licences, EachComponentRowIsReadByItsComponentsName)
{
    QTemporaryDir root;
    const QList<Acknowledgements::Component> components = Acknowledgements::components(root.path());
    LicensesView view(components);
    view.resize(820, 560);
    ui::showActive(&view);
    // An empty list would let the loop below pass without checking a single row.
    ASSERT_FALSE(components.isEmpty());
    for (const Acknowledgements::Component& component : components) {
        SCOPED_TRACE(component.name.toStdString());
        // The row's object name is its component's name, which is how it can be found without a
        // text.
        auto* row = view.findChild<QAbstractButton*>(component.name);
        ASSERT_TRUE(row);
        // Qt keeps and owns the interface, so the test must not delete it.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(row);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->role(), QAccessible::Button);
        EXPECT_EQ(read->text(QAccessible::Name), component.name);
    }
}
