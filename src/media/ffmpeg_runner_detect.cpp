// Whole-file measurements: motion envelope, silences and scene cuts.

#include "media/ffmpeg_runner.h"
#include "media/ffmpeg_runner_internal.h"

#include "model/decimal_text.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kavri {

using namespace ffmpeg_detail;

namespace {

// Shrinks each frame to a small gray picture, subtracts its neighbour and prints the mean
// brightness of the difference to standard output, where parseMotion() picks it up.
const QString kMotionFilter = QStringLiteral(
    "scale=160:-2,format=gray,tblend=all_mode=difference,signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-");
// The threshold here is not the caller's: the score is printed for frames below it too, and
// parseSceneCuts() applies the caller's own threshold to it.
const QString kSceneFilter = QStringLiteral("scdet=threshold=100,metadata=print:file=-");

// The text after the first occurrence of `key`, or nothing.
std::optional<QStringView> after(QStringView line, QStringView key)
{
    const qsizetype at = line.indexOf(key);
    if (at < 0) return std::nullopt;
    return line.sliced(at + key.size());
}

// The command line shared by the three passes: one input, one filter, and a null output that
// discards the result. `dropStream` is -an or -vn, so the kind of stream the filter does not need
// is left out. The input restriction has to stand before -i to apply to that input.
QStringList passArguments(const QString& level, const QString& path, const QString& dropStream,
                          const QString& filterOption, const QString& filter)
{
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-v"), level};
    args += localInputOnly();
    args += {QStringLiteral("-i"), FFmpegRunner::toolPath(path), dropStream,         filterOption, filter,
             QStringLiteral("-f"), QStringLiteral("null"),       QStringLiteral("-")};
    return args;
}

} // namespace

// ---- motion envelope ---------------------------------------------------------

std::vector<float> FFmpegRunner::parseMotion(QStringView output)
{
    // The seed keeps the list in step with the frames: readings 1.5 and 4 from three frames give
    // {0, 1.5, 4}.
    std::vector<float> values{0.0f}; // the first frame has nothing to differ from
    for (QStringView line : lines(output)) {
        const auto rest = after(line, u"lavfi.signalstats.YAVG=");
        if (!rest) continue;
        if (auto v = readNumber(trimmed(*rest))) values.push_back(float(*v));
    }
    // Only the seed is there, so nothing was measured; an empty list says so, where a lone 0 would
    // look like a still picture.
    if (values.size() < 2) return {};
    return values;
}

QCoro::Task<std::vector<float>> FFmpegRunner::motionEnvelope(QString path, CancellationToken cancel)
{
    const QString tool = requireTool(QStringLiteral("ffmpeg"));
    auto task = runTool(
        tool, passArguments(QStringLiteral("error"), path, QStringLiteral("-an"), QStringLiteral("-vf"), kMotionFilter),
        cancel);
    const auto out = co_await std::move(task);
    co_return parseMotion(out.text);
}

// ---- silences ------------------------------------------------------------------

QString FFmpegRunner::silenceFilter(double noiseDB, double minDurationS)
{
    // The bound lies just under 2^63, so the conversion to qint64 below cannot overflow. Written
    // as a negation, the test refuses a NaN as well.
    if (!(std::abs(noiseDB) < 9.2e18)) throw std::invalid_argument("silence threshold out of range");
    // The threshold is cut toward zero to whole decibels: -30.7 becomes noise=-30dB.
    return QStringLiteral("silencedetect=noise=%1dB:d=%2")
        .arg(qint64(std::trunc(noiseDB)))
        .arg(shortestDecimal(minDurationS));
}

