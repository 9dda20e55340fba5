#pragma once

#include "ui/review/player/player_backend.h"

#include <QImage>
#include <QSize>
#include <QTimer>

#include <memory>

namespace kavri {

class MpvHandle;

// The review's media player over libmpv: one handle plays the cut, a second
// the audition, so the cut waits loaded and paused (the parked item) while
// an audition is shown. Pictures are drawn by libmpv's software renderer on
// a thread of each handle and handed to the main thread; events reach the
// main thread queued.
class PreviewPlayer : public PlayerBackend {
    Q_OBJECT

public:
    struct Options {
        // Off in tests and benchmarks: no sound device is opened.
        bool sound = true;
    };

    explicit PreviewPlayer(QObject* parent = nullptr);
    PreviewPlayer(Options options, QObject* parent = nullptr);
    ~PreviewPlayer() override;

    void setCut(const std::optional<Composition>& cut, double atS) override;
    void setAudition(const std::optional<Composition>& audition) override;
    bool showsAudition() const override { return m_showsAudition; }
    bool hasItem() const override;
    Capabilities capabilities() const override { return {}; }
    void play(double rate) override;
    void pause() override;
    void seek(double seconds) override;
    void observeTime(double intervalS) override;
    std::optional<double> cutTimeNow() const override;

    // Pictures are drawn at this size (the view's pixels), the picture
    // fitted inside on black; an empty size draws at the cut's canvas.
    void setRenderSize(QSize size);
    // The latest picture of what is shown; null before the first.
    QImage latestFrame() const;
    // What is shown holds the position last asked for: no load or seek of it
    // is under way (its picture may still be on its way).
    bool isSettled() const;
    // Counts the pictures drawn of what is shown.
    quint64 frameSerial() const;
    // The sound track the shown item plays, as libmpv numbers it; 0 for none.
    qint64 selectedSoundTrack() const;
    // The libmpv handle of the cut (benchmarks compare against it).
    void* cutHandle() const;

Q_SIGNALS:
    // A new picture of what is shown is ready in latestFrame().
    void frameReady();
    // What is shown finished loading or seeking and holds its new position.
    void settled();

private:
    MpvHandle& shown() const;

    std::unique_ptr<MpvHandle> m_cut;
    std::unique_ptr<MpvHandle> m_audition;
    bool m_showsAudition = false;
    QSize m_renderSize;
    QTimer m_report;
};

} // namespace kavri
