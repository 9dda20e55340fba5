// What a screen reader hears of the review's transcript, timeline and
// notices over the desktop's accessibility bus: run by atspi_bus.sh, which
// starts the bus and a listener and hands over the listener's log.
#include "app/signed_in_account.h"
#include "app/style_library.h"
#include "review/review_state.h"
#include "review/review_view_state.h"
#include "support/memory_secrets.h"
#include "support/player/fake_player_backend.h"
#include "support/player/fake_prober.h"
#include "support/review_fixtures.h"
#include "support/test_support.h"
#include "support/ui/real_input.h"
#include "ui/kit/inline_notice.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/motion.h"
#include "ui/review/player/player_controller.h"
#include "ui/shell/app_shell_view.h"
#include "ui/styles/your_style_view.h"
#include "ui/timeline/thumbnail_store.h"
#include "ui/timeline/timeline_strip.h"
#include "ui/transcript/suggestion_popover.h"
#include "ui/transcript/transcript_pane.h"
#include "ui/transcript/transcript_view.h"
#include "ui/wiring/screens.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

using namespace kavri;
using namespace kavri::test;

namespace {

// One line of the listener's log: what it heard and what the source was
// when it asked.
struct Heard {
    QString type;
    int detail1 = 0;
    QString role;
    QString name;
    QString description;
    QString carried; // "role:name" of an object the event carries
};

QString describe(const Heard& h)
{
    return QStringList{h.type, QString::number(h.detail1), h.role, h.name, h.description, h.carried}.join(u" | ");
}

// The listener's log, read from a mark on.
class BusLog {
public:
    BusLog() : m_path(qEnvironmentVariable("KAVRI_ATSPI_LOG")) {}

    bool isThere() const { return !m_path.isEmpty() && QFile::exists(m_path); }
    void mark() { m_from = read().size(); }

    // Waits, running the event loop (the listener asks the application about
    // each source), until a line since the mark matches.
    // The listener asks the application about the source of every event, a
    // round trip each: under a sanitizer on a busy machine it falls tens of
    // seconds behind a burst of events, so a wait for one is long.
    bool hears(const std::function<bool(const Heard&)>& match, int timeoutMs = 120'000)
    {
        return QTest::qWaitFor(
            [&] {
                const auto lines = read();
                for (qsizetype i = m_from; i < lines.size(); ++i)
                    if (match(lines[i])) return true;
                return false;
            },
            timeoutMs);
    }

    QString sinceMark() const
    {
        QStringList out;
        const auto lines = read();
        for (qsizetype i = m_from; i < lines.size(); ++i) out.append(describe(lines[i]));
        return out.join(u'\n');
    }

private:
    QList<Heard> read() const
    {
        QFile file(m_path);
        QList<Heard> out;
        if (!file.open(QIODevice::ReadOnly)) return out;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            const QStringList f = line.split(u'\t');
            if (f.size() < 7) continue; // being written
            out.append({f[0], f[1].toInt(), f[3], f[4], f[5], f[6]});
        }
        return out;
    }

    QString m_path;
    qsizetype m_from = 0;
};

// An event of a type about a source of a role and name.
std::function<bool(const Heard&)> event(const QString& type, const QString& role, const QString& name)
{
    return [=](const Heard& h) { return h.type == type && h.role == role && h.name == name; };
}

// Waits until the listener has caught up with everything sent so far: it
// hears a label shown now after all of that.
void heardUpToNow(BusLog& log, QWidget& window)
{
    QLabel marker(QStringLiteral("heard up to here"), &window);
    marker.show();
    ASSERT_TRUE(log.hears(event(QStringLiteral("object:state-changed:showing"), QStringLiteral("label"),
                                QStringLiteral("heard up to here"))));
}

// Until the bridge has learnt of the listener, it sends nothing: waits
// until a label coming into view in `window` is heard.
void listenerHears(BusLog& log, QWidget& window)
{
    ASSERT_TRUE(log.isThere()) << "run through atspi_bus.sh, which starts the listener";
    ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 20000));
    QLabel probe(QStringLiteral("probe"), &window);
    const auto shown =
        event(QStringLiteral("object:state-changed:showing"), QStringLiteral("label"), QStringLiteral("probe"));
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        log.mark();
        probe.show();
        if (log.hears(shown, 500)) return;
        probe.hide();
        QCoreApplication::processEvents();
    }
    FAIL() << "the listener heard nothing of the window";
}

std::function<bool(const Heard&)> state(const QString& which, const QString& name, bool on)
{
    return [=](const Heard& h) {
        return h.type == QStringLiteral("object:state-changed:") + which && h.role == QStringLiteral("push button")
               && h.name == name && h.detail1 == int(on);
    };
}

