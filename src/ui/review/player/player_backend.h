#pragma once

#include "export/composition.h"

#include <QObject>

#include <optional>

namespace kavri {

// What the player controller asks of a media player: a cut that stays
// loaded while an audition is shown in its place, a rate, exact seeks and a
// periodic report of the shown item's time. PreviewPlayer plays through
// libmpv; tests hand in a recording fake.
class PlayerBackend : public QObject {
    Q_OBJECT

public:
    struct Capabilities {
        bool canPlayReverse = false;
        bool canPlayFastReverse = false;
        bool canPlayFastForward = false; // faster than 2×
    };

    using QObject::QObject;

    // Installs the cut, paused at `atS`; none leaves the player without a cut.
    virtual void setCut(const std::optional<Composition>& cut, double atS) = 0;
    // Shows the audition, paused at 0, in place of the cut, which waits
    // paused where it was; none brings the cut back.
    virtual void setAudition(const std::optional<Composition>& audition) = 0;
    virtual bool showsAudition() const = 0;
    // Whether something is shown (the cut, or an audition).
    virtual bool hasItem() const = 0;
    virtual Capabilities capabilities() const = 0;

    // Act on what is shown.
    virtual void play(double rate) = 0;
    virtual void pause() = 0;
    virtual void seek(double seconds) = 0; // exact, not to a key frame

    // (Re)starts the periodic reports of the shown item's time.
    virtual void observeTime(double intervalS) = 0;
    // The time of the cut's picture on screen now, which the next report
    // would give; none when not known between reports.
    virtual std::optional<double> cutTimeNow() const { return std::nullopt; }

Q_SIGNALS:
    void timeReported(double seconds);
};

} // namespace kavri
