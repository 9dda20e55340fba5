// Matching camera clips against an hour-long external recording.

#include "media/audio_sync.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

using namespace kavri;

namespace {

constexpr std::size_t kPerSecond = AudioSync::kValuesPerSecond;

// Loudness that looks like speech: words of 50 to 400 ms, pauses between.
AudioSync::Envelope speechLike(std::size_t values, unsigned seed)
{
    std::mt19937 gen(seed);
    // Lengths are counted in envelope values, not milliseconds, so another kValuesPerSecond would
    // stretch or shrink the words and pauses.
    std::uniform_int_distribution<int> word(10, 80), pause(4, 120);
    std::uniform_real_distribution<float> level(0.05f, 0.6f), jitter(0.8f, 1.2f);
    AudioSync::Envelope e;
    e.reserve(values);
    while (e.size() < values) {
        const float l = level(gen);
        // Both loops also stop at the requested size, so the last word or pause may be cut short
        // but the length is exact.
        for (int i = word(gen); i > 0 && e.size() < values; --i) e.push_back(l * jitter(gen));
        for (int i = pause(gen); i > 0 && e.size() < values; --i) e.push_back(0.002f * jitter(gen));
    }
    return e;
}

const AudioSync::Envelope& reference()
{
    static const AudioSync::Envelope r = AudioSync::normalize(speechLike(3600 * kPerSecond, 1));
    return r;
}

// A clip cut from the recording at 17 minutes, quieter and noisier.
AudioSync::Envelope clipOf(std::size_t minutes)
{
    // The 3 extra values keep the true offset off a whole second.
    const std::size_t start = 17 * 60 * kPerSecond + 3;
    // Length and seed must equal those in reference(), or the clip would not come from the same
    // recording. The slice must also end within the hour, which limits minutes to 42.
    const AudioSync::Envelope raw = speechLike(3600 * kPerSecond, 1);
    std::mt19937 gen(9);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    AudioSync::Envelope clip(raw.begin() + std::ptrdiff_t(start),
                             raw.begin() + std::ptrdiff_t(start + minutes * 60 * kPerSecond));
    // Noise can push a quiet value below zero; the absolute value keeps loudness non-negative.
    for (float& v : clip) v = std::abs(0.5f * v + noise(gen));
    return AudioSync::normalize(std::move(clip));
}

void BM_MatchAgainstOneHour(benchmark::State& state)
{
    const auto& ref = reference();
    const AudioSync::Envelope clip = clipOf(std::size_t(state.range(0)));
    std::optional<AudioSync::Match> m;
    for (auto _ : state) {
        m = AudioSync::match(clip, ref);
        benchmark::DoNotOptimize(m);
    }
    // The tolerance is far smaller than one envelope step, so a match even one value off fails.
    if (!m || std::abs(m->offsetS - (17 * 60 + 3.0 / kPerSecond)) > 1e-9) state.SkipWithError("wrong match");
    state.counters["confidence"] = m ? m->confidence : 0;
}

BENCHMARK(BM_MatchAgainstOneHour)
    ->ArgName("clip_minutes")
    ->Arg(10)
    ->Arg(30)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

} // namespace
