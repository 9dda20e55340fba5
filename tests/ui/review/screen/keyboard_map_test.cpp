#include "screen_fixture.h"

#include "review/review_state.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace kavri;
using namespace kavri::test;

namespace {

// Holds the screen; records the keys the screen passed on.
class KeyHost : public QWidget {
public:
    QList<int> passedOn;

protected:
    void keyPressEvent(QKeyEvent* event) override { passedOn.append(event->key()); }
};

class ReviewKeys : public ReviewScreenFixture {
protected:
    void SetUp() override
    {
        ReviewScreenFixture::SetUp();
        const Project p = readyProject();
        open(p.id);
        // The fixture's TearDown takes the screen away before its host goes.
        view = std::make_unique<ReviewView>(*app, p, panes());
        auto* column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(view.get());
        host.resize(1280, 760);
        ui::showActive(&host);
        settlePlayer();
        ASSERT_GT(view->player().keptDuration(), 0);
        review = app->review();
        ASSERT_TRUE(view->hasFocus());
    }

    // One key press where the focus is, as a person's; true when the screen
    // kept it, false when it passed it on.
    bool press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool repeat = false)
    {
        const qsizetype before = host.passedOn.size();
        if (repeat) {
            // A held key: presses that say they repeat.
            QTest::simulateEvent(ui::keyWindow(), true, key, modifiers, QString(), true);
            ui::settle();
        } else {
            ui::pressKey(key, modifiers);
        }
        // The modifier keys go down first, as a person's do: not the key asked about.
        return !host.passedOn.mid(before).contains(key);
    }

    // The retake "two three", open and in focus.
    C4Suggestions::Suggestion focusSuggestion()
    {
        const auto retake = suggestionOver("r1", C4Suggestions::Kind::retake, "A", 1, 3);
        review->suggestions().loadSuggestions({retake}, SuggestionStore{});
        review->suggestions().refreshSuggestions();
        EXPECT_EQ(review->suggestions().openSuggestions().size(), 1u);
        review->suggestions().focus(retake);
        return retake;
    }

    void startAdjusting() { ASSERT_TRUE(review->cutAdjustment().beginAdjustCut(cutWord("three", "two", "four"))); }

    struct Transport {
        bool playing;
        double speed;
        bool reversing;
        qsizetype seeks;
        bool operator==(const Transport&) const = default;
    };
    Transport transport() const
    {
        const PlayerController& p = view->player();
        return {p.isPlaying(), p.speed(), p.isReversing(), fake->seeks.size()};
    }

    ReviewState* review = nullptr;
    KeyHost host;
};

} // namespace

TEST_F(ReviewKeys, TheShuttleKeysFollowTheLadder)
{
    struct Step {
        Qt::Key key;
        bool repeat;
        bool playing;
        double speed;
        bool reversing;
    };
    const Step steps[] = {
        {Qt::Key_L, false, true, 1, false},                                       // paused: forward at 1×
        {Qt::Key_L, true, true, 2, false},                                        // held: one rung per repeat
        {Qt::Key_L, true, true, 4, false},   {Qt::Key_K, false, false, 1, false}, // paused at 1×
        {Qt::Key_J, false, true, 1, true},   {Qt::Key_J, true, true, 2, true},
        {Qt::Key_L, false, true, 1, false}, // the other way starts again at 1×
        {Qt::Key_K, false, false, 1, false},
    };
    // The player plays every speed and direction itself. Where it can't, the
    // controller steps the picture on a clock, and a step that reaches the
    // start (where J begins here) stops the playing before a slow test looks.
    fake->can = {true, true, true};
    for (const Step& step : steps) {
        SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
        EXPECT_TRUE(press(step.key, Qt::NoModifier, step.repeat));
        EXPECT_EQ(view->player().isPlaying(), step.playing);
        EXPECT_EQ(view->player().speed(), step.speed);
        EXPECT_EQ(view->player().isReversing(), step.reversing);
    }
}

TEST_F(ReviewKeys, ArrowsStepByWordsAndWithControlByFrames)
{
    const double frame = view->player().frameDurationS();
    ASSERT_TRUE(press(Qt::Key_Right));
    // From the start to the first word start ("one" near 0.5 s on the timeline).
    const double firstWord = view->player().keptTime();
    EXPECT_GT(firstWord, 0);
    ASSERT_TRUE(press(Qt::Key_Right, Qt::ControlModifier));
    EXPECT_NEAR(view->player().keptTime(), firstWord + frame, 1e-6);
    ASSERT_TRUE(press(Qt::Key_Left, Qt::ControlModifier));
    EXPECT_NEAR(view->player().keptTime(), firstWord, 1e-6);
    ASSERT_TRUE(press(Qt::Key_Right));
    EXPECT_GT(view->player().keptTime(), firstWord + 0.3); // "two"
    ASSERT_TRUE(press(Qt::Key_Left));
    EXPECT_NEAR(view->player().keptTime(), firstWord, 1e-3);
}

