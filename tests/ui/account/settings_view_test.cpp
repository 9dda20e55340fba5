/*
 * Checks the settings window and the pieces it is built from: its size on each tab, the layout of
 * groups and rows, the help popover, the switches of the general pane and closing by keyboard.
 * Panes run over the fixture's updater or, where a signing key or a feed matters, over one
 * configured here. A switch is compared with what lies behind it, be it the stored preference, the
 * model or the updater, and two states of the pane are also held against reference pictures.
 */
#include "account_fixture.h"

#include "support/ui/real_input.h"

#include "app/restorable_cuts_preference.h"
#include "export/export_preferences.h"
#include "ui/account/settings_view.h"
#include "ui/kit/inline_notice.h"
#include "ui/kit/theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>

using namespace kavri;
using namespace kavri::test;
using kavri::account::GeneralSettingsPane;
using kavri::account::SettingsGroup;
using kavri::account::SettingsHelp;
using kavri::account::SettingsRow;
using kavri::account::SettingsView;

namespace {

class Settings : public AccountFixture {
protected:
    // An updater whose build trusts a key (any 32 bytes do for the pane).
    static std::unique_ptr<app::Updater> keyedUpdater(QUrl feed = QUrl(s("https://kavri.app/feed")))
    {
        // The key goes in as base64 text. Passing an empty QUrl gives an updater with a key but no
        // feed.
        app::UpdateController::Config config;
        config.publicKey = QByteArray(32, '\x01').toBase64();
        config.feedUrl = feed;
        return std::make_unique<app::Updater>(config);
    }
};

// The lightest grey of the switch's label text.
int labelLightness(QAbstractButton* box)
{
    // The box need not be on screen, as grab() draws it at its current size; the size hint leaves
    // room for the whole label.
    box->resize(box->sizeHint());
    const QImage image = box->grab().toImage();
    QStyleOptionButton option;
    option.initFrom(box);
    // Takes the contents rectangle, so the indicator's own pixels do not count, and clips it to
    // the image so that pixel() is not asked for a point outside. The lightest pixel stands for
    // the text only while the text is lighter than what is behind it.
    const QRect text = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box) & image.rect();
    int lightest = 0;
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x) lightest = std::max(lightest, qGray(image.pixel(x, y)));
    return lightest;
}

} // namespace

TEST_F(Settings, TheWindowIs440WideAndAsTallAsThePaneShown)
{
    reachApp();
    setMe(500, 20);
    SettingsView view(*updater, *auth);
    view.show();
    EXPECT_EQ(view.tabs()->currentIndex(), 0);
    EXPECT_EQ(view.tabs()->tabText(0), s("General"));
    EXPECT_EQ(view.tabs()->tabText(1), s("Account"));
    // Kept before the tab changes, for comparing the two heights.
    const QSize general = view.size();
    EXPECT_EQ(general.width(), SettingsView::kWidth);

    view.tabs()->setCurrentIndex(1);
    // Content that arrives with the refresh can change the pane's height, so the size is read only
    // once it is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.account()->isRefreshing(); }));
    EXPECT_EQ(view.width(), SettingsView::kWidth);
    EXPECT_NE(view.height(), general.height());
    const QWidget* pane = view.account();
    // heightForWidth() is -1 for a widget whose height does not depend on its width; the size hint
    // is the measure then.
    EXPECT_GE(view.height(), pane->heightForWidth(SettingsView::kWidth) > 0 ? pane->heightForWidth(SettingsView::kWidth)
                                                                            : pane->sizeHint().height());
}

TEST_F(Settings, GroupsAndRowsKeepTheirShape)
{
    SettingsGroup group(s("Export"));
    EXPECT_EQ(group.titleView()->text(), s("Export"));
    EXPECT_EQ(group.titleView()->font().capitalization(), QFont::AllUppercase);
    EXPECT_EQ(group.titleView()->palette().color(QPalette::WindowText), Theme::textSecondary);

    for (const QString& label : {s("Email"), s("A label that goes on and on and on and on and on and on")}) {
        auto* value = new QLabel(s("value"));
        SettingsRow r(label, value);
        // Showing the row at a fixed width makes the layout place both labels before their
        // geometry is read.
        r.resize(392, r.sizeHint().height());
        r.show();
        // QRect::right() is the last column inside the rectangle: a label 100 wide at 0 ends at
        // 99, and a value starting at 110 gives a gap of 11.
        const int gap = value->geometry().left() - r.labelView()->geometry().right();
        EXPECT_GE(gap, 10);
    }
}

TEST_F(Settings, TheHelpOpensBelowItsButtonAndStaysOpenOnASecondClick)
{
    GeneralSettingsPane pane(*updater);
    pane.resize(440, 400);
    pane.show();
    SettingsHelp* help = pane.exportHelp();
    EXPECT_FALSE(help->isShowing());
    QTest::mouseClick(help, Qt::LeftButton);
    ASSERT_TRUE(help->isShowing());
    EXPECT_EQ(help->popover()->width(), 260);
    // The popover's position is in screen coordinates, so the button's lower edge is mapped to
    // them as well.
    EXPECT_GE(help->popover()->y(), help->mapToGlobal(QPoint(0, help->height())).y());
    const QString text = help->popover()->findChild<QLabel*>(s("helpText"))->text();
    EXPECT_TRUE(text.contains(s("restore.")));
    // Spans the blank line between two paragraphs, so it fails if they run together.
    EXPECT_TRUE(text.contains(s("back.\n\nOff")));
    // The button only opens. Closing goes through the popover itself, and isShowing() has to
    // follow.
    help->click();
    EXPECT_TRUE(help->isShowing());
    help->popover()->close();
    EXPECT_FALSE(help->isShowing());
}

