#include "ui/review/player/mpv_handle.h"

#include "model/logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>

#include <mpv/client.h>
#include <mpv/render.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace kavri {

namespace {

QByteArray seconds(double s) { return QByteArray::number(s, 'f', 6); }

} // namespace

MpvHandle::MpvHandle(QObject* context, bool sound, Callbacks callbacks)
    : m_context(context), m_callbacks(std::move(callbacks))
{
    m_mpv = mpv_create();
    if (!m_mpv) qFatal("libmpv could not create a player");
    const std::pair<const char*, const char*> options[] = {
        {"vo", "libmpv"},
        {"hwdec", "no"},
        {"config", "no"},
        {"load-scripts", "no"},
        {"ytdl", "no"},
        {"idle", "yes"},
        {"keep-open", "yes"},
        {"osd-level", "0"},
        {"sub-auto", "no"},
        {"audio-file-auto", "no"},
        {"cover-art-auto", "no"},
        {"input-default-bindings", "no"},
        {"terminal", "no"},
        {"hr-seek", "yes"},
        // The software renderer fails on turned pictures: the playlist's
        // picture filter turns them instead.
        {"video-rotate", "no"},
    };
    for (const auto& [name, value] : options) mpv_set_option_string(m_mpv, name, value);
    if (!sound) mpv_set_option_string(m_mpv, "ao", "null");
    if (mpv_initialize(m_mpv) < 0) qFatal("libmpv could not start a player");

    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_create(&m_render, m_mpv, params) < 0) qFatal("libmpv could not start its renderer");

    mpv_observe_property(m_mpv, 0, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_mpv, 0, "eof-reached", MPV_FORMAT_FLAG);
    mpv_set_wakeup_callback(
        m_mpv,
        [](void* self) {
            auto* h = static_cast<MpvHandle*>(self);
            // One drain queued at a time: a seek brings a burst of events.
            if (h->m_drainQueued.exchange(true)) return;
            QMetaObject::invokeMethod(
                h->m_context, [h] { h->drainEvents(); }, Qt::QueuedConnection);
        },
        this);
    mpv_render_context_set_update_callback(
        m_render,
        [](void* self) {
            auto* h = static_cast<MpvHandle*>(self);
            {
                std::lock_guard lock(h->m_mutex);
                h->m_woken = true;
            }
            h->m_wake.notify_one();
        },
        this);
    m_thread = std::thread([this] { drawLoop(); });
}

MpvHandle::~MpvHandle()
{
    // No more wake-ups into a handle that is going; then the draw thread
    // stops before the renderer and the player are freed.
    mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
    mpv_render_context_free(m_render);
    mpv_terminate_destroy(m_mpv);
}

void MpvHandle::command(std::initializer_list<QByteArray> args)
{
    std::vector<const char*> argv;
    for (const QByteArray& a : args) argv.push_back(a.constData());
    argv.push_back(nullptr);
    // Asynchronous: the main thread never waits for the player's core.
    const int error = mpv_command_async(m_mpv, 0, argv.data());
    if (error < 0) qCWarning(lcPlayer) << "player command failed:" << *args.begin() << mpv_error_string(error);
}

void MpvHandle::setProperty(const char* name, const QByteArray& value)
{
    mpv_set_property_async(m_mpv, 0, name, MPV_FORMAT_STRING, const_cast<char**>(std::array{value.constData()}.data()));
}

void MpvHandle::load(const CompositionPlaylist& playlist, double atS)
{
    m_pendingRate.reset();
    // Set before the load, so the playlist opens with its own filters; a
    // change of filter rebuilds the filters of what plays, so only then.
    if (playlist.pictureFilter != m_playlist.pictureFilter)
        mpv_set_property_string(m_mpv, "vf", playlist.pictureFilter.toUtf8().constData());
    if (playlist.soundFilter != m_playlist.soundFilter)
        mpv_set_property_string(m_mpv, "af", playlist.soundFilter.toUtf8().constData());
    m_playlist = playlist;
    m_loaded = true;
    m_loading = true;
    m_seeking = false;
    m_playing = false; // it opens paused
    m_held = true;
    m_atEnd = false;
    ++m_generation;
    // libmpv echoes the target it was given; the time held is the one asked for.
    const double target = playlist.seekTime(atS);
    m_echo = target;
    m_pendingSeek.reset();
    m_loadAt = atS;
    m_time = atS;
    command({"loadfile", playlist.url.toUtf8(), "replace", "start=" + seconds(target) + ",pause=yes,aid=auto"});
}

void MpvHandle::stop()
{
    m_pendingRate.reset();
    m_loaded = false;
    m_loading = false;
    m_seeking = false;
    m_playing = false;
    m_held = false;
    m_atEnd = false;
    ++m_generation;
    m_echo.reset();
    m_pendingSeek.reset();
    m_time = 0;
    command({"stop"});
}

void MpvHandle::play(double rate)
{
    if (m_loading) {
        m_pendingRate = rate;
        return;
    }
    m_playing = true;
    m_held = false;
    setProperty("speed", QByteArray::number(rate, 'g', 9));
    setProperty("pause", "no");
}

void MpvHandle::pause()
{
    m_pendingRate.reset();
    // Where it stops comes with the reports that follow.
    m_playing = false;
    setProperty("pause", "yes");
}

void MpvHandle::seek(double s)
{
    m_time = s;
    m_atEnd = false;
    ++m_generation;
    if (m_loading) {
        // The playlist is not open yet: seek once it is, unless it opens there.
        m_pendingSeek = s;
        return;
    }
    m_seeking = true;
    m_held = !m_playing;
    const double target = m_playlist.seekTime(s);
    m_echo = target;
    command({"seek", seconds(target), "absolute+exact"});
}

