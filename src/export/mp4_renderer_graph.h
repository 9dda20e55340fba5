#pragma once

// How the MP4 renderer drives ffmpeg: which stretches of which files are
// decoded, the filter graph that keeps their kept frames and places them on
// the canvas, and the command lines. Pure functions, apart from the renderer
// itself only the tests use them.

#include "export/composition.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavri::render_detail {

// Fixed-point decimal text with `digits` places, whatever the locale:
// "12.040000", "-0.500000".
QString decimal(double value, int digits = 6);

// A removed stretch longer than this is not decoded: the next piece gets an
// input of its own that seeks past it. Seeking costs decoding from the key
// frame before the piece, at most one key-frame interval, which cameras keep
// at a second or two; decoding across costs the whole stretch.
inline const RationalTime kLongestDecodedGap(4, 1);

// One stretch of the output picture: a run of consecutive pieces of one
// file, each later in the file than the one before and at most
// kLongestDecodedGap after it, so the file is decoded once, straight
// through; or, without a source, black.
struct PictureRun {
    std::optional<qsizetype> source;  // none: black
    QList<Composition::Piece> pieces; // empty for black
    RationalTime start;               // on the composition
    RationalTime end;
    QSize pictureSize; // as shown
    Composition::Transform transform;

    bool operator==(const PictureRun&) const = default;
    RationalTime duration() const { return end - start; }
};

// The runs that cover the whole composition in order, black wherever the
// picture track is empty. Each clip run takes the composition's placement
// at its start (identity without one).
QList<PictureRun> pictureRuns(const Composition& composition);

// Consecutive runs split so that no group decodes more than `maxInputs`
// files at once (black runs read no file). Every group holds at least one run.
QList<QList<PictureRun>> groupRuns(const QList<PictureRun>& runs, int maxInputs);

// How many files one ffmpeg process may decode at once for pictures of this
// size: each open decoder holds its own frames, so larger pictures get fewer.
int maxInputsPerProcess(QSize largestPicture);

// The decoder threads given to each input.
inline constexpr int kDecoderThreads = 2;

// Where a run starts reading its file, and for how long: half a frame before
// its first kept frame, to a frame past its last, so no kept frame is lost
// to rounding while the selection below does the exact cut.
struct ReadSpan {
    double seekS = 0;
    double lengthS = 0;
};
ReadSpan readSpan(const PictureRun& run, const Composition& composition);

// "-threads … -ss … -t … -protocol_whitelist file,pipe -i file:…"
QStringList inputArguments(const PictureRun& run, const Composition& composition);

// The filter graph of a group of runs, in ffmpeg's filter script syntax. Its
// clip runs read inputs firstInput, firstInput + 1, … in order; the graph
// ends in the label [v]: frames of `canvas` at the composition's frame rate,
// starting at 0.
QString filterGraph(const QList<PictureRun>& runs, const Composition& composition, QSize canvas, int firstInput = 0);

// "30000/1001" for a frame of 1001/30000 s.
QString frameRateText(FCPXMLFrameRate frameDuration);

// The number of output frames from composition time `from` up to `to`: the
// frames whose start lies in [from, to).
qint64 framesBetween(RationalTime from, RationalTime to, FCPXMLFrameRate frameDuration);

// The encoder settings shared by every render: H.264 and AAC, index at the front.
QStringList encoderArguments(const Composition& composition, const QString& outputPath);

} // namespace kavri::render_detail
