/*
 * Checks the push button from its colour table up to real input. KavriButton::look() maps kind,
 * hover and press to colours, and the state tests compare a live button's currentLook() with that
 * table, so a wrong colour and a wrong state fail in different tests. Other tests sample rendered
 * pixels, send clicks and keys, and delete a button from its own click handler. Apart from the
 * fade test, the colour checks expect each change to show at once, which needs animations off.
 */
#include "kit_test_support.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/motion.h"
#include "ui/kit/theme.h"

#include "support/ui/animations.h"
#include "support/ui/real_input.h"
#include "support/ui/screenshot.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace kavri {
namespace {

using Kind = KavriButton::Kind;
using Size = KavriButton::Size;
using test::hover;

// Shorthand that keeps the table of expected colours below readable.
QColor at(QColor c, double opacity) { return Theme::withOpacity(c, opacity); }
// Fully transparent, standing for no fill or no border. Its channels are black, which matters when
// it is mixed with another colour in the fade test.
const QColor clear(0, 0, 0, 0);

TEST(KavriButtonLook, ColoursByKindHoverAndPress)
{
    using namespace Theme;
    const QColor white = Qt::white;
    struct Case {
        Kind kind;
        bool hovered, pressed;
        KavriButton::Look look;
    };
    // Rows are kind, hovered, pressed, then foreground, background and border. Destructive is also
    // pressed without hover, so the pressed colours must not depend on the pointer being over the
    // button.
    const Case cases[] = {
        {Kind::primary, false, false, {white, accent, clear}},
        {Kind::primary, true, false, {white, at(accent, 0.92), clear}},
        // Pressing wins over hovering.
        {Kind::primary, true, true, {white, at(accent, 0.75), clear}},
        {Kind::secondary, false, false, {at(textPrimary, 0.85), at(card, 0.9), stroke}},
        {Kind::secondary, true, false, {textPrimary, toQColor(cardRaised), strokeStrong}},
        // Pressed is the card at full opacity: more opaque than at rest.
        {Kind::secondary, true, true, {textPrimary, card, strokeStrong}},
        {Kind::destructive, false, false, {white, failed, clear}},
        {Kind::destructive, true, false, {white, at(failed, 0.92), clear}},
        {Kind::destructive, false, true, {white, at(failed, 0.75), clear}},
        {Kind::quiet, false, false, {textSecondary, clear, clear}},
        {Kind::quiet, true, false, {accent, QColor::fromRgbF(1, 1, 1, 0.06f), clear}},
        {Kind::quiet, true, true, {accent, QColor::fromRgbF(1, 1, 1, 0.1f), clear}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " hovered " << c.hovered << " pressed " << c.pressed);
        const auto look = KavriButton::look(c.kind, c.hovered, c.pressed);
        // The three colours are compared one by one as 8-bit RGBA, so a failure names the part
        // that differs and the way a QColor was built does not matter.
        EXPECT_EQ(look.foreground.rgba(), c.look.foreground.rgba());
        EXPECT_EQ(look.background.rgba(), c.look.background.rgba());
        EXPECT_EQ(look.border.rgba(), c.look.border.rgba());
    }
}

TEST(KavriButtonLook, MetricsBySize)
{
    // The expected size is measured with the same fonts instead of being fixed, so it holds
    // whatever font is installed. Text 40 wide and 15 high gives 72 by 31 for regular and 60 by 23
    // for small.
    const QFontMetrics regular(Theme::Typography::bodyMedium());
    const QFontMetrics small(Theme::Typography::label());
    KavriButton a(QStringLiteral("Export"), Kind::primary, Size::regular);
    KavriButton b(QStringLiteral("Export"), Kind::primary, Size::small);
    EXPECT_EQ(a.sizeHint(), QSize(regular.horizontalAdvance(QStringLiteral("Export")) + 32, regular.height() + 16));
    EXPECT_EQ(b.sizeHint(), QSize(small.horizontalAdvance(QStringLiteral("Export")) + 20, small.height() + 8));
}

// The live button: hover, press and enabled state as a person drives them.
TEST(KavriButtonStates, HoverPressAndDisable)
{
    KavriButton button(QStringLiteral("Go"), Kind::primary);
    button.setAttribute(Qt::WA_DontShowOnScreen);
    button.show();
    EXPECT_EQ(button.currentLook(), KavriButton::look(Kind::primary, false, false));

    // The press below comes while the button is hovered, so this also sets up the check that
    // pressing wins and that release falls back to hover.
    hover(button, true);
    EXPECT_TRUE(button.isHovering());
    EXPECT_EQ(button.currentLook(), KavriButton::look(Kind::primary, true, false));

    QTest::mousePress(&button, Qt::LeftButton);
    EXPECT_EQ(button.currentLook().background.rgba(), at(Theme::accent, 0.75).rgba());
    // Released while still over it: back to the hover colour.
    QTest::mouseRelease(&button, Qt::LeftButton);
    EXPECT_EQ(button.currentLook().background.rgba(), at(Theme::accent, 0.92).rgba());

    // A disabled button shows no hover colours, even with the pointer on it.
    button.setEnabled(false);
    EXPECT_EQ(button.currentLook(), KavriButton::look(Kind::primary, false, false));
    hover(button, false);
    hover(button, true);
    EXPECT_EQ(button.currentLook(), KavriButton::look(Kind::primary, false, false));
    button.setEnabled(true);
    // No new hover event comes between enabling and this check: the button has to keep track of
    // the pointer while disabled, or it would stay at its resting colours until the pointer left
    // and came back.
    EXPECT_EQ(button.currentLook(), KavriButton::look(Kind::primary, true, false));
    hover(button, false);
    EXPECT_EQ(button.currentLook(), KavriButton::look(Kind::primary, false, false));
}

TEST(KavriButtonStates, WithAnimationsOnHoverFadesInsteadOfJumping)
{
    // Held in an optional so that the override can end in the middle of the test, before the
    // colour mixing is checked.
    std::optional<test::ui::AnimationsOn> motion(std::in_place);
    KavriButton button(QStringLiteral("Go"), Kind::quiet);
    // No events are processed between this and the next check, so the fade has no chance to
    // advance.
    hover(button, true);
    // The fade has only just begun: still the resting colours.
    EXPECT_EQ(button.currentLook(), KavriButton::look(Kind::quiet, false, false));
    motion.reset();
    // Half-way from clear to a colour is that colour, half as opaque (not a
    // darker shade of it).
    const QColor halfway = Motion::mix(clear, Theme::accent, 0.5);
    // Mixing channel by channel would pull the colour towards the black of the transparent end: a
    // red of 200 would become 100. Red and green must stay as they are, with only the opacity
    // halved.
    EXPECT_EQ(halfway.red(), Theme::accent.red());
    EXPECT_EQ(halfway.green(), Theme::accent.green());
    EXPECT_NEAR(halfway.alphaF(), 0.5, 0.01);
}

TEST(KavriButtonStates, DisabledButtonIsDrawnAtReducedOpacity)
{
    // A pixel of the padding: the fill alone, blended over the window colour.
    const auto paddingPixel = [](bool enabled) {
        // A new button for each state, so nothing carries over. It is never shown, so it needs its
        // size set by hand before grab() renders it.
        KavriButton button(QStringLiteral("Go"), Kind::primary);
        button.setEnabled(enabled);
        button.resize(button.sizeHint());
        // Four pixels in, at half the height: left of the label and away from the corners, so only
        // the fill is sampled.
        return button.grab().toImage().pixelColor(4, button.height() / 2);
    };
    // Ordinary blending over an opaque background: 220 over 20 at 0.45 gives 20 + 200 * 0.45 =
    // 110.
    const auto blend = [](QColor over, double opacity) {
        const QColor under = Theme::window;
        return QColor(qRound(under.red() + (over.red() - under.red()) * opacity),
                      qRound(under.green() + (over.green() - under.green()) * opacity),
                      qRound(under.blue() + (over.blue() - under.blue()) * opacity));
    };
    for (const auto& [enabled, expected] :
         {std::pair{true, blend(Theme::accent, 1)}, {false, blend(Theme::accent, 0.45)}}) {
        const QColor got = paddingPixel(enabled);
        SCOPED_TRACE(enabled);
        // Two levels of slack per channel absorb rounding in the painter, far less than the gap
        // between full and reduced opacity.
        EXPECT_NEAR(got.red(), expected.red(), 2);
        EXPECT_NEAR(got.green(), expected.green(), 2);
        EXPECT_NEAR(got.blue(), expected.blue(), 2);
    }
}

TEST(KavriButtonActivation, MouseClicksAnywhereOnTheShape)
{
    struct Case {
        Kind kind;
        // A function of the widget, not a fixed point, because the button's size depends on its
        // label and font and is known only after the resize in the loop.
        QPoint (*where)(const QWidget&);
        bool enabled;
        int clicks;
    };
    const Case cases[] = {
        // A quiet button has no fill at rest, yet its padding is clickable.
        {Kind::quiet, [](const QWidget& w) { return QPoint(2, w.height() / 2); }, true, 1},
        {Kind::quiet, [](const QWidget& w) { return QPoint(w.width() - 2, 2); }, true, 1},
        {Kind::primary, [](const QWidget& w) { return w.rect().center(); }, true, 1},
        {Kind::primary, [](const QWidget& w) { return w.rect().center(); }, false, 0},
    };
    for (const auto& c : cases) {
        KavriButton button(QStringLiteral("Remove"), c.kind, Size::small);
        // Without a layout or a show() the button would not have its natural size, and the points
        // worked out from width and height would miss the shape being tested.
        button.resize(button.sizeHint());
        button.setEnabled(c.enabled);
        QSignalSpy clicked(&button, &QAbstractButton::clicked);
        QTest::mouseClick(&button, Qt::LeftButton, {}, c.where(button));
        EXPECT_EQ(clicked.count(), c.clicks) << int(c.kind) << " enabled " << c.enabled;
    }
}

TEST(KavriButtonActivation, TabReachesTheButtonAndSpaceActivatesIt)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* field = new QLineEdit;
    auto* button = new KavriButton(QStringLiteral("Save"));
    layout->addWidget(field);
    layout->addWidget(button);
    test::ui::showActive(&window);
    // Puts the focus in the field first, so that the next click can show whether the button takes
    // it away.
    test::ui::click(field);
    ASSERT_TRUE(field->hasFocus());
    QSignalSpy clicked(button, &QAbstractButton::clicked);

