// The review player against plain libmpv, measured in the same run:
//  - a seek and a frame step, command to picture drawn, on a bar-coded clip
//    with key frames every 100 and every 12 frames: our player (playlist,
//    draw thread, queued events) against one libmpv handle seeking the file
//    itself and drawing on the calling thread;
//  - loading a cut of 30 and of 1500 pieces until its first picture is drawn;
//  - building the composition and its playlist from cached media facts for
//    200 clips of 20 segments.
// Reports medians and 95th percentiles in milliseconds, and resident memory
// after the 1500-piece load. The media is made once with ffmpeg in
// KAVRI_BENCH_DIR (default: <temp>/kavri-bench-player).

#include "export/composition_builder.h"
#include "ui/review/player/composition_playlist.h"
#include "ui/review/player/player_controller.h"
#include "ui/review/player/preview_player.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <mpv/client.h>
#include <mpv/render.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

using namespace kavri;

namespace {

constexpr int kFps = 25;
constexpr int kClipFrames = 60 * kFps;
const QSize kSize(640, 360);

QString folder()
{
    const QByteArray env = qgetenv("KAVRI_BENCH_DIR");
    const QString dir =
        env.isEmpty() ? QDir::tempPath() + QStringLiteral("/kavri-bench-player") : QString::fromLocal8Bit(env);
    QDir().mkpath(dir);
    return dir;
}

// A minute of bar-coded 640×360 pictures with a key frame every `gop` frames.
QString codedClip(int gop)
{
    const QString path = folder() + QStringLiteral("/coded-gop%1.mp4").arg(gop);
    if (QFile::exists(path)) return path;
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-nostdin"),
             QStringLiteral("-v"),
             QStringLiteral("error"),
             QStringLiteral("-y"),
             QStringLiteral("-f"),
             QStringLiteral("lavfi"),
             QStringLiteral("-i"),
             QStringLiteral("color=c=black:s=640x360:r=25:d=60,geq=lum='if(lt(Y,H/2),if(mod(floor(N/pow(2,floor(X*"
                            "11/W))),2),235,16),90)':cb=128:cr=128"),
             QStringLiteral("-f"),
             QStringLiteral("lavfi"),
             QStringLiteral("-i"),
             QStringLiteral("sine=f=440:d=60"),
             QStringLiteral("-c:v"),
             QStringLiteral("libx264"),
             QStringLiteral("-preset"),
             QStringLiteral("veryfast"),
             QStringLiteral("-g"),
             QString::number(gop),
             QStringLiteral("-pix_fmt"),
             QStringLiteral("yuv420p"),
             QStringLiteral("-c:a"),
             QStringLiteral("aac"),
             QStringLiteral("-shortest"),
             path + QStringLiteral(".part.mp4")});
    p.waitForFinished(-1);
    QFile::rename(path + QStringLiteral(".part.mp4"), path);
    return path;
}

// Eleven bar columns: frame numbers up to 2047.
int barCode(const uchar* rgb0, int width, int height, qsizetype stride)
{
    int n = 0;
    const int y = height / 4;
    for (int k = 0; k < 11; ++k)
        if (rgb0[y * stride + int((k + 0.5) * width / 11) * 4] > 128) n |= 1 << k;
    return n;
}
int barCode(const QImage& image)
{
    return image.isNull() ? -1 : barCode(image.constBits(), image.width(), image.height(), image.bytesPerLine());
}

// Pieces of `frames` frames, one kept in every `every`, end to end.
Composition cutOf(const QString& path, int pieces, int frames, int every)
{
    Composition comp;
    Composition::Source src;
    src.path = path;
    src.hasVideo = src.hasAudio = true;
    src.naturalSize = kSize;
    src.frameDuration = FCPXMLFrameRate(100, 2500);
    comp.sources = {src};
    const RationalTime frame(1, kFps);
    RationalTime at;
    for (int i = 0; i < pieces; ++i) {
        const int first = (i * every) % (kClipFrames - frames);
        const Composition::Piece piece{0, frame * first, at, frame * frames};
        comp.video.pieces.append(piece);
        comp.audio.pieces.append(piece);
        at += frame * frames;
        if (i + 1 < pieces) comp.splices.append(at);
    }
    comp.duration = at;
    comp.renderSize = QSizeF(kSize);
    return comp;
}

void report(benchmark::State& state, std::vector<double> ms, const char* prefix = "")
{
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    state.counters[std::string(prefix) + "median_ms"] = ms[ms.size() / 2];
    state.counters[std::string(prefix) + "p95_ms"] = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))];
}

