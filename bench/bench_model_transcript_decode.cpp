// Decoding a two-hour "c1_transcript.json" (about 18,000 words) with the
// document decoder, against a bare QJsonDocument::fromJson of the same bytes.
// The decode benchmark reports the ratio as the counter "vs_bare".

#include "model/transcript_document.h"

#include <QElapsedTimer>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <random>

using namespace kavri;

namespace {

// Encodes the document on the first call and returns the same bytes afterwards, so the benchmarks
// share one input and any of them can run alone. 24 clips of 750 words make 18,000.
const QByteArray& twoHourTranscript()
{
    static const QByteArray bytes = [] {
        constexpr int kClips = 24;         // five-minute clips
        constexpr int kWordsPerClip = 750; // 150 words a minute
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> unit(0, 1);
        const char* vocabulary[] = {"so",      "today", "we",   "are",   "going", "to",    "make",
                                    "bread",   "um",    "the",  "dough", "needs", "about", "twenty",
                                    "minutes", "you",   "know", "and",   "then",  "bake"};
        C1Transcript t;
        t.schemaVersion = 1;
        t.projectID = QStringLiteral("6F1C2A8E-8D2B-4C1E-9A51-0B7C3D9E4F21");
        t.createdAt = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
        t.extraction.signals[QStringLiteral("asr")] = {
            QStringLiteral("asr"), QStringLiteral("1"), Extraction::Status::ok, {}};
        for (int c = 0; c < kClips; ++c) {
            C1Transcript::Clip clip;
            clip.clipID = QStringLiteral("clip_%1").arg(c, 4, 10, QLatin1Char('0'));
            clip.filename = clip.clipID + QStringLiteral(".mov");
            clip.audioSource = C1Transcript::AudioSource::external;
            clip.language = QStringLiteral("en");
            double t0 = 0.2;
            for (int w = 0; w < kWordsPerClip; ++w) {
                TimedWord word;
                // One of 20 entries is "um", so about 900 of the 18,000 words become fillers, and
                // only those carry a fillerConfidence.
                word.text = QString::fromLatin1(vocabulary[rng() % std::size(vocabulary)]);
                word.start = std::round(t0 * 1000) / 1000;
                // Words last 0.15 to 0.45 s, rounded to milliseconds, which keeps the numbers in
                // the JSON short. A start of 0.2 with a draw of 0.5 ends at 0.5, and the next word
                // starts at 0.55.
                word.end = std::round((t0 + 0.15 + 0.3 * unit(rng)) * 1000) / 1000;
                word.confidence = std::round(unit(rng) * 1000) / 1000;
                word.isFiller = word.text == QLatin1String("um");
                if (word.isFiller) word.fillerConfidence = 0.9;
                clip.words.push_back(word);
                t0 = word.end + 0.05;
            }
            clip.audioEvents = std::vector<AudioEvent>{{QStringLiteral("laughter"), 12.5, 13.25}};
            t.clips.push_back(std::move(clip));
        }
        return json::documentEncoder.encode(t);
    }();
    return bytes;
}

void BM_BareFromJson(benchmark::State& state)
{
    // Fetched before the loop, since the first call may have to build and encode the whole
    // document.
    const QByteArray& bytes = twoHourTranscript();
    for (auto _ : state) {
        auto doc = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
}

void BM_TranscriptDecode(benchmark::State& state)
{
    const QByteArray& bytes = twoHourTranscript();
    // A bare parse runs beside every decode, untimed, so that both see the
    // same machine load; their ratio is the figure that matters.
    qint64 decodeNs = 0, bareNs = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        auto doc = C1Transcript::decoder.decode<C1Transcript>(bytes);
        benchmark::DoNotOptimize(doc);
        // Read before PauseTiming, so the cost of pausing stays out of the ratio.
        decodeNs += timer.nsecsElapsed();

        state.PauseTiming();
        timer.start();
        auto bare = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(bare);
        bareNs += timer.nsecsElapsed();
        // Both documents are freed at the end of the body, after timing resumes: the reported time
        // includes those frees, while decodeNs and bareNs do not.
        state.ResumeTiming();
    }
    // A ratio of the summed times, not a mean of ratios per iteration: 90 ms of decoding over 30
    // ms of bare parsing gives 3. The floor of 1 ns rules out a division by zero.
    state.counters["vs_bare"] = double(decodeNs) / double(std::max<qint64>(bareNs, 1));
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
}

// The same document already parsed: what the record coder adds on its own.
void BM_TranscriptFromParsedJson(benchmark::State& state)
{
    // Parsed once, outside the loop; every iteration decodes from this same constant value, so
    // reading the text is never timed.
    const QJsonValue parsed = json::parse(twoHourTranscript());
    for (auto _ : state) {
        auto doc = C1Transcript::decoder.fromJson<C1Transcript>(parsed);
        benchmark::DoNotOptimize(doc);
    }
}

} // namespace

BENCHMARK(BM_BareFromJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranscriptDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranscriptFromParsedJson)->Unit(benchmark::kMillisecond);
