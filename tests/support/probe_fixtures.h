#pragma once

#include "export/composition_builder.h"

#include <QStringList>

namespace kavri::test {

// Media facts that read every file as a 1080p H.264 camera clip with stereo
// AAC sound: what a fake prober hands the player.
inline CompositionBuilder::MediaFacts hdCameraFacts(const QStringList& paths)
{
    CompositionBuilder::MediaFacts facts;
    for (const QString& path : paths) {
        FFmpegRunner::Probe p;
        p.videoCodec = QStringLiteral("h264");
        p.audioCodec = QStringLiteral("aac");
        p.width = 1920;
        p.height = 1080;
        p.channels = 2;
        facts.insert(path, p);
    }
    return facts;
}

} // namespace kavri::test
