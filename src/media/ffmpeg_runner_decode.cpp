// The decode check: does the picture of a file decode as far as it claims?

#include "media/ffmpeg_runner.h"
#include "media/ffmpeg_runner_internal.h"

#include <cmath>

namespace kavri {

using namespace ffmpeg_detail;

// The share of expected frames that did not decode, or nothing when the expected count is unknown
// (below 1), which also keeps the division off zero. It goes negative when more frames decode than
// expected: 102 of 100 gives -0.02, which verdict() does not count as loss.
std::optional<double> FFmpegRunner::DecodeIntegrity::frameLoss() const
{
    if (expectedFrames < 1) return std::nullopt;
    return double(expectedFrames - decodedFrames) / double(expectedFrames);
}

FFmpegRunner::DecodeIntegrity::Verdict FFmpegRunner::DecodeIntegrity::verdict() const
{
    const auto loss = frameLoss();
    // Both limits are strict: 950 of 1000 frames is a loss of exactly 0.05 and stays a warning,
    // 949 is damaged.
    if (loss && *loss > 0.05) return Verdict::damaged;
    if (loss && *loss > 0.01) return Verdict::warning;
    // Error lines alone give a warning at most, and they are the only evidence left when the loss
    // is unknown.
    if (decodeErrorLines > 50) return Verdict::warning;
    return Verdict::clean;
}

QString FFmpegRunner::DecodeIntegrity::message() const
{
    const auto loss = frameLoss();
    switch (verdict()) {
    case Verdict::damaged: {
        QString s = QStringLiteral("Only %1 of %2 frames").arg(decodedFrames).arg(expectedFrames);
        if (sampledS) s += QStringLiteral(" in the first %1 seconds").arg(std::llround(*sampledS));
        s += QStringLiteral(" could be decoded (%1% loss), with %2 decode errors. ")
                 .arg(std::llround(loss.value_or(0) * 100))
                 .arg(decodeErrorLines);
        return s + QStringLiteral("Re-export or re-download the file.");
    }
    case Verdict::warning: {
        // A warning raised by error lines alone may come with an unknown or negative loss; both
        // are shown as 0.0%.
        const double percent = loss && *loss >= 0 ? *loss * 100 : 0;
        // Must use the same 0.01 as verdict(): 60 error lines with a loss of 0.004 are a warning,
        // yet measurements count as unaffected.
        const bool approximate = loss && *loss > 0.01;
        return QStringLiteral("Minor decode issues \u2014 %1% frame loss, %2 decoder warnings; %3.")
            .arg(QString::number(percent, 'f', 1))
            .arg(decodeErrorLines)
            .arg(approximate ? QStringLiteral("measurements from this file are marked approximate")
                             : QStringLiteral("measurements unaffected"));
    }
    case Verdict::clean:
        break;
    }
    return QStringLiteral("Decodes cleanly.");
}

std::optional<QString> FFmpegRunner::DecodeIntegrity::note() const
{
    if (verdict() == Verdict::clean) return std::nullopt;
    return message();
}

qint64 FFmpegRunner::errorLineCount(QStringView text)
{
    qint64 n = 0;
    for (QStringView line : lines(text))
        if (!trimmed(line).isEmpty()) ++n;
    return n;
}

qint64 FFmpegRunner::progressFrameCount(QStringView progress)
{
    qint64 count = 0;
    for (QStringView line : lines(progress)) {
        if (!line.startsWith(u"frame=")) continue;
        // The count is a running total, so the last readable one wins and nothing is summed:
        // frame=120 then frame=250 gives 250.
        if (auto v = readInteger(trimmed(line.sliced(6)))) count = *v;
    }
    return count;
}

QStringList FFmpegRunner::decodeCheckArguments(const QString& path, std::optional<double> limitS)
{
    // Progress goes to standard output and errors to standard error, so checkIntegrity() can count
    // each on its own.
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                     QStringLiteral("-progress"), QStringLiteral("pipe:1")};
    // Placed before -i, -t limits how much of the input is read.
    if (limitS) args += {QStringLiteral("-t"), QString::number(*limitS, 'f', 3)};
    args += localInputOnly();
    args += {QStringLiteral("-i"), toolPath(path),         QStringLiteral("-an"),
             QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")};
    return args;
}

QCoro::Task<FFmpegRunner::DecodeIntegrity> FFmpegRunner::checkIntegrity(QString path, std::optional<double> sampleS,
                                                                        std::optional<Probe> probe,
                                                                        CancellationToken cancel)
{
    const QString tool = requireTool(QStringLiteral("ffmpeg"));
    std::optional<Probe> facts = std::move(probe);
    if (!facts) {
        auto probing = FFmpegRunner::probe(path, cancel);
        facts = co_await std::move(probing);
    }

    // A file no longer than the sample is decoded whole.
    std::optional<double> limit;
    // An unknown duration (0 or less) keeps the limit, since the file may be longer than the
    // sample.
    if (sampleS && (facts->durationS <= 0 || facts->durationS > *sampleS)) limit = sampleS;

    auto decoding = runToolSeparated(tool, decodeCheckArguments(path, limit), cancel);
    const auto out = co_await std::move(decoding);

    DecodeIntegrity result;
    result.decodedFrames = progressFrameCount(out.stdout);
    if (limit)
        result.expectedFrames =
            facts->fps > 0 ? qint64(std::llround(facts->fps * std::min(facts->durationS, *limit))) : 0;
    else
        result.expectedFrames = facts->expectedVideoFrames().value_or(0);
    result.decodeErrorLines = errorLineCount(out.stderr);
    // The limit really used, not the requested sample, so message() names seconds only when
    // decoding was cut short.
    result.sampledS = limit;
    co_return result;
}

} // namespace kavri
