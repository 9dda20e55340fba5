#pragma once

#include <QImage>
#include <QString>
#include <gtest/gtest.h>

class QWidget;

namespace kavri::test {

// Compares a picture with the committed reference PNG at `reference`, a path
// under tests/ ("ui/kit/references/buttons.png") or absolute. Channels may differ by a
// little and a few pixels by more (font rasterisers drift); anything beyond
// fails, writing the actual picture and a diff (differing pixels in red) into
// "screenshots/" of the test's working folder. With KAVRI_UPDATE_REFERENCES=1
// the reference is rewritten instead.
::testing::AssertionResult matchesReference(const QImage& actual, const QString& reference);

// Grabs `widget` (shown off screen first when it is hidden; a window with
// wrapped text grown to the height its width needs) once the events queued
// for it have all run, so its layout is done, and compares the grab. What
// arrives later from elsewhere (a player's picture, the timeline's
// waveforms) the test waits for itself.
::testing::AssertionResult matchesReference(QWidget& widget, const QString& reference);

// How two pictures differ: how many pixels differ beyond the channel
// tolerance, and the diff picture.
struct ImageDifference {
    qsizetype differingPixels = 0;
    QImage diff;
};
ImageDifference compareImages(const QImage& expected, const QImage& actual, int channelTolerance);

// Of two grabs of one control, the share of the pixels within `band` of
// its edge that differ beyond `channelTolerance`: how much of a ring along
// the edge shows in one and not the other. Pictures of different sizes
// differ everywhere (1).
double edgeDifference(const QImage& a, const QImage& b, int band = 2, int channelTolerance = 40);

// Shows `control` after a text field in a window of its own, clicks the
// field, presses Tab and gives edgeDifference() of the control's grabs from
// before and after. Fails the test (and gives 0) when Tab does not reach it.
double edgeDifferenceAfterTab(QWidget* control);

inline constexpr int kChannelTolerance = 24;
// Share of the pixels allowed beyond the channel tolerance.
inline constexpr double kPixelTolerance = 0.001;

} // namespace kavri::test
