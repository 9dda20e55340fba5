#pragma once

#include "model/error.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <vector>

namespace kavri {

// A small reader of RIFF/WAVE files: PCM of 8, 16, 24 or 32 bits and 32- or
// 64-bit floats, plain or in the extensible format. Chunks other than "fmt "
// and "data" (bext, LIST, JUNK, …) are skipped wherever they stand.
//
// Samples come out as floats in [-1, 1), channels interleaved.
class WavReader {
public:
    // The detail names the file and what is wrong with it.
    class FormatError : public Error {
    public:
        explicit FormatError(const QString& detail)
            : Error(QStringLiteral("Kavri couldn\u2019t read a sound file it made."), detail)
        {}
    };

    // Opens the file and reads its header up to the sound data. Throws FormatError
    // when the file cannot be opened or is not a WAVE file this reader knows.
    explicit WavReader(const QString& path);

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    // Frames the header announces (what the file really holds may be fewer).
    qint64 frameCount() const { return m_dataBytes / m_blockAlign; }

    // Reads up to `maxFrames` further frames into `samples` (replacing its
    // contents, channels interleaved) and returns how many were read: 0 at the
    // end of the data, or when the file ends early or a read fails.
    qint64 read(std::vector<float>& samples, qint64 maxFrames);

private:
    enum class Encoding { Int, Float };

    QFile m_file;
    int m_sampleRate = 0;
    int m_channels = 0;
    int m_bitsPerSample = 0;
    int m_blockAlign = 0;
    Encoding m_encoding = Encoding::Int;
    qint64 m_dataBytes = 0;
    qint64 m_dataLeft = 0;
    std::vector<unsigned char> m_buffer;
};

} // namespace kavri