std::vector<FFmpegRunner::Silence> FFmpegRunner::parseSilences(QStringView log)
{
    // ffmpeg echoes the file's metadata tags (and its name) into the same
    // log, so a tag reading "silence_start: 3" must not count. The
    // detector's own lines start with its "[silencedetect @ 0x…]" prefix; an
    // echoed tag never starts a line (ffmpeg indents continuation lines and
    // prints carriage returns in tags as spaces). The progress line ends in a
    // carriage return, after which a detector line may follow: both line
    // ends split.
    std::vector<Silence> out;
    // A plain flag and value: gcc sees std::optional<double> here as maybe unset.
    bool havePending = false;
    double pending = 0;
    for (QStringView raw : log.tokenize(u'\n', Qt::SkipEmptyParts)) {
        for (QStringView line : raw.tokenize(u'\r', Qt::SkipEmptyParts)) {
            // Anchored at the start of the line; a search anywhere in it would let echoed tags
            // through.
            if (!line.startsWith(u"[silencedetect @ ")) continue;
            const qsizetype close = line.indexOf(u"] ");
            if (close < 0) continue;
            const QStringView message = line.sliced(close + 2);
            if (const auto start = after(message, u"silence_start:")) {
                const auto value = readNumber(trimmed(*start));
                // A new start replaces one still waiting. An unreadable start clears it, so the
                // next end is dropped instead of being paired with an older start.
                havePending = value.has_value();
                pending = value.value_or(0);
                continue;
            }
            if (const auto end = after(message, u"silence_end:")) {
                QStringView first;
                // The duration follows on the same line after a bar: from "5.2 | silence_duration:
                // 2.2" only 5.2 is wanted. With nothing there, `first` stays empty.
                for (QStringView piece : end->tokenize(u'|', Qt::SkipEmptyParts)) {
                    first = piece;
                    break;
                }
                const auto endS = readNumber(trimmed(first));
                // An unreadable end leaves the start waiting for a later one.
                if (!endS) continue;
                // Each start is used once; an end without a start is ignored, and a start that
                // never gets an end is not reported.
                if (havePending) {
                    out.push_back({pending, *endS});
                    havePending = false;
                }
            }
        }
    }
    return out;
}

QCoro::Task<std::vector<FFmpegRunner::Silence>>
FFmpegRunner::detectSilences(QString path, double noiseDB, double minDurationS, CancellationToken cancel)
{
    const QString tool = requireTool(QStringLiteral("ffmpeg"));
    // silencedetect reports through ffmpeg's log at level info; at "error", as in the other
    // passes, there would be nothing to parse.
    auto task = runTool(tool,
                        passArguments(QStringLiteral("info"), path, QStringLiteral("-vn"), QStringLiteral("-af"),
                                      silenceFilter(noiseDB, minDurationS)),
                        cancel);
    const auto out = co_await std::move(task);
    co_return parseSilences(out.text);
}

// ---- scene cuts ----------------------------------------------------------------

FFmpegRunner::CutsWithIntegrity FFmpegRunner::parseSceneCuts(QStringView output, QStringView errors, double threshold,
                                                             double minSeparationS, std::optional<double> durationS,
                                                             std::optional<qint64> expectedFrames)
{
    // Each frame prints a header line with its pts_time, then its score on a later line. The loop
    // carries the time from the one to the other and counts headers as decoded frames.
    qint64 frames = 0;
    double latest = 0;
    bool framePending = false; // a frame header waits for its score
    double pendingTime = 0;
    std::vector<CutCandidate> candidates;
    for (QStringView line : lines(output)) {
        if (const auto rest = after(line, u"pts_time:")) {
            // Other text may follow the time on the header line, so the number ends at the first
            // space.
            qsizetype stop = 0;
            while (stop < rest->size() && !rest->at(stop).isSpace()) ++stop;
            const auto time = readNumber(rest->first(stop));
            // A frame with an unreadable time still counts as decoded, but its score is skipped.
            framePending = time.has_value();
            pendingTime = time.value_or(0);
            ++frames;
            latest = std::max(latest, pendingTime);
        } else if (const auto score = after(line, u"lavfi.scd.score=")) {
            if (!framePending) continue;
            const double s = readNumber(trimmed(*score)).value_or(0);
            if (threshold <= s) candidates.push_back({pendingTime, s});
            // One score per header: a second score line before the next header is ignored.
            framePending = false;
        }
    }

    // The first and the last second never hold a cut.
    const double end = durationS.value_or(latest);
    // With a duration of 10, times from 1.0 to 9.0 stay, both included; under 2 seconds none can.
    // The negated test also drops a time that is not a number.
    std::erase_if(candidates, [&](const CutCandidate& c) { return !(c.t >= 1.0 && c.t <= end - 1.0); });

    CutsWithIntegrity result;
    result.cuts = peakPick(candidates, minSeparationS);
    result.integrity.decodedFrames = frames;
    // 0 means unknown, so frameLoss() gives nothing and the verdict rests on the error lines.
    result.integrity.expectedFrames = expectedFrames.value_or(0);
    result.integrity.decodeErrorLines = errorLineCount(errors);
    return result;
}