// Runs the event loop until `done` or 10 s. It sleeps between events, as
// the application's loop does: a loop that polls takes a core from the
// player's threads (processEvents with a time limit never waits).
bool spin(const std::function<bool()>& done)
{
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(10000);
    while (!done() && limit.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// The positions every case visits: spread over the clip, off key frames.
std::vector<int> targets(int count)
{
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(37 + (i * 389) % (kClipFrames - 100));
    return out;
}

// --- plain libmpv: one handle, the file itself, events and drawing on this thread ---

struct RawPlayer {
    mpv_handle* mpv = nullptr;
    mpv_render_context* render = nullptr;
    std::vector<uchar> buffer = std::vector<uchar>(size_t(kSize.width() * kSize.height() * 4));
    std::mutex mutex;
    std::condition_variable woken;
    bool news = false;

    static void wake(void* self)
    {
        auto* p = static_cast<RawPlayer*>(self);
        {
            std::lock_guard lock(p->mutex);
            p->news = true;
        }
        p->woken.notify_one();
    }

    explicit RawPlayer(const QString& path)
    {
        mpv = mpv_create();
        for (const auto& [k, v] : {std::pair{"vo", "libmpv"},
                                   {"ao", "null"},
                                   {"hwdec", "no"},
                                   {"config", "no"},
                                   {"idle", "yes"},
                                   {"keep-open", "yes"},
                                   {"osd-level", "0"},
                                   {"hr-seek", "yes"}})
            mpv_set_option_string(mpv, k, v);
        mpv_initialize(mpv);
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_context_create(&render, mpv, params);
        mpv_set_wakeup_callback(mpv, &RawPlayer::wake, this);
        mpv_render_context_set_update_callback(render, &RawPlayer::wake, this);
        const QByteArray file = path.toUtf8();
        const char* load[] = {"loadfile", file.constData(), "replace", "pause=yes", nullptr};
        mpv_command(mpv, load);
        settle(0);
    }
    ~RawPlayer()
    {
        mpv_set_wakeup_callback(mpv, nullptr, nullptr);
        mpv_render_context_free(render);
        mpv_terminate_destroy(mpv);
    }
    // Serves events and draws until the player drew `expected`, after a
    // restart when `restarts` (a frame step ends without one).
    int settle(int expected, bool restarts = true)
    {
        bool restarted = !restarts;
        int code = -1;
        QElapsedTimer t;
        t.start();
        while (!(restarted && code == expected) && t.elapsed() < 10000) {
            {
                std::unique_lock lock(mutex);
                woken.wait_for(lock, std::chrono::milliseconds(5), [this] { return news; });
                news = false;
            }
            for (mpv_event* e = mpv_wait_event(mpv, 0); e->event_id != MPV_EVENT_NONE; e = mpv_wait_event(mpv, 0))
                if (e->event_id == MPV_EVENT_PLAYBACK_RESTART) restarted = true;
            if (mpv_render_context_update(render) & MPV_RENDER_UPDATE_FRAME) code = draw();
        }
        return code;
    }
    int draw()
    {
        int size[2] = {kSize.width(), kSize.height()};
        size_t stride = size_t(kSize.width()) * 4;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                     {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("rgb0")},
                                     {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                     {MPV_RENDER_PARAM_SW_POINTER, buffer.data()},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_context_render(render, params);
        return barCode(buffer.data(), kSize.width(), kSize.height(), qsizetype(stride));
    }
    int seek(double s, int expected)
    {
        const QByteArray at = QByteArray::number(s, 'f', 6);
        const char* cmd[] = {"seek", at.constData(), "absolute+exact", nullptr};
        mpv_command(mpv, cmd);
        return settle(expected);
    }
    // Replaces what is loaded with `url`, opened paused at `at`.
    int load(const QString& url, double at, int expected)
    {
        const QByteArray file = url.toUtf8();
        const QByteArray options = "start=" + QByteArray::number(at, 'f', 6) + ",pause=yes";
        const char* cmd[] = {"loadfile", file.constData(), "replace", options.constData(), nullptr};
        mpv_command(mpv, cmd);
        return settle(expected);
    }
    int frameStep(int expected)
    {
        const char* cmd[] = {"frame-step", nullptr};
        mpv_command(mpv, cmd);
        return settle(expected, false);
    }
};

// Our player, command to the picture with the expected bar code drawn.
struct OurPlayer {
    PreviewPlayer player{PreviewPlayer::Options{false}};

    explicit OurPlayer(const Composition& cut)
    {
        player.setRenderSize(kSize);
        load(cut, 0, 0);
    }
    bool load(const Composition& cut, double at, int expected)
    {
        player.setCut(cut, at);
        return spin([&] { return barCode(player.latestFrame()) == expected; });
    }
    bool seek(double s, int expected)
    {
        player.seek(s);
        return spin([&] { return barCode(player.latestFrame()) == expected; });
    }
};

// Plain libmpv (ours 0) and our player (1), on key frames every 100 and 12 frames.
void bothPlayersBothGops(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"gop", "ours"})->Args({100, 0})->Args({100, 1})->Args({12, 0})->Args({12, 1});
    b->Iterations(3)->Unit(benchmark::kMillisecond);
}

void BM_Seek(benchmark::State& state)
{
    const int gop = int(state.range(0));
    const bool ours = state.range(1) != 0;
    const QString path = codedClip(gop);
    // Our player plays the file as one piece of a cut.
    const Composition whole = cutOf(path, 1, kClipFrames - 1, 0);
    std::vector<double> ms;
    const std::vector<int> frames = targets(40);
    if (ours) {
        OurPlayer p(whole);
        for (auto _ : state) {
            for (int f : frames) {
                QElapsedTimer t;
                t.start();
                if (!p.seek(double(f) / kFps, f)) state.SkipWithError("wrong frame");
                ms.push_back(double(t.nsecsElapsed()) / 1e6);
            }
        }
    } else {
        RawPlayer p(path);
        for (auto _ : state) {
            for (int f : frames) {
                QElapsedTimer t;
                t.start();
                if (p.seek(double(f) / kFps, f) != f) state.SkipWithError("wrong frame");
                ms.push_back(double(t.nsecsElapsed()) / 1e6);
            }
        }
    }
    report(state, ms);
}
BENCHMARK(BM_Seek)->Apply(bothPlayersBothGops);

void BM_FrameStep(benchmark::State& state)
{
    const int gop = int(state.range(0));
    const bool ours = state.range(1) != 0;
    const QString path = codedClip(gop);
    const Composition whole = cutOf(path, 1, kClipFrames - 1, 0);
    std::vector<double> ms;
    constexpr int kFrom = 737, kSteps = 40;
    if (ours) {
        OurPlayer p(whole);
        for (auto _ : state) {
            p.seek(double(kFrom) / kFps, kFrom);
            for (int i = 1; i <= kSteps; ++i) {
                QElapsedTimer t;
                t.start();
                // A frame step is an exact seek to the next frame's start.
                if (!p.seek(double(kFrom + i) / kFps, kFrom + i)) state.SkipWithError("wrong frame");
                ms.push_back(double(t.nsecsElapsed()) / 1e6);
            }
        }
    } else {
        RawPlayer p(path);
        for (auto _ : state) {
            p.seek(double(kFrom) / kFps, kFrom);
            for (int i = 1; i <= kSteps; ++i) {
                QElapsedTimer t;
                t.start();
                if (p.frameStep(kFrom + i) != kFrom + i) state.SkipWithError("wrong frame");
                ms.push_back(double(t.nsecsElapsed()) / 1e6);
            }
        }
    }
    report(state, ms);
}
BENCHMARK(BM_FrameStep)->Apply(bothPlayersBothGops);

// A cut replaced by an edited one, until the new cut's picture at the same
// kept time is drawn: our player (1) against plain libmpv loading the same
// playlist (0).
void BM_Rebuild(benchmark::State& state)
{
    const int pieces = int(state.range(0));
    const bool ours = state.range(1) != 0;
    const QString path = codedClip(100);
    const int frames = pieces > 100 ? 10 : 50;
    const Composition a = cutOf(path, pieces, frames, frames + 3);
    const Composition b = cutOf(path, pieces, frames, frames + 5);
    std::optional<OurPlayer> our;
    std::optional<RawPlayer> raw;
    if (ours)
        our.emplace(a);
    else
        raw.emplace(path);
    std::vector<double> ms;
    const int piece = pieces / 2;
    const double at = double(piece * frames + 1) / kFps;
    bool flip = false;
    for (auto _ : state) {
        const Composition& next = flip ? a : b;
        const int every = flip ? frames + 3 : frames + 5;
        flip = !flip;
        const int expected = (piece * every) % (kClipFrames - frames) + 1;
        // The playlist is made outside the timing for libmpv alone; ours makes it inside.
        const CompositionPlaylist playlist = ours ? CompositionPlaylist{} : CompositionPlaylist::of(next);
        double playerAt = at;
        for (const CompositionPlaylist::Lead& l : playlist.leads)
            if (l.startS <= at + l.earlyS) playerAt = at + l.earlyS;
        QElapsedTimer t;
        t.start();
        const bool right =
            ours ? our->load(next, at, expected) : raw->load(playlist.url, playerAt, expected) == expected;
        if (!right) state.SkipWithError("wrong frame");
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    report(state, ms);
    state.counters["rss_MB"] = double(bench::statusKB("VmRSS")) / 1024;
}
BENCHMARK(BM_Rebuild)
    ->ArgNames({"pieces", "ours"})
    ->Args({30, 0})
    ->Args({30, 1})
    ->Args({1500, 0})
    ->Args({1500, 1})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// 200 clips of 20 segments (10 kept), facts cached: the composition alone
// (argument 0), and with its playlist (1).
void BM_CompositionFromCachedFacts(benchmark::State& state)
{
    const bool playlist = state.range(0) != 0;
    ExportPlan plan;
    CompositionBuilder::MediaFacts facts;
    for (int c = 0; c < 200; ++c) {
        ExportPlan::Clip clip;
        clip.clipID = QStringLiteral("clip%1").arg(c);
        clip.url = QUrl::fromLocalFile(QStringLiteral("/footage/clip %1.mov").arg(c));
        clip.media.fps = 25;
        clip.media.width = 1920;
        clip.media.height = 1080;
        double laid = 0;
        for (int s = 0; s < 20; ++s) {
            const double start = s * 2.0, end = start + 2.0;
            const bool kept = s % 2 == 0;
            clip.segments.append({start, end, laid, kept ? std::nullopt : std::optional(CutReason::silence)});
            if (kept) laid += 2.0;
        }
        plan.clips.append(clip);
        FFmpegRunner::Probe probe;
        probe.videoCodec = QStringLiteral("h264");
        probe.audioCodec = QStringLiteral("aac");
        probe.width = 1920;
        probe.height = 1080;
        facts.insert(clip.url.toLocalFile(), probe);
    }
    for (auto _ : state) {
        const std::optional<Composition> built = CompositionBuilder::build(plan, true, ExportResolution::source, facts);
        if (playlist) benchmark::DoNotOptimize(CompositionPlaylist::of(*built).url.size());
        benchmark::DoNotOptimize(built->duration);
    }
}
BENCHMARK(BM_CompositionFromCachedFacts)->ArgName("playlist")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The jog at 4× and 8× for two seconds on a cut of 115 pieces (10 frames
// kept, 3 cut, in turn): how far apart its ticks fall (50 ms each, plus what
// a seek holds up the main thread), and how many pictures were drawn.
void BM_Jog(benchmark::State& state)
{
    const double speed = double(state.range(0));
    ExportPlan::Clip clip;
    clip.clipID = QStringLiteral("coded");
    clip.url = QUrl::fromLocalFile(codedClip(100));
    clip.media.fps = kFps;
    double laid = 0;
    for (int f = 0; f + 13 <= kClipFrames; f += 13) {
        clip.segments.append({f / double(kFps), (f + 10) / double(kFps), laid, std::nullopt});
        clip.segments.append({(f + 10) / double(kFps), (f + 13) / double(kFps), laid + 0.4, CutReason::silence});
        laid += 0.4;
    }
    ExportPlan plan;
    plan.clips = {clip};

    auto* player = new PreviewPlayer(PreviewPlayer::Options{false});
    player->setRenderSize(kSize);
    PlayerController controller(player);
    controller.load(plan, {});
    spin([&] { return controller.keptDuration() > 0 && !controller.isRebuilding(); });
    std::vector<double> gaps;
    quint64 drawn = 0;
    for (auto _ : state) {
        controller.seek(0);
        QElapsedTimer clock;
        clock.start();
        double last = -1;
        const QMetaObject::Connection ticks =
            QObject::connect(&controller.jogTick(), &QTimer::timeout, &controller, [&] {
                const double now = double(clock.nsecsElapsed()) / 1e6;
                if (last >= 0) gaps.push_back(now - last);
                last = now;
            });
        const quint64 before = player->frameSerial();
        controller.playForward();
        controller.setSpeed(speed);
        spin([&] { return clock.elapsed() > 2000; });
        controller.pause();
        drawn += player->frameSerial() - before;
        QObject::disconnect(ticks);
    }
    report(state, gaps, "tick_gap_");
    state.counters["tick_gap_max_ms"] = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    state.counters["pictures"] = double(drawn) / double(state.iterations());
}
BENCHMARK(BM_Jog)->Arg(4)->Arg(8)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
