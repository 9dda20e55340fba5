/*
 * Parses the chunk headers of a WAVE file once, then hands out its sound data in blocks of float
 * samples. The constructor walks the chunks, checks the format and stops with the file positioned
 * on the first sample byte. Each read continues from that position and counts down the bytes left,
 * so nothing else may move the file between calls. The format check also guarantees a block size
 * above zero, on which the divisions by it depend.
 */
#include "media/wav_reader.h"

#include <QFileInfo>

#include <cstring>
#include <limits>

namespace kavri {

namespace {

constexpr quint16 kFormatPcm = 1;
constexpr quint16 kFormatFloat = 3;
constexpr quint16 kFormatExtensible = 0xFFFE;

quint16 le16(const unsigned char* p) { return quint16(p[0] | (p[1] << 8)); }
// Each byte is widened to quint32 before its shift; as a plain int, a top byte of 128 or more
// would shift into the sign bit.
quint32 le32(const unsigned char* p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

} // namespace

WavReader::WavReader(const QString& path) : m_file(path)
{
    const QString name = QFileInfo(path).fileName();
    auto fail = [&](const QString& why) -> FormatError {
        return FormatError(QStringLiteral("Cannot read the audio file %1: %2").arg(name, why));
    };

    if (!m_file.open(QIODevice::ReadOnly)) throw fail(m_file.errorString());

    // Bytes 4 to 7, the RIFF size, are read but not checked; the chunk walk relies on the real
    // file length instead.
    unsigned char riff[12];
    if (m_file.read(reinterpret_cast<char*>(riff), 12) != 12 || std::memcmp(riff, "RIFF", 4) != 0
        || std::memcmp(riff + 8, "WAVE", 4) != 0)
        throw fail(QStringLiteral("not a WAVE file"));

    bool haveFormat = false;
    // Ends in one of two ways: a "data" chunk returns, anything unusable throws. A file that runs
    // out of chunks fails at the 8-byte header read.
    for (;;) {
        unsigned char header[8];
        if (m_file.read(reinterpret_cast<char*>(header), 8) != 8) throw fail(QStringLiteral("no sound data"));
        const quint32 size = le32(header + 4);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            // The fields read below take 16 bytes; the upper limit keeps a corrupt size from
            // causing a huge allocation.
            if (size < 16 || size > 4096) throw fail(QStringLiteral("bad format chunk"));
            const QByteArray fmt = m_file.read(size);
            if (fmt.size() != qsizetype(size)) throw fail(QStringLiteral("bad format chunk"));
            const auto* f = reinterpret_cast<const unsigned char*>(fmt.constData());
            quint16 tag = le16(f);
            m_channels = le16(f + 2);
            m_sampleRate = int(std::min<quint32>(le32(f + 4), quint32(std::numeric_limits<int>::max())));
            m_blockAlign = le16(f + 12);
            m_bitsPerSample = le16(f + 14);
            if (tag == kFormatExtensible) {
                // The sub-format GUID starts with the plain format tag.
                if (size < 40) throw fail(QStringLiteral("bad format chunk"));
                tag = le16(f + 24);
            }
            if (tag == kFormatPcm
                && (m_bitsPerSample == 8 || m_bitsPerSample == 16 || m_bitsPerSample == 24 || m_bitsPerSample == 32))
                m_encoding = Encoding::Int;
            else if (tag == kFormatFloat && (m_bitsPerSample == 32 || m_bitsPerSample == 64))
                m_encoding = Encoding::Float;
            else
                throw fail(QStringLiteral("unsupported sample format"));
            // Example: 16-bit stereo needs 2 * (16 / 8) = 4 bytes per frame. Any other value would
            // make the decoding loops in read() step out of line with the frames.
            if (m_channels < 1 || m_blockAlign != m_channels * (m_bitsPerSample / 8))
                throw fail(QStringLiteral("bad format chunk"));
            // An odd-sized chunk is followed by one pad byte, which its size does not count.
            if (size % 2) m_file.seek(m_file.pos() + 1);
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!haveFormat) throw fail(QStringLiteral("sound data before its format"));
            // A writer that could not seek back leaves the size open
            // (0 or 0xFFFFFFFF): then the data runs to the end of the file.
            const qint64 rest = m_file.size() - m_file.pos();
            m_dataBytes = (size == 0 || size == 0xFFFFFFFFu) ? rest : std::min<qint64>(size, rest);
            // Drops an incomplete last frame: 1003 bytes with 4-byte frames become 1000, or 250
            // frames.
            m_dataBytes -= m_dataBytes % m_blockAlign;
            m_dataLeft = m_dataBytes;
            return;
        } else {
            // Chunks are padded to an even size. A seek past the end shows
            // as a failed header read on the next turn.
            if (!m_file.seek(m_file.pos() + qint64(size) + (size % 2))) throw fail(QStringLiteral("no sound data"));
        }
    }
}

