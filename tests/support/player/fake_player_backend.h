/*
 * Stands in for the media player: the controller's calls only store values in public fields, which
 * a test reads and can also set to steer the answers. Nothing plays and no clock runs, so playback
 * times come from the test, through report() or the field now.
 */
#pragma once

#include "ui/review/player/player_backend.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace kavri::test {

// Records what the controller asks of the media player; the test reports
// times with report().
class FakePlayerBackend : public PlayerBackend {
    Q_OBJECT

public:
    using PlayerBackend::PlayerBackend;

    void setCut(const std::optional<Composition>& c, double atS) override
    {
        cut = c;
        cutAt = atS;
        ++cutsSet;
    }
    void setAudition(const std::optional<Composition>& a) override
    {
        audition = a;
        showing = a.has_value();
        // A new audition starts paused; clearing it leaves the rate as it was.
        if (a) rate = 0;
    }
    bool showsAudition() const override { return showing; }
    // Answers for whichever of the two is showing, so a cut set underneath an audition does not
    // count.
    bool hasItem() const override { return showing ? audition.has_value() : cut.has_value(); }
    Capabilities capabilities() const override { return can; }
    void play(double r) override { rate = r; }
    void pause() override { rate = 0; }
    void seek(double s) override { seeks.append(s); }
    void observeTime(double intervalS) override { observedEvery = intervalS; }
    std::optional<double> cutTimeNow() const override { return now; }

    void report(double t) { Q_EMIT timeReported(t); }

    std::optional<Composition> cut;
    std::optional<Composition> audition;
    bool showing = false;
    double cutAt = -1;
    int cutsSet = 0;
    double rate = 0; // 0 while paused
    QList<double> seeks;
    double observedEvery = 0;
    Capabilities can;
    std::optional<double> now; // the picture on screen, ahead of the reports
};

} // namespace kavri::test
