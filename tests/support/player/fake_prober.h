#pragma once

#include "ui/review/player/player_controller.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace kavri::test {

// What a fake prober was asked, and the gate that holds its probes back.
class ProbeLog : public QObject {
    Q_OBJECT
public:
    int calls = 0;
    QStringList paths;
    // While set, each probe waits for open().
    bool hold = false;
    // Files it cannot read (moved away): left out of its answers.
    QStringList unreadable;

    void open() { Q_EMIT opened(); }

Q_SIGNALS:
    void opened();
};

// A prober that reads every file (but the log's unreadable ones) as a 1080p
// H.264 camera clip with stereo AAC sound. With a log, it records each call there and honours its gate; the
// log is shared, so a probe still waiting when its player is gone finds it.
PlayerController::MediaProber fakeProber(std::shared_ptr<ProbeLog> log = {});

} // namespace kavri::test
