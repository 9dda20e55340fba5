#pragma once

#include "ui/review/player/composition_playlist.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

struct mpv_handle;
struct mpv_render_context;

namespace kavri {

// One libmpv player with its software renderer. Events are drained on the
// main thread (the wake-up posts there); pictures are drawn on a thread of
// its own, woken by the renderer, so a draw never blocks the main thread.
// The draw thread is stopped and the renderer freed before the player goes.
class MpvHandle {
public:
    struct Callbacks {
        std::function<void()> frame;   // a picture was drawn (main thread)
        std::function<void()> settled; // a load or seek finished (main thread)
    };

    MpvHandle(QObject* context, bool sound, Callbacks callbacks);
    ~MpvHandle();
    MpvHandle(const MpvHandle&) = delete;
    MpvHandle& operator=(const MpvHandle&) = delete;

    // Loads a playlist paused at `atS`, with its filters and sound track.
    void load(const CompositionPlaylist& playlist, double atS);
    void stop();
    bool isLoaded() const { return m_loaded; }
    // Neither a load nor a seek is under way.
    bool isSettled() const { return !m_loading && !m_seeking; }
    void play(double rate);
    void pause();
    void seek(double seconds);
    // The position commanded by the last load or seek while paused, else
    // the one last reported, in composition time.
    double time() const { return m_time; }
    // While playing, asks whether the media has ended; an answer that it has
    // puts the time at the playlist's end.
    void checkEnd();
    qint64 soundTrack() const;

    void setRenderSize(QSize size);
    QImage frame() const;
    quint64 frameSerial() const;

    mpv_handle* raw() const { return m_mpv; }

private:
    void drainEvents();
    void reachedEnd();
    void drawLoop();
    void command(std::initializer_list<QByteArray> args);
    void setProperty(const char* name, const QByteArray& value);

    QObject* m_context;
    std::atomic<bool> m_drainQueued{false};
    Callbacks m_callbacks;
    mpv_handle* m_mpv = nullptr;
    mpv_render_context* m_render = nullptr;

    bool m_loaded = false;  // a playlist is loaded or loading
    bool m_loading = false; // between the load and its first frame position
    bool m_seeking = false;
    bool m_playing = false;
    // Paused where a load or seek put it: the time is the one asked for.
    // libmpv's reports then name either the shown picture's start or, late
    // and in no order with the seek's end, the seek's target; neither is
    // the position the caller holds.
    bool m_held = false;
    // Played to the end of the media, whose last report may fall short of
    // the playlist's end: the time stays at that end until a load or seek.
    bool m_atEnd = false;
    // Counts loads, seeks and stops: an answer to checkEnd() asked before the
    // last of them is stale.
    uint64_t m_generation = 1;
    // The player time of the last seek or load, reported once more after it ended.
    std::optional<double> m_echo;
    CompositionPlaylist m_playlist;
    double m_loadAt = 0;
    std::optional<double> m_pendingSeek;
    std::optional<double> m_pendingRate; // play once open: the load opens paused
    double m_time = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_woken = false;
    bool m_stopping = false;
    QSize m_size{256, 144};
    QImage m_frame;
    quint64 m_serial = 0;
    std::thread m_thread;
};

} // namespace kavri
