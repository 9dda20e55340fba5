#pragma once

#include "export/composition.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace kavri {

// A Composition as the playlist the media player reads: its kept pieces end
// to end, the sound in a stream of its own when it does not simply come with
// the pictures (the microphone recording).
struct CompositionPlaylist {
    QString url;
    // The sound filter of the splice fades; empty without fades.
    QString soundFilter;
    // Turns the pictures upright; empty when they are stored upright. The
    // player's software renderer cannot turn pictures itself, so this is
    // one turn for the whole cut: that of the pictures filling most of it.
    QString pictureFilter;
    // From `startS` on, the player's time runs `earlyS` ahead of the
    // composition's (pictures shown half a frame late, see of()).
    // Each stretch also carries its frame grid: how long it lasts, where
    // its picture's source starts, that source's frame duration (zero when
    // it shows no pictures) and where its first picture lies.
    struct Lead {
        double startS = 0;
        double earlyS = 0;
        double lengthS = 0;
        double sourceStartS = 0;
        double frameS = 0;
        double firstPictureS = 0;
        bool operator==(const Lead&) const = default;
    };
    QList<Lead> leads;

    // The composition time of a time the player reports.
    double compositionTime(double playerS) const;
    // Where the composition ends: the end of its last stretch.
    double endS() const { return leads.isEmpty() ? 0.0 : leads.back().startS + leads.back().lengthS; }
    // The stretches of a composition with their frame grids, as of() lays them.
    static QList<Lead> leadsOf(const Composition& composition);
    // Where to stand to show the picture `frames` frames after (before, when
    // negative) the one on screen at `compositionS`: the start of that frame
    // in composition time, counted in the frames each stretch shows, so every
    // step is a new picture. A stretch without pictures counts in
    // `blankFrameS`. Past the last frame it is `durationS`, before the first 0.
    static double steppedFrame(const QList<Lead>& leads, double compositionS, int frames, double blankFrameS,
                               double durationS);
    // Where to seek to show the picture on screen at `compositionS`: the
    // start of the source frame holding it, kept to the frames of its
    // stretch. The player shows the first frame starting at or after a
    // target less a few milliseconds, so a target late in a frame would
    // show the next one; in a stretch's last frame, one past the cut.
    double seekTime(double compositionS) const;
    // The sound is the second stream's: the player must select that track,
    // which it does not by default.
    bool separateSound = false;

    bool operator==(const CompositionPlaylist&) const = default;

    // Every picture piece starts half a frame before its first frame, so
    // the cut points fall between frames: a seek to a frame's start time then
    // shows that frame, and neither neighbour of a cut leaks in through
    // rounding. The sound moves with its pictures.
    static CompositionPlaylist of(const Composition& composition);

    // The splice fades as one gain expression of the playback time: a
    // balanced tree of comparisons, so each sample costs a few of them
    // however many cuts there are.
    static QString fadeFilter(const QList<Composition::FadeRamp>& fades);

    // One entry: the path with its UTF-8 length in front, so commas,
    // semicolons, percent signs and spaces in it are read as the path.
    static QString entry(const QString& path, double startS, double lengthS);
};

} // namespace kavri
