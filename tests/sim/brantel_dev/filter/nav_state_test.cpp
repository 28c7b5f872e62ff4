// Copies of navigation states keep their heading handle on their own attitude and carry the
// heading's valid byte, so that a copied filter goes on as its source would.
#include "sim/brantel_dev/filter/nav_state.h"

#include <gtest/gtest.h>

#include <numbers>

#include "sim/navigation/attitude.h"

namespace brantel_dev {
namespace {

TEST(NavStateCopy, HandlePointsAtTheCopysOwnAttitude) {
    NavState source;
    source.attitude.value = Navigation::euler_to_quaternion(0, 0, 1.0);
    source.heading.valid = 1;
    NavState copy(source);
    EXPECT_EQ(copy.heading.attitude, &copy.attitude);
    EXPECT_TRUE(copy.heading_valid());
    EXPECT_NEAR(heading_of(copy.heading), 1.0, 1e-9);

    NavState assigned;
    assigned = source;
    EXPECT_EQ(assigned.heading.attitude, &assigned.attitude);
    EXPECT_TRUE(assigned.heading_valid());

    source.heading.valid = 0;
    assigned = source;
    EXPECT_FALSE(assigned.heading_valid());

    NavState& self = assigned;
    self.heading.valid = 1;
    assigned = self;
    EXPECT_TRUE(assigned.heading_valid());
}

TEST(NavStateCopy, ConstructionLeavesAnIdentityAttitudeWithAHandleAndNoHeading) {
    const NavState s;
    EXPECT_EQ(s.attitude.value.w, 1.0);
    EXPECT_EQ(s.heading.attitude, &s.attitude);
    EXPECT_FALSE(s.heading_valid());
}

}  // namespace
}  // namespace brantel_dev
