/*
 * Checks the box drawn around an input field and the labelled row built on it. The border is
 * tested as a plain function of two flags, while focus and glow are tested in a live window, where
 * they follow whichever widget has the keyboard. Padding and spacing are read from the geometry
 * after layout, on widgets that are shown without being put on screen.
 */
#include "ui/kit/field_box.h"
#include "ui/kit/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace kavri {
namespace {

TEST(KavriFieldBoxBorder, ByFocusAndValidity)
{
    const std::tuple<bool, bool, QColor, qreal> cases[] = {
        {false, false, Theme::stroke, 1},
        {true, false, Theme::focusRing, 1.5},
        {false, true, Theme::withOpacity(Theme::failed, 0.7), 1.5},
        // Invalid wins over focused for the border.
        {true, true, Theme::withOpacity(Theme::failed, 0.7), 1.5},
    };
    for (const auto& [focused, invalid, colour, width] : cases) {
        const auto border = KavriFieldBox::border(focused, invalid);
        // Compared as 8-bit RGBA, because QColor's own == also compares the colour spec and the
        // wider stored components.
        EXPECT_EQ(border.colour.rgba(), colour.rgba()) << focused << invalid;
        EXPECT_EQ(border.width, width) << focused << invalid;
    }
}

TEST(KavriFieldBoxFocus, FollowsTheFieldAndGlowsOnFocusAlone)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* other = new QLineEdit;
    auto* field = new QLineEdit;
    auto* box = new KavriFieldBox(field);
    layout->addWidget(other);
    layout->addWidget(box);
    window.show();
    // A widget has keyboard focus only while its window is active, so the focus checks below mean
    // nothing until this wait succeeds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus();
    EXPECT_FALSE(box->isFocused());
    EXPECT_FALSE(box->showsGlow());

    field->setFocus();
    EXPECT_TRUE(box->isFocused());
    EXPECT_TRUE(box->showsGlow());
    // Invalid and focused: the red border keeps the accent glow.
    box->setInvalid(true);
    EXPECT_TRUE(box->showsGlow());
    other->setFocus();
    EXPECT_FALSE(box->isFocused());
    EXPECT_FALSE(box->showsGlow());
    EXPECT_TRUE(box->isInvalid());
}

TEST(KavriFieldBoxLayout, PadsTheFieldAndDropsItsFrame)
{
    auto* field = new QLineEdit;
    KavriFieldBox box(field);
    box.setAttribute(Qt::WA_DontShowOnScreen);
    box.show();
    EXPECT_FALSE(field->hasFrame());
    EXPECT_EQ(field->geometry().topLeft(), QPoint(10, 9));
    // The field starts 9 pixels down and the box adds 18 in all, which leaves 9 below it: a field
    // 20 high makes a box 38 high.
    EXPECT_EQ(box.height(), field->height() + 18);

    auto* editor = new QPlainTextEdit;
    KavriFieldBox editorBox(editor);
    EXPECT_EQ(editor->frameShape(), QFrame::NoFrame);
}

TEST(LabelledFieldLayout, LabelAndOptionalHintSixPixelsAboveTheField)
{
    for (const bool withHint : {false, true}) {
        SCOPED_TRACE(withHint);
        LabelledField row(QStringLiteral("Name"), new QLineEdit,
                          withHint ? std::optional(QStringLiteral("optional")) : std::nullopt);
        row.setAttribute(Qt::WA_DontShowOnScreen);
        row.show();
        EXPECT_EQ(row.hintView() != nullptr, withHint);
        EXPECT_EQ(row.labelView()->font().pixelSize(), Theme::Typography::label().pixelSize());
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1: with the
        // label's bottom at 14 and the box's top at 21, the gap is 21 - 14 - 1 = 6.
        EXPECT_EQ(row.box()->geometry().top() - row.labelView()->geometry().bottom() - 1, 6);
        if (withHint) {
            // The hint follows the label directly.
            EXPECT_EQ(row.hintView()->geometry().left() - row.labelView()->geometry().right() - 1, 6);
            EXPECT_EQ(row.hintView()->font().pixelSize(), Theme::Typography::micro().pixelSize());
        }
        EXPECT_EQ(row.box()->field()->font().pixelSize(), Theme::Typography::body().pixelSize());
    }
}

} // namespace
} // namespace kavri