QCoro::Task<std::optional<QImage>> noFrames(QString, double, CancellationToken) { co_return std::nullopt; }

// The transcript pane over the timeline strip of one review, in a window
// of the real X platform. "Hello there. This is* a test. [pause] Another
// sentence here.", word i from 0.5 + 0.6 i s for 0.4 s: the bar's times
// round to whole seconds, so "Hello" is 00:01 to 00:01.
struct BusReview {
    LoadedReview review{ReviewFixture::make({[] {
        FixtureClip clip = spokenClip(QStringLiteral("A"),
                                      QStringLiteral("Hello there. This is* a test. [pause] Another sentence here."));
        clip.paragraphStarts = {0, 7};
        return clip;
    }()})};
    ReviewViewState viewState{*review.state};
    FakePlayerBackend* backend = new FakePlayerBackend;
    PlayerController player{backend, fakeProber()};
    ThumbnailStore thumbnails{noFrames};
    QWidget window;
    transcript::TranscriptPane* pane = nullptr;
    TimelineStrip* strip = nullptr;
    BusLog log;

    BusReview()
    {
        auto* column = new QVBoxLayout(&window);
        pane = new transcript::TranscriptPane(*review.state, viewState, nullptr);
        strip = new TimelineStrip(*review.state, player, TimelineStrip::Slots{}, &thumbnails);
        column->addWidget(pane, 1);
        column->addWidget(strip);
        window.resize(900, 760);
        ui::showActive(&window);
        hearsTheWindow();
    }

    void hearsTheWindow() { listenerHears(log, window); }

    QWidget* words() { return pane->view()->viewport(); }
    QPoint at(qint64 index)
    {
        const auto r = pane->view()->wordRect(id("A", index));
        EXPECT_TRUE(r.has_value()) << index;
        return r ? r->center().toPoint() : QPoint();
    }
    void click(qint64 index, Qt::KeyboardModifiers mods = {}) { ui::click(words(), at(index), mods); }
    QAbstractButton* button(const QString& text)
    {
        for (auto* b : window.findChildren<QAbstractButton*>())
            if (b->text() == text && b->isVisible()) return b;
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    // The lanes, as a client reads them.
    QAccessibleInterface* lanes() { return QAccessible::queryAccessibleInterface(strip->laneView()->viewport()); }

    // Takes a step and expects every event of `heard`, each described.
    void expectHeard(const char* step, const std::function<void()>& act,
                     const std::vector<std::pair<const char*, std::function<bool(const Heard&)>>>& heard)
    {
        log.mark();
        act();
        for (const auto& [what, match] : heard)
            EXPECT_TRUE(log.hears(match)) << step << ": " << what << "\nheard since the step:\n"
                                          << log.sinceMark().toStdString();
    }
};

const QString kButton = QStringLiteral("push button");

} // namespace

TEST(AtSpiBus, ClickAndShiftClickOnWordsAreHeardAsFocusSelectionAndHowMuchIsSelected)
{
    BusReview r;
    const auto focus = [](const QString& name, const QString& description) {
        return [=](const Heard& h) {
            return h.type == QStringLiteral("focus:") && h.role == kButton && h.name == name
                   && h.description == description;
        };
    };
    r.expectHeard("a click", [&] { r.click(0); },
                  {{"focus on the word", focus(QStringLiteral("Hello"), QStringLiteral("1 selected, 00:01 to 00:01"))},
                   {"the word selected", state(QStringLiteral("selected"), QStringLiteral("Hello"), true)}});
    // Of the words a Shift-click adds, the focused one is told selected; its
    // description says how many are and the stretch they cover.
    r.expectHeard("a Shift-click two words on", [&] { r.click(2, Qt::ShiftModifier); },
                  {{"focus on the clicked word, with the range",
                    focus(QStringLiteral("This"), QStringLiteral("3 selected, 00:01 to 00:02"))},
                   {"the clicked word selected", state(QStringLiteral("selected"), QStringLiteral("This"), true)}});
    r.expectHeard(
        "a Shift-click back inside the range", [&] { r.click(1, Qt::ShiftModifier); },
        {{"focus on the word, with the smaller range",
          focus(QStringLiteral("there."), QStringLiteral("2 selected, 00:01 to 00:02"))},
         {"the word left out no longer selected", state(QStringLiteral("selected"), QStringLiteral("This"), false)}});
}