TEST_F(ReviewKeys, OtherModifiersAreLeftToOthers)
{
    const struct {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {"Shift+L", Qt::Key_L, Qt::ShiftModifier},
        {"Alt+K", Qt::Key_K, Qt::AltModifier},
        {"Ctrl+J", Qt::Key_J, Qt::ControlModifier},
        {"Meta+L", Qt::Key_L, Qt::MetaModifier},
        {"Alt+Right", Qt::Key_Right, Qt::AltModifier},
        {"Shift+Ctrl+Right", Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier},
        {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier},
    };
    const Transport before = transport();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(press(c.key, c.modifiers));
        EXPECT_EQ(transport(), before);
    }
    // The keypad flag is no modifier.
    EXPECT_TRUE(press(Qt::Key_Right, Qt::KeypadModifier));
}

TEST_F(ReviewKeys, ReturnAndDeleteDecideTheFocusedOpenSuggestion)
{
    EXPECT_FALSE(press(Qt::Key_Return)) << "no suggestion in focus";
    EXPECT_FALSE(press(Qt::Key_Delete));

    const C4Suggestions::Suggestion retake = focusSuggestion();
    EXPECT_TRUE(press(Qt::Key_Return));
    EXPECT_TRUE(review->suggestions().openSuggestions().empty());
    EXPECT_EQ(review->document().undoTitle(), s("Undo Accept Suggestion"));
    // Decided: no longer open, so the keys pass.
    EXPECT_FALSE(press(Qt::Key_Return));
    EXPECT_FALSE(press(Qt::Key_Delete));

    ASSERT_TRUE(review->undo());
    review->suggestions().focus(retake);
    ASSERT_EQ(review->suggestions().openSuggestions().size(), 1u);
    EXPECT_TRUE(press(Qt::Key_Backspace));
    EXPECT_EQ(review->document().undoTitle(), s("Undo Reject Suggestion"));
}

TEST_F(ReviewKeys, EditingTextLeavesEveryKeyToTheField)
{
    focusSuggestion();
    const Transport before = transport();
    const struct {
        const char* what;
        std::function<void(bool)> set;
    } fields[] = {
        {"find", [this](bool on) { review->find().setIsEditingSearch(on); }},
        {"go-to", [this](bool on) { review->find().setIsEditingGoTo(on); }},
        {"boundary", [this](bool on) { review->cutAdjustment().setIsEditingBoundary(on); }},
    };
    for (const auto& field : fields) {
        SCOPED_TRACE(field.what);
        field.set(true);
        for (Qt::Key key :
             {Qt::Key_J, Qt::Key_K, Qt::Key_L, Qt::Key_Left, Qt::Key_Right, Qt::Key_Return, Qt::Key_Delete})
            EXPECT_FALSE(press(key)) << QKeySequence(key).toString().toStdString();
        EXPECT_FALSE(press(Qt::Key_Right, Qt::ControlModifier));
        field.set(false);
    }
    EXPECT_EQ(transport(), before);
    EXPECT_EQ(review->suggestions().openSuggestions().size(), 1u);
}

TEST_F(ReviewKeys, AdjustingACutTakesTheTransportKeysButNotTheSuggestionKeys)
{
    startAdjusting();
    const Transport before = transport();
    for (Qt::Key key : {Qt::Key_J, Qt::Key_K, Qt::Key_L, Qt::Key_Left, Qt::Key_Right})
        EXPECT_FALSE(press(key)) << QKeySequence(key).toString().toStdString();
    EXPECT_FALSE(press(Qt::Key_Left, Qt::ControlModifier));
    EXPECT_EQ(transport(), before);

    focusSuggestion();
    EXPECT_TRUE(press(Qt::Key_Delete));
    EXPECT_TRUE(review->suggestions().openSuggestions().empty());
}

TEST_F(ReviewKeys, KeysWorkAfterALoadWithoutAClickAndATypedFieldKeepsThem)
{
    // A field of a pane takes the focus: its letters are typed, not played.
    auto* field = new QLineEdit(view.get());
    field->show();
    ui::click(field);
    ASSERT_TRUE(field->hasFocus());
    ui::pressKey(Qt::Key_L);
    EXPECT_EQ(field->text(), s("l"));
    EXPECT_FALSE(view->player().isPlaying());

    // The end of a load gives the keys back to the screen.
    open(app->reviewedProjectID().value());
    EXPECT_TRUE(view->hasFocus());
    ui::pressKey(Qt::Key_L);
    EXPECT_TRUE(view->player().isPlaying());
}
