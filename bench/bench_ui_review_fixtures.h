#pragma once

// What the benchmarks of the review panes share: a player without media and
// the waveforms a reopened project reads from its cache.

#include "review/review_state.h"
#include "review/waveform_store.h"
#include "ui/review/player/player_backend.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QString>

#include <cmath>

namespace kavri::bench {

// A player without media: the panes only read its position and mapping.
class SilentBackend : public PlayerBackend {
public:
    void setCut(const std::optional<Composition>& c, double) override { m_has = c.has_value(); }
    void setAudition(const std::optional<Composition>&) override {}
    bool showsAudition() const override { return false; }
    bool hasItem() const override { return m_has; }
    Capabilities capabilities() const override { return {}; }
    void play(double) override {}
    void pause() override {}
    void seek(double) override {}
    void observeTime(double) override {}

private:
    bool m_has = false;
};

// Gives the review an envelope of `seconds` for each of its tracks, loaded
// through the waveform cache file `cache` as a reopened project has them.
inline void loadWaveforms(ReviewState& review, const QString& cache, int seconds)
{
    QJsonObject tracks;
    for (const auto& key : WaveformStore::keys(review.document().media())) {
        WaveformStore::Envelope values(std::size_t(seconds) * 50);
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = float(0.5 + 0.5 * std::sin(double(i) / 9.0));
        tracks.insert(key.key, WaveformStore::encodeTrack(values));
    }
    QFile file(cache);
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("version"), 1},
                                         {QStringLiteral("rateHz"), 50},
                                         {QStringLiteral("tracks"), tracks}})
                   .toJson(QJsonDocument::Compact));
    file.close();
    auto* store = new WaveformStore;
    QSignalSpy loaded(store, &WaveformStore::loadFinished);
    store->load(review.document().media(), cache);
    loaded.wait(60000);
    review.setWaveforms(store);
}

} // namespace kavri::bench
