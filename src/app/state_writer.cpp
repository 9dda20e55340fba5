/*
 * Hands states to a writer thread through a single slot, m_pending. The mutex guards the slot and
 * both flags; m_wake tells the thread of work, m_idle tells waiting callers that the slot is free
 * or a write has ended.
 */
#include "app/state_writer.h"

namespace kavri::app {

StateWriter::StateWriter() : m_thread([this] { run(); }) {}

StateWriter::~StateWriter()
{
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void StateWriter::save(cloud::StateStore store, PersistedState state)
{
    {
        std::unique_lock lock(m_mutex);
        // A waiting state for another folder must not be lost: write it first.
        if (m_pending && m_pending->store.filePath() != store.filePath())
            m_idle.wait(lock, [this] { return !m_pending; });
        // During a write of A, saving B and then C to the same file leaves only C waiting.
        m_pending = Pending{std::move(store), std::move(state)};
    }
    m_wake.notify_one();
}

void StateWriter::flush()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_pending && !m_writing; });
}

void StateWriter::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_pending || m_stopping; });
        // Tested before m_stopping matters, so a state still waiting at destruction gets written.
        if (!m_pending) break; // stopping with nothing left
        Pending next = std::move(*m_pending);
        m_pending.reset();
        m_writing = true;
        m_idle.notify_all();
        // Released during the write, so save() does not wait for the disk.
        lock.unlock();
        next.store.save(next.state);
        lock.lock();
        m_writing = false;
        m_idle.notify_all();
    }
}

} // namespace kavri::app
