#pragma once

#include "cloud/state_store.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace kavri::app {

// Saves state files on one thread of its own, so the main thread only hands
// over a copy. Saves are kept in order per file and the newest waiting state
// replaces an older one that has not been started: the file always ends up
// holding the last state handed over. The store given with each state is
// pinned to its folder, so a save that waits across an account switch still
// lands in the account it belongs to.
class StateWriter {
public:
    StateWriter();
    ~StateWriter(); // flushes, then stops the thread
    StateWriter(const StateWriter&) = delete;
    StateWriter& operator=(const StateWriter&) = delete;

    void save(cloud::StateStore store, PersistedState state);
    // Returns when every state handed over so far is on disk.
    void flush();

private:
    struct Pending {
        cloud::StateStore store;
        PersistedState state;
    };
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<Pending> m_pending;
    bool m_writing = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace kavri::app