TEST(AtSpiBus, CutAndRestoreAreHeardAsTheWordsCheckedStateAndReason)
{
    BusReview r;
    r.click(0);
    r.click(1, Qt::ShiftModifier);
    r.expectHeard("Delete", [&] { ui::pressKey(Qt::Key_Delete); },
                  {{"the first word cut", state(QStringLiteral("checked"), QStringLiteral("Hello"), true)},
                   {"the second word cut", state(QStringLiteral("checked"), QStringLiteral("there."), true)}});
    r.expectHeard("Restore",
                  [&] {
                      auto* restore = r.button(QStringLiteral("Restore"));
                      ASSERT_TRUE(restore);
                      ui::click(restore);
                  },
                  {{"the first word kept", state(QStringLiteral("checked"), QStringLiteral("Hello"), false)},
                   {"the second word kept", state(QStringLiteral("checked"), QStringLiteral("there."), false)}});
}

TEST(AtSpiBus, BlocksAndWordsThatComeAndGoAreHeardFromTheirContainers)
{
    BusReview r;
    // A client that has read the strip holds its blocks: the kept one after
    // the first cut ("is").
    auto* lanes = r.lanes();
    ASSERT_TRUE(lanes);
    QAccessibleInterface* kept = nullptr;
    bool afterCut = false;
    for (int i = 0; i < lanes->childCount() && !kept; ++i) {
        auto* item = lanes->child(i);
        ASSERT_TRUE(item);
        afterCut = afterCut || item->text(QAccessible::Name).startsWith(u"Removed");
        if (afterCut && item->text(QAccessible::Name).startsWith(u"Kept")) kept = item;
    }
    ASSERT_TRUE(kept);
    const QString keptName = kept->text(QAccessible::Name);
    const QPoint keptCentre = r.strip->laneView()->viewport()->mapFromGlobal(kept->rect().center());

    r.expectHeard("a click on a kept block", [&] { ui::click(r.strip->laneView()->viewport(), keptCentre); },
                  {{"the block selected", state(QStringLiteral("selected"), keptName, true)}});

    const auto childrenChanged = [](const char* how, const QString& container,
                                    const std::function<bool(const QString&)>& child) {
        return [=](const Heard& h) {
            return h.type == QStringLiteral("object:children-changed:") + QLatin1String(how) && h.name == container
                   && child(h.carried);
        };
    };
    r.click(5); // "test."
    r.expectHeard(
        "Delete on a word", [&] { ui::pressKey(Qt::Key_Delete); },
        {{"a removed block comes", childrenChanged("add", QStringLiteral("Timeline"), [](const QString& child) {
              return child.startsWith(QStringLiteral("push button:Removed: Your cut, "));
          })}});
    r.expectHeard("Hide cuts",
                  [&] {
                      auto* toggle = r.button(QStringLiteral("Hide cuts"));
                      ASSERT_TRUE(toggle);
                      ui::click(toggle);
                  },
                  {{"removed blocks go",
                    childrenChanged("remove", QStringLiteral("Timeline"), [](const QString&) { return true; })},
                   {"cut words go",
                    childrenChanged("remove", QStringLiteral("Transcript"), [](const QString&) { return true; })}});
}

TEST(AtSpiBus, ANoticeIsHeardAsANotificationComingIntoView)
{
    BusReview r;
    r.expectHeard("a notice appears",
                  [&] {
                      auto* notice = new InlineNotice(InlineNotice::Tone::error, QStringLiteral("Export failed"),
                                                      QStringLiteral("The disk is full."));
                      r.window.layout()->addWidget(notice);
                  },
                  {{"a notification showing, read by its title", [](const Heard& h) {
                        return h.type == QStringLiteral("object:state-changed:showing") && h.detail1 == 1
                               && h.role == QStringLiteral("notification") && h.name == QStringLiteral("Export failed")
                               && h.description == QStringLiteral("The disk is full.");
                    }}});
}

// The card lies in the window, so no new window says that it opened: it is
// heard as a dialog taking the focus, read by its kind and its reason, and
// the focus heard going back to the word when Escape closes it.
TEST(AtSpiBus, ASuggestionsCardIsHeardAsADialogTakingTheFocusAndGivingItBack)
{
    BusReview r;
    C4Suggestions::Suggestion retake = suggestionOver("r1", C4Suggestions::Kind::retake, "A", 0, 2);
    retake.reason = QStringLiteral("Said again a moment later.");
    r.review.state->suggestions().loadSuggestions({retake}, SuggestionStore{});
    r.review.state->suggestions().refreshSuggestions();
    ui::settle();
    r.expectHeard("a click on a word of the suggestion",
                  [&] {
                      r.click(0);
                      QTimer& soon = r.pane->view()->presentSoon();
                      if (soon.isActive()) fireTimer(soon);
                      ui::settle();
                      ASSERT_TRUE(r.pane->popover());
                  },
                  {{"the card focused, read by its kind and reason", [](const Heard& h) {
                        return h.type == QStringLiteral("focus:") && h.role == QStringLiteral("dialog")
                               && h.name == QStringLiteral("Retake suggestion")
                               && h.description == QStringLiteral("Said again a moment later.");
                    }}});
    r.expectHeard("Escape", [&] { ui::pressKey(Qt::Key_Escape); }, {{"the focus back on the words", [](const Heard& h) {
                                                                         return h.type == QStringLiteral("focus:")
                                                                                && h.role != QStringLiteral("dialog");
                                                                     }}});
}