    // A click does not take the keyboard away from the field being edited.
    test::ui::click(button);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(field->hasFocus());

    // The click has just activated the button, yet there must be no ring: it marks keyboard focus,
    // which arrives with Tab below.
    EXPECT_FALSE(button->showsFocusRing());
    test::ui::pressKey(Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_TRUE(button->showsFocusRing());
    test::ui::pressKey(Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 2);

    button->setEnabled(false);
    // Qt takes the focus off a widget that is disabled, so the Space that follows must not reach
    // the button and the count stays at 2.
    EXPECT_FALSE(button->hasFocus());
    test::ui::pressKey(Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 2);
}

// Reached with Tab, every kind shows a ring along its edge, the ones filled
// with the accent or the failed colour as well.
TEST(KavriButtonActivation, EveryKindShowsItsFocusWhenTabReachesIt)
{
    for (const Kind kind : {Kind::primary, Kind::secondary, Kind::destructive, Kind::quiet}) {
        for (const Size size : {Size::regular, Size::small}) {
            SCOPED_TRACE(testing::Message() << "kind " << int(kind) << ", size " << int(size));
            // The same limit holds for all eight pairs of kind and size, so a kind whose fill is
            // close to the ring's colour gets no allowance.
            EXPECT_GE(test::edgeDifferenceAfterTab(new KavriButton(QStringLiteral("Noted"), kind, size)), 0.6);
        }
    }
}

// A button its own click removes (deleteLater() from the handler, or a
// rebuild the click sets off) goes quietly once deferred deletes arrive.
TEST(KavriButtonActivation, AButtonRemovedByItsOwnClickGoesQuietly)
{
    // Mouse and keyboard reach the click by different event handlers, and each one is still
    // running when the handler below removes the button.
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Space" : "click");
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* button = new KavriButton(QStringLiteral("Resume"));
        layout->addWidget(button);
        int clicks = 0;
        // The button is also the context object, so the connection ends with it and the captured
        // pointer is not used after the deletion.
        QObject::connect(button, &QAbstractButton::clicked, button, [&clicks, button] {
            ++clicks;
            button->hide();
            // Deleting at once would destroy the button while its own event handler is still on
            // the stack; deleteLater() waits for the event loop.
            button->deleteLater();
        });
        // QPointer becomes null when the object is destroyed, so it can be tested afterwards where
        // the raw pointer could not.
        QPointer<KavriButton> alive(button);
        test::ui::showActive(&window);
        if (byKey) {
            button->setFocus(Qt::TabFocusReason);
            test::ui::pressKey(Qt::Key_Space);
        } else {
            test::ui::click(button);
        }
        EXPECT_EQ(clicks, 1);
        // Not just hidden: the deferred delete must have run by now, otherwise the test would end
        // without having exercised it.
        EXPECT_FALSE(alive);
    }
}

TEST(KavriButtonLayout, FullWidthStretchesWithTheContainer)
{
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    auto* full = new KavriButton(QStringLiteral("Sign in"));
    full->setFullWidth(true);
    layout->addWidget(full);
    // Much wider than the label needs, so a button that kept its natural width would fail.
    host.resize(400, 60);
    host.setAttribute(Qt::WA_DontShowOnScreen);
    host.show();
    // Margins come from the style, so they are read rather than assumed: with 9 on each side the
    // button would be 382 wide.
    EXPECT_EQ(full->width(), 400 - layout->contentsMargins().left() - layout->contentsMargins().right());
}

} // namespace
} // namespace kavri
