#pragma once

#include "review/waveform_store.h"
#include "support/project_folder.h"

#include <array>
#include <functional>
#include <vector>

namespace kavri::test {

// How a project of three clips, A, B and C, is laid out: words of uneven
// length with every kind of gap the machine's cut leaves between them.
struct ThreeClipShape {
    // Gaps after word i of clip c: gaps[(i + 2c) % size]. At least 0.7 s a
    // removed silence, at least 0.5 a kept band pause, at least 0.35 after an
    // even word a hidden trim.
    std::vector<double> gaps;
    double firstStart = 0.4; // of clip c: firstStart + startStep * c
    double startStep = 0.1;
    int firstCount = 14; // words of clip c: firstCount + 2c
    std::function<double(int word, int clip)> length;
    qint64 filler = 2;                  // the one-word filler; words 9–10 are another
    std::array<double, 3> fps{0, 0, 0}; // 0: the probe's default, at 1080p otherwise
    bool clicksInWideGaps = false;      // a click 0.08 s into each gap over 0.3 s
};

// Writes the probe, transcript, cuts (with a retake of B's words 5–6) and
// waveforms of the shape into the folder, and returns the probe it wrote.
inline C0Probe writeThreeClipFolder(const ProjectFolder& folder, const ThreeClipShape& shape)
{
    std::vector<C1Transcript::Clip> clips;
    std::vector<C3Cuts::Clip> cleanup;
    std::vector<C0Probe::Clip> probes;
    WaveformStore::CacheFile waveforms;
    const char* names[] = {"A", "B", "C"};
    const auto gapCount = int(shape.gaps.size());
    for (int c = 0; c < 3; ++c) {
        C1Transcript::Clip clip = transcriptClip(names[c], {});
        C3Cuts::Clip cuts = cleanupClip(names[c]);
        cuts.silenceCuts.clear();
        std::vector<C3Cuts::Gap> band, hidden;
        double t = shape.firstStart + shape.startStep * c;
        const int count = shape.firstCount + 2 * c;
        for (int i = 0; i < count; ++i) {
            const double length = shape.length(i, c);
            clip.words.push_back(TimedWord{QStringLiteral("w%1").arg(i), t, t + length});
            const double g = shape.gaps[size_t((i + 2 * c) % gapCount)];
            const double end = t + length;
            if (i + 1 < count) {
                if (g >= 0.7)
                    cuts.silenceCuts.push_back(gap(i, end + 0.05, end + g - 0.05, CutReason::silence));
                else if (g >= 0.5)
                    band.push_back(gap(i, end + 0.05, end + g - 0.05));
                else if (g >= 0.35 && i % 2 == 0)
                    hidden.push_back(gap(i, end + 0.1, end + g - 0.1, CutReason::silence));
            }
            t = end + g;
        }
        cuts.fillerCuts = {C3Cuts::WordRange{shape.filler, shape.filler + 1, 0, 0, QStringLiteral("um")},
                           C3Cuts::WordRange{9, 11, 0, 0, QStringLiteral("you know")}};
        cuts.bandPauses = band;
        cuts.hiddenSilenceCuts = hidden;
        C0Probe::Clip probe = probeClip(names[c], t + 1.0);
        if (shape.fps[size_t(c)] > 0) {
            probe.media->fps = shape.fps[size_t(c)];
            probe.media->width = 1920;
            probe.media->height = 1080;
        }
        probes.push_back(probe);
        // Loud words over quiet gaps, so a cut between words is sized from
        // the sound as it is live.
        WaveformStore::Envelope envelope(size_t((t + 1.0) * WaveformStore::kValuesPerSecond), 0.02f);
        for (const TimedWord& w : clip.words)
            for (auto i = size_t(w.start * WaveformStore::kValuesPerSecond);
                 i < size_t(w.end * WaveformStore::kValuesPerSecond) && i < envelope.size(); ++i)
                envelope[i] = 0.6f + 0.1f * float(i % 3);
        if (shape.clicksInWideGaps)
            for (size_t i = 0; i + 1 < size_t(clip.words.size()); ++i)
                if (clip.words[i + 1].start - clip.words[i].end > 0.3)
                    envelope[size_t((clip.words[i].end + 0.08) * WaveformStore::kValuesPerSecond)] = 0.5f;
        waveforms.tracks.emplace(QString::fromUtf8(names[c]), WaveformStore::encodeTrack(envelope));
        clips.push_back(std::move(clip));
        cleanup.push_back(std::move(cuts));
    }
    folder.put("waveform.json", waveforms, json::propertyEncoder);
    folder.probe(probes);
    folder.transcript(clips);
    folder.cleanup(cleanup);
    folder.takes({C2Takes::Cut{QStringLiteral("B"), 5, 7}});
    C0Probe written;
    written.clips = probes;
    return written;
}

} // namespace kavri::test
