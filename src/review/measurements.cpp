/*
 * Turns measured values into their stored form and back: float curves to Base64 text, an integrity
 * check to plain fields, JSON text to a curve. Both of() factories count and pack the same vector,
 * so frames and data agree.
 */
#include "review/measurements.h"

#include <QtEndian>

#include <algorithm>

namespace kavri {

Measurements::FloatData Measurements::FloatData::pack(const std::vector<float>& values)
{
    // Left uninitialised because the loop fills every byte: 3 values make 12 bytes, then 16
    // characters of Base64.
    QByteArray raw(qsizetype(values.size()) * 4, Qt::Uninitialized);
    char* out = raw.data();
    for (float v : values) {
        qToLittleEndian(v, out);
        out += 4;
    }
    return {raw.toBase64()};
}

std::optional<QByteArray> Measurements::FloatData::bytes() const
{
    // Without the abort option, stray characters would be skipped instead of reported.
    auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decoded.decoded;
}

// A missing loss counts as 0, and a negative one is raised to 0.
Measurements::Integrity::Integrity(const FFmpegRunner::DecodeIntegrity& check)
    : decodedFrames(check.decodedFrames),
      expectedFrames(check.expectedFrames),
      decodeErrorLines(check.decodeErrorLines),
      sampledS(check.sampledS),
      frameLossRatio(std::max(0.0, check.frameLoss().value_or(0))),
      verdict(enumText(check.verdict()))
{}

Measurements::Envelope Measurements::Envelope::of(const std::vector<float>& values)
{
    Envelope e;
    e.frames = qint64(values.size());
    e.data = FloatData::pack(values);
    return e;
}

Measurements::Motion Measurements::Motion::of(const std::vector<float>& values, double fps)
{
    Motion m;
    m.fps = fps;
    m.frames = qint64(values.size());
    m.data = FloatData::pack(values);
    return m;
}

Measurements::FloatData json::Codec<Measurements::FloatData>::decode(const QJsonValue& v, const Context&)
{
    if (!v.isString()) throwTypeMismatch("a text", v);
    const QString text = v.toString();
    // Checked before toLatin1, which would let é through. Bad Base64 in plain ASCII still passes
    // here and surfaces in bytes().
    for (QChar c : text)
        if (c.unicode() > 0x7f) throw DecodeError(QStringLiteral("Base64 text holds a character outside ASCII"));
    return {text.toLatin1()};
}

} // namespace kavri