// A notice that goes with the keyboard focus in it hands the focus to no
// other notice's button: a screen reader hears no focus on the next notice's
// Cancel, which the next Space would press.
TEST(AtSpiBus, ANoticeGoingWithTheFocusIsHeardHandingItToNoOtherNotice)
{
    BusReview r;
    auto* going = new Motion::Reveal(new KavriButton(QStringLiteral("Dismiss"), KavriButton::Kind::secondary));
    auto* staying =
        new Motion::Reveal(new KavriButton(QStringLiteral("Cancel render"), KavriButton::Kind::destructive));
    r.window.layout()->addWidget(going);
    r.window.layout()->addWidget(staying);
    going->enter();
    staying->enter();
    ui::settle();
    r.expectHeard("Dismiss focused", [&] { going->content()->setFocus(Qt::TabFocusReason); },
                  {{"focus on Dismiss", event(QStringLiteral("focus:"), kButton, QStringLiteral("Dismiss"))}});
    r.expectHeard("the notice goes", [&] { going->leave(); },
                  // Read after it went, the button is heard by no name.
                  {{"the notice going from view", [](const Heard& h) {
                        return h.type == QStringLiteral("object:state-changed:showing") && h.detail1 == 0;
                    }}});
    ASSERT_NO_FATAL_FAILURE(heardUpToNow(r.log, r.window));
    EXPECT_FALSE(r.log.hears(event(QStringLiteral("focus:"), kButton, QStringLiteral("Cancel render")), 0))
        << "heard since the notice went:\n"
        << r.log.sinceMark().toStdString();
    EXPECT_NE(QApplication::focusWidget(), staying->content());
}

namespace {

// The signed-in window with every screen, over an application model of its
// own, on the real X platform.
class BusShell : public AppStateFixture {
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        signIn("bus-user");
        account.emplace(opener);
        shell::ScreenFactories factories = shell::ScreenFactories::standIns();
        installScreens(factories);
        window = std::make_unique<shell::AppShellView>(
            shell::ShellContext{app.get(), account->auth.get(), account->updater.get()}, std::move(factories));
        window->resize(1280, 800);
        ui::showActive(window.get());
        ASSERT_NO_FATAL_FAILURE(listenerHears(log, *window));
    }

    void TearDown() override
    {
        window.reset();
        ui::settle();
        account.reset();
        AppStateFixture::TearDown();
    }

    std::optional<SignedInAccount> account;
    std::unique_ptr<shell::AppShellView> window;
    BusLog log;
};

} // namespace

// A field of the screen that closes with the keys in it hands them to no
// notice made again after the screen: a screen reader hears no focus on the
// render's Cancel, which the next Space would press.
TEST_F(BusShell, AFieldClosingOnEscapeIsHeardHandingTheFocusToNoNotice)
{
    // The account's first profile: nothing of the screen follows its name
    // field in the tab chain.
    for (const CreatorProfile& p : app->styles().local().profiles()) app->styles().local().remove(p.id);
    app->styles().reloadLocalProfiles();
    app->setRenderState(app::RenderState::working(0.3));
    app->setSelectedSection(app::AppSection::yourStyle);
    ui::settle();
    // A notice arriving makes every notice anew, the render's after the screen.
    app->setReviewSaveError(QStringLiteral("Kavri couldn\u2019t save one of its files."));
    ui::settle();
    auto* screen = qobject_cast<styles::YourStyleView*>(window->section());
    ASSERT_TRUE(screen);
    ui::click(screen->newProfileButton());
    ASSERT_TRUE(screen->nameEdit()->hasFocus());
    log.mark();
    ui::pressKey(Qt::Key_Escape);
    // The bridge hands each key to the bus's listeners before the window
    // gets it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->nameFieldRow()->isVisible(); }, 20000));
    ASSERT_NO_FATAL_FAILURE(heardUpToNow(log, *window));
    EXPECT_FALSE(log.hears(event(QStringLiteral("focus:"), kButton, QStringLiteral("Cancel")), 0))
        << "heard since Escape:\n"
        << log.sinceMark().toStdString();
}
