#pragma once

#include "model/error.h"

#include <functional>
#include <stop_token>
#include <utility>

namespace kavri {

// The cancellation token handed down every long operation. A default token
// can never be cancelled. Tokens are cheap to copy and safe to read from any
// thread.
class CancellationToken {
public:
    CancellationToken() noexcept = default;
    CancellationToken(std::stop_token token) noexcept : m_token(std::move(token)) {} // NOLINT: implicit on purpose

    bool isCancelled() const noexcept { return m_token.stop_requested(); }
    bool canBeCancelled() const noexcept { return m_token.stop_possible(); }

    // Throws kavri::Cancelled once the token has fired.
    void throwIfCancelled() const
    {
        if (isCancelled()) throw Cancelled();
    }

    const std::stop_token& stopToken() const noexcept { return m_token; }

private:
    std::stop_token m_token;
};

// Owned by whoever may cancel: the user's Cancel button, a closing window, a
// parent operation.
class CancellationSource {
public:
    CancellationToken token() const noexcept { return CancellationToken(m_source.get_token()); }

    // Fires every token of this source once; later calls do nothing. Returns
    // whether this call was the one that fired.
    bool cancel() noexcept { return m_source.request_stop(); }
    bool isCancelled() const noexcept { return m_source.stop_requested(); }

private:
    std::stop_source m_source;
};

// Calls `onCancel` once when the token fires while this object lives. When the
// token has already fired, it is called at once, inside the constructor.
//
// The call happens on the thread that cancels, so `onCancel` must be
// thread-safe and short: kill a process, abort a reply through a queued call,
// wake a wait. Destruction unregisters; if the call is running on another
// thread at that moment, the destructor waits for it to return.
class CancellationCallback {
public:
    CancellationCallback(const CancellationToken& token, std::function<void()> onCancel)
        : m_callback(token.stopToken(), std::move(onCancel))
    {}
    CancellationCallback(const CancellationCallback&) = delete;
    CancellationCallback& operator=(const CancellationCallback&) = delete;

private:
    std::stop_callback<std::function<void()>> m_callback;
};

} // namespace kavri