TEST_F(Settings, TheRestorableCutsSwitchIsStoredAndFollowedAtOnce)
{
    // Nothing stored: on.
    GeneralSettingsPane pane(*updater);
    EXPECT_TRUE(pane.restorableCutsSwitch()->isChecked());
    EXPECT_TRUE(state->includeRestorableCuts());

    // Watches from after the defaults were read, so it counts changes alone: one for the click,
    // two after the change through the model. A switch that sent the model's change back as a new
    // one would push the count further.
    QSignalSpy followed(state.get(), &app::AppState::includeRestorableCutsChanged);
    pane.restorableCutsSwitch()->click();
    EXPECT_FALSE(ExportPreferences::includeRestorableCuts());
    EXPECT_EQ(QSettings().value(ExportPreferences::includeRestorableCutsKey).toBool(), false);
    EXPECT_FALSE(state->includeRestorableCuts());
    EXPECT_EQ(followed.count(), 1);

    // And the other way: a change made through the model moves the switch.
    state->setIncludeRestorableCuts(true);
    EXPECT_TRUE(pane.restorableCutsSwitch()->isChecked());
    EXPECT_EQ(followed.count(), 2);
}

TEST_F(Settings, WithoutASigningKeyTheAutomaticSwitchIsOffAndTheNoticeSaysWhy)
{
    {
        // The scope ends this pane before the one with a key is made.
        GeneralSettingsPane pane(*updater);
        ASSERT_FALSE(updater->hasSigningKey());
        EXPECT_FALSE(pane.automaticChecksSwitch()->isEnabled());
        ASSERT_TRUE(pane.noKeyNotice());
        EXPECT_EQ(pane.noKeyNotice()->titleView()->text(), s("Updates are off in this build"));
        EXPECT_EQ(pane.noKeyNotice()->messageView()->text(),
                  s("It carries no release signing key, so there is nothing to verify a download against. Released "
                    "builds update themselves."));
        // Compared with the updater's own answer, so the test does not fix whether a check is
        // possible without a key.
        EXPECT_EQ(pane.checkButton()->isEnabled(), updater->canCheckForUpdates());
        pane.resize(440, pane.sizeHint().height());
        EXPECT_TRUE(matchesReference(pane, accountReference("settings_general_without_key")));
    }
    // Declared before the pane that refers to it, so it is destroyed after it.
    auto keyed = keyedUpdater();
    ASSERT_TRUE(keyed->hasSigningKey());
    GeneralSettingsPane pane(*keyed);
    EXPECT_TRUE(pane.automaticChecksSwitch()->isEnabled());
    EXPECT_FALSE(pane.noKeyNotice());
    pane.automaticChecksSwitch()->click();
    // Asks only that switch and updater agree after the click, whichever state they started from.
    EXPECT_EQ(keyed->automaticallyChecksForUpdates(), pane.automaticChecksSwitch()->isChecked());
    pane.resize(440, pane.sizeHint().height());
    EXPECT_TRUE(matchesReference(pane, accountReference("settings_general_with_key")));
}

TEST_F(Settings, TheAutomaticSwitchIsUsableOnlyWithAKeyAndAFeedAndLooksItWhenNot)
{
    const struct {
        const char* what;
        std::unique_ptr<app::Updater> updater;
        bool usable;
    } cases[] = {
        {"neither", std::make_unique<app::Updater>(app::UpdateController::Config{}), false},
        {"a key but no feed", keyedUpdater(QUrl()), false},
        {"a key and a feed", keyedUpdater(), true},
    };
    // Both locked cases write to the same optional, so the comparison uses the later one, the key
    // without a feed. An optional left empty would show that a kind was never measured.
    std::optional<int> usableLightness;
    std::optional<int> lockedLightness;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GeneralSettingsPane pane(*c.updater);
        QAbstractButton* automatic = pane.automaticChecksSwitch();
        EXPECT_EQ(automatic->isEnabled(), c.usable);
        (c.usable ? usableLightness : lockedLightness) = labelLightness(automatic);
    }
    // The locked switch's label is clearly dimmer than a usable one's.
    ASSERT_TRUE(usableLightness && lockedLightness);
    // With a usable label at 200, for example, the locked one has to be at 139 or less.
    EXPECT_LT(*lockedLightness, *usableLightness - 60);
}

TEST_F(Settings, EscapeOrCtrlWClosesTheWindow)
{
    for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Escape), Qt::CTRL | Qt::Key_W}) {
        SCOPED_TRACE(QKeySequence(keys).toString().toStdString());
        // On the heap, because WA_DeleteOnClose deletes the view when it closes; a view on the
        // stack would be destroyed twice.
        auto* view = new SettingsView(*updater, *auth);
        view->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<SettingsView> open(view);
        ui::showActive(view);
        ui::click(view->general()->findChild<QLabel*>(s("groupTitle")));
        ui::pressKey(keys.key(), keys.keyboardModifiers());
        EXPECT_FALSE(open);
        // Frees a view that did not close, so the next round starts without it. After a normal
        // close the pointer is null and delete does nothing.
        delete open.data();
    }
}
