#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "sim/sarnex/adapter/sarnex_simulation.h"
#include "zebdata/zeb_data.h"

namespace sarnex::test {

// Once one of the adapter's own rules has judged, an output in full navigation goes out with
// position, velocity and attitude invalid, their warnings set, and `rule` named for it.
inline void expect_navigating_output_withheld(SarnexSimulation& simulation, const char* rule) {
    namespace df = zeb::data_filter;
    SimulationOutput output{};
    const std::uint8_t full_navigation = 3;
    std::memcpy(&output.navigator[79], &full_navigation, 1);
    output.status.filter_mode = 3;
    output.status.filter_condition = 1;
    ZEB_Data out;
    simulation.translate_filter_output_data(out, output);
    EXPECT_EQ(out.filter_position_llh.samples.at(0).second.valid_flags, 0);
    EXPECT_EQ(out.filter_velocity_ned.samples.at(0).second.valid_flags, 0);
    EXPECT_EQ(out.filter_euler_angles.samples.at(0).second.valid_flags, 0);
    const std::uint16_t warnings = df::FilterStatusFlags::sarnex_position_warning |
                                   df::FilterStatusFlags::sarnex_velocity_warning;
    EXPECT_EQ(out.filter_status.samples.at(0).second.status_flags & warnings, warnings);
    EXPECT_STREQ(simulation.withholding_rule(output), rule);
}

}  // namespace sarnex::test
