/*
 * Exercises the adjust session as a plain value. handles() draws on two optional handles and puts
 * the incoming one first even while the outgoing side is active, and comparison reaches into the
 * optional values inside a handle.
 */
#include "review/cut_adjust_session.h"

#include <gtest/gtest.h>

using namespace kavri;

namespace {

CutAdjustSession::Handle handle(BoundaryEdge edge, double original, std::optional<double> overrideAtStart = {})
{
    // Each call draws a fresh id, so the tests compare copies of one handle instead of building it
    // twice.
    const CutBoundary::Anchor anchor{QUuid::createUuid(), QStringLiteral("clip-a"), 4, edge};
    return CutAdjustSession::Handle{anchor, original, overrideAtStart};
}

} // namespace

TEST(CutAdjustSession, ListsPresentHandlesInFirst)
{
    CutAdjustSession session;
    session.segment = {4.0, 5.0};
    session.resizeSpace = {2.0, 7.0};
    session.isCut = true;
    EXPECT_TRUE(session.handles().isEmpty());

    const auto out = handle(BoundaryEdge::in, 5.0);
    session.outHandle = out;
    session.active = CutBoundary::Side::out;
    EXPECT_EQ(session.handles(), QList{out});

    const auto in = handle(BoundaryEdge::out, 4.0, 4.2);
    session.inHandle = in;
    EXPECT_EQ(session.handles(), (QList{in, out}));
}

TEST(CutAdjustSession, EqualityCoversEveryField)
{
    CutAdjustSession a;
    a.segment = {4.0, 5.0};
    a.inHandle = handle(BoundaryEdge::out, 4.0);

    CutAdjustSession b = a;
    EXPECT_EQ(a, b);
    b.restoreShowsCuts = true;
    EXPECT_NE(a, b);

    // An override that equals the machine position is still an override.
    CutAdjustSession c = a;
    // Needs a handle in place, since an empty inHandle must not be dereferenced.
    c.inHandle->overrideAtStart = c.inHandle->originalSeconds;
    EXPECT_NE(a, c);
}
