#pragma once

// What a test that stands in for the application hands the services it
// makes, and how it ends them before the session they read goes.

#include "cloud/auth_session.h"
#include "cloud/event_uploader.h"
#include "cloud/footage_uploader.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace kavri::test {

// What `read` answers of `owner`, for a service the test hands it as a
// supplier. It does not keep the owner: a call after the owner went (a
// service calling back into what is gone) answers none and is counted in
// `late`.
template <typename Owner, typename Read>
std::function<std::optional<QString>()> whileAlive(std::weak_ptr<Owner> owner, Read read, std::shared_ptr<int> late)
{
    return [owner = std::move(owner), read = std::move(read), late = std::move(late)]() -> std::optional<QString> {
        if (const auto alive = owner.lock()) return read(*alive);
        ++*late;
        return std::nullopt;
    };
}

// The session's signed-in subject, for the services its owner makes.
inline std::function<std::optional<QString>()> subjectOf(std::weak_ptr<cloud::AuthSession> session,
                                                         std::shared_ptr<int> late)
{
    return whileAlive(
        std::move(session), [](const cloud::AuthSession& s) { return s.sub(); }, std::move(late));
}

// Ends what the uploaders run as their owner goes: no idle send, send or
// drain of theirs runs afterwards, so the session may go next.
inline void endUploads(cloud::EventUploader& events, cloud::FootageUploader& footage)
{
    events.stop();
    footage.stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !events.isSending() && !footage.isDraining(); }, 60000))
        << "an upload did not end";
}

} // namespace kavri::test