qint64 MpvHandle::soundTrack() const
{
    int64_t id = 0;
    if (mpv_get_property(m_mpv, "current-tracks/audio/id", MPV_FORMAT_INT64, &id) < 0) return 0;
    return id;
}

void MpvHandle::drainEvents()
{
    // Events that come after this point queue another drain.
    m_drainQueued.store(false);
    for (;;) {
        mpv_event* e = mpv_wait_event(m_mpv, 0);
        if (!e || e->event_id == MPV_EVENT_NONE) return;
        switch (e->event_id) {
        case MPV_EVENT_FILE_LOADED: {
            if (m_playlist.separateSound) {
                // The microphone is the last stream's sound; libmpv would pick the camera's.
                char* text = mpv_get_property_string(m_mpv, "track-list");
                qint64 last = 0;
                if (text) {
                    const QJsonArray tracks = QJsonDocument::fromJson(QByteArray(text)).array();
                    mpv_free(text);
                    for (const QJsonValue& t : tracks)
                        if (t.toObject().value(QLatin1String("type")).toString() == QLatin1String("audio"))
                            last = t.toObject().value(QLatin1String("id")).toInteger();
                }
                if (last > 0) mpv_set_property(m_mpv, "aid", MPV_FORMAT_INT64, &last);
            }
            m_loading = false;
            if (m_pendingSeek && std::abs(*m_pendingSeek - m_loadAt) > 1e-6) {
                const double at = *m_pendingSeek;
                m_pendingSeek.reset();
                seek(at);
            }
            m_pendingSeek.reset();
            if (m_pendingRate) {
                const double rate = *m_pendingRate;
                m_pendingRate.reset();
                play(rate);
            }
            break;
        }
        case MPV_EVENT_PLAYBACK_RESTART:
            if (!m_loading) m_seeking = false;
            if (m_callbacks.settled) m_callbacks.settled();
            break;
        case MPV_EVENT_PROPERTY_CHANGE: {
            auto* p = static_cast<mpv_event_property*>(e->data);
            if (p->format == MPV_FORMAT_FLAG && std::strcmp(p->name, "eof-reached") == 0) {
                if (*static_cast<int*>(p->data)) reachedEnd();
                break;
            }
            if (p->format != MPV_FORMAT_DOUBLE || m_seeking || m_loading || !m_loaded || m_held || m_atEnd) break;
            const double reported = *static_cast<double*>(p->data);
            if (m_echo && std::abs(reported - *m_echo) < 1e-6) break;
            m_echo.reset();
            m_time = m_playlist.compositionTime(reported);
            break;
        }
        case MPV_EVENT_GET_PROPERTY_REPLY: {
            // An answer to checkEnd() since the last load or seek.
            auto* p = static_cast<mpv_event_property*>(e->data);
            if (e->reply_userdata == m_generation && e->error >= 0 && p->format == MPV_FORMAT_FLAG
                && *static_cast<int*>(p->data))
                reachedEnd();
            break;
        }
        case MPV_EVENT_LOG_MESSAGE:
        default:
            break;
        }
    }
}

// Footage can end before the length its piece was given (a stated duration
// longer than its streams): the media's last report then falls short of the
// playlist's end, and no more come. The playhead is at the end.
void MpvHandle::reachedEnd()
{
    if (!m_playing || m_seeking || m_loading || !m_loaded || m_atEnd) return;
    m_atEnd = true;
    m_time = std::max(m_time, m_playlist.endS());
}

void MpvHandle::checkEnd()
{
    // libmpv does not always tell of the end: started where the media has
    // already ended, it pauses there without a word.
    if (!m_playing || m_seeking || m_loading || !m_loaded || m_atEnd) return;
    mpv_get_property_async(m_mpv, m_generation, "eof-reached", MPV_FORMAT_FLAG);
}

void MpvHandle::setRenderSize(QSize size)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_size == size || size.isEmpty()) return;
        m_size = size;
        m_woken = true; // draw again at the new size
    }
    m_wake.notify_one();
}

QImage MpvHandle::frame() const
{
    std::lock_guard lock(m_mutex);
    return m_frame;
}

quint64 MpvHandle::frameSerial() const
{
    std::lock_guard lock(m_mutex);
    return m_serial;
}

void MpvHandle::drawLoop()
{
    QSize drawn;
    // The picture before the latest, drawn over again once nobody holds it:
    // a fresh image per picture costs the allocator and page faults.
    QImage spare;
    for (;;) {
        QSize size;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_woken || m_stopping; });
            if (m_stopping) return;
            m_woken = false;
            size = m_size;
        }
        const uint64_t flags = mpv_render_context_update(m_render);
        if (!(flags & MPV_RENDER_UPDATE_FRAME) && size == drawn) continue;
        QImage image = std::move(spare);
        if (image.size() != size || !image.isDetached()) image = QImage(size, QImage::Format_RGBX8888);
        int dims[2] = {size.width(), size.height()};
        size_t stride = size_t(image.bytesPerLine());
        mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, dims},
                                     {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("rgb0")},
                                     {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                     {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_render(m_render, params) < 0) {
            spare = std::move(image);
            continue;
        }
        drawn = size;
        {
            std::lock_guard lock(m_mutex);
            spare = std::exchange(m_frame, std::move(image));
            ++m_serial;
        }
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                if (m_callbacks.frame) m_callbacks.frame();
            },
            Qt::QueuedConnection);
    }
}

} // namespace kavri