qint64 WavReader::read(std::vector<float>& samples, qint64 maxFrames)
{
    samples.clear();
    // A zero or negative `maxFrames` ends up in the return below, with `samples` already emptied.
    const qint64 frames = std::min<qint64>(maxFrames, m_dataLeft / m_blockAlign);
    if (frames <= 0) return 0;
    const qint64 bytes = frames * m_blockAlign;
    m_buffer.resize(std::size_t(bytes));
    const qint64 got = m_file.read(reinterpret_cast<char*>(m_buffer.data()), bytes);
    if (got <= 0) {
        m_dataLeft = 0;
        return 0;
    }
    const qint64 whole = got / m_blockAlign;
    // A short read is taken as the end of the data: later calls return 0, and the bytes of a
    // partly read frame are dropped by the division above.
    m_dataLeft = got < bytes ? 0 : m_dataLeft - got;
    const std::size_t count = std::size_t(whole * m_channels);
    samples.resize(count);
    const unsigned char* p = m_buffer.data();
    // Adding 1000 for floats separates the two 32-bit encodings: 32 is integer, 1032 is float. The
    // constructor admits only the combinations listed here.
    switch (m_encoding == Encoding::Float ? m_bitsPerSample + 1000 : m_bitsPerSample) {
    case 8:
        // 8-bit samples are unsigned with silence at 128: 0 gives -1.0, 128 gives 0.0 and 255
        // gives 0.9921875.
        for (std::size_t i = 0; i < count; ++i) samples[i] = (float(p[i]) - 128.0f) / 128.0f;
        break;
    case 16:
        for (std::size_t i = 0; i < count; ++i) samples[i] = float(qint16(le16(p + 2 * i))) / 32768.0f;
        break;
    case 24:
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char* s = p + 3 * i;
            // The three bytes go into the top of the word so that the shift back by 8 carries the
            // sign down. FF FF FF becomes 0xFFFFFF00, which is -256, and then -1.
            const qint32 v = qint32(quint32(s[0]) << 8 | quint32(s[1]) << 16 | quint32(s[2]) << 24) >> 8;
            samples[i] = float(v) / 8388608.0f;
        }
        break;
    case 32:
        for (std::size_t i = 0; i < count; ++i) samples[i] = float(double(qint32(le32(p + 4 * i))) / 2147483648.0);
        break;
    case 1032:
        for (std::size_t i = 0; i < count; ++i) {
            // The bits are assembled from little-endian bytes and copied into the float, so
            // neither alignment nor the host's byte order matters. The value is not scaled.
            const quint32 bits = le32(p + 4 * i);
            float v;
            std::memcpy(&v, &bits, 4);
            samples[i] = v;
        }
        break;
    case 1064:
        for (std::size_t i = 0; i < count; ++i) {
            const quint64 bits = quint64(le32(p + 8 * i)) | (quint64(le32(p + 8 * i + 4)) << 32);
            double v;
            std::memcpy(&v, &bits, 8);
            samples[i] = float(v);
        }
        break;
    }
    return whole;
}

} // namespace kavri