QCoro::Task<FFmpegRunner::CutsWithIntegrity> FFmpegRunner::detectCutsWithIntegrity(QString path, double threshold,
                                                                                   double minSeparationS,
                                                                                   std::optional<double> durationS,
                                                                                   std::optional<qint64> expectedFrames,
                                                                                   CancellationToken cancel)
{
    const QString tool = requireTool(QStringLiteral("ffmpeg"));
    // The outputs are kept apart because scores are read from one and error lines are counted in
    // the other.
    auto task = runToolSeparated(
        tool, passArguments(QStringLiteral("error"), path, QStringLiteral("-an"), QStringLiteral("-vf"), kSceneFilter),
        cancel);
    const auto out = co_await std::move(task);
    // Checked before parsing, so a failed run raises an error instead of passing for a file with
    // few cuts or none.
    if (out.status != 0) throw ProcessRunner::Failure::failed(QStringLiteral("ffmpeg scdet"), out.status, out.stderr);
    co_return parseSceneCuts(out.stdout, out.stderr, threshold, minSeparationS, durationS, expectedFrames);
}

// Greedy choice, strongest first: a candidate is kept only if no stronger one already kept lies
// closer than `minSeparationS`. With a separation of 1, scores 40 at 5.0 s, 80 at 5.5 s and 20 at
// 7.0 s keep 5.5 and 7.0, with strengths 1.0 and 0.25.
std::vector<DetectedCut> FFmpegRunner::peakPick(const std::vector<CutCandidate>& candidates, double minSeparationS)
{
    if (candidates.empty()) return {};
    double highest = candidates.front().score;
    for (const auto& c : candidates)
        if (c.score > highest) highest = c.score;
    // Strengths are divided by the highest score below, so it must be above zero.
    if (!(highest > 0)) return {};

    std::vector<CutCandidate> byScore = candidates;
    // Stable, so of two equal scores the one earlier in the input is tried first and wins.
    std::stable_sort(byScore.begin(), byScore.end(), [](const auto& a, const auto& b) { return a.score > b.score; });

    std::vector<CutCandidate> accepted;
    for (const auto& c : byScore) {
        // A distance that is not a number blocks nothing.
        const bool clear = std::none_of(accepted.begin(), accepted.end(),
                                        [&](const CutCandidate& a) { return std::abs(c.t - a.t) < minSeparationS; });
        // Candidates exactly `minSeparationS` apart are both kept.
        if (clear) accepted.push_back(c);
    }
    // Back from score order to time order for the caller.
    std::stable_sort(accepted.begin(), accepted.end(), [](const auto& a, const auto& b) { return a.t < b.t; });

    std::vector<DetectedCut> cuts;
    cuts.reserve(accepted.size());
    for (const auto& c : accepted) cuts.push_back({c.t, c.score, std::min(c.score / highest, 1.0)});
    return cuts;
}

} // namespace kavri
