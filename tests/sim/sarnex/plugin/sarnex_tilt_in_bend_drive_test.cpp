// Given drives whose receivers give their solutions alone (no raw observations), replayed by
// sarnex_1103 loosely coupled: 30 s at rest, a cruise at 25 m/s, then a long bend at 1.5 deg/s
// (0.65 m/s^2 across, a force 3.7 deg off the vertical) or a long speeding up, with the receivers
// lost for 30 s from 10 s into it. The receivers last saw a vehicle at speed: the tilt check
// waits its full 20 s of steady force before it reads the force as the vertical, and the bend
// ends before that, so the right tilt the gyros carry stays valid through the outage. Read from
// the velocity residual the filter leaves in the receivers' velocities (about 0.1 m/s), the
// vehicle seemed last seen standing, the check judged after one second and withheld the right
// attitude for the rest of the steady stretch (about 1600 outputs at 50 Hz on each drive).
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "runner/process_runner.h"
#include "support/loader_replay.h"
#include "tests/sim/sarnex/plugin/loose_replay.h"
#include "support/stress_drive.h"

namespace tilt_in_bend {

constexpr double kReportedSigmas = 3.0;

enum class SteadyForce { bend, speeding_up };

nlohmann::json steady_force_in_outage(int receiver_rate_hz, SteadyForce force) {
    const std::string path = std::string(ZEB_SCENARIO_DIR) + "/stress_one_hz_loose.json";
    nlohmann::json scenario = nlohmann::json::parse(runner_test::read_text(path));
    scenario["gnss"]["rate_hz"] = receiver_rate_hz;
    const nlohmann::json steady =
        force == SteadyForce::bend
            ? nlohmann::json{{"type", "turn"}, {"duration_s", 30.0}, {"rate_deg_s", 1.5}}
            : nlohmann::json{{"type", "accelerate"}, {"duration_s", 30.0}, {"target_speed_m_s", 40.0}};
    scenario["segments"] = nlohmann::json::array({
        {{"type", "static"}, {"duration_s", 30.0}},
        {{"type", "accelerate"}, {"duration_s", 15.0}, {"target_speed_m_s", 25.0}},
        {{"type", "constant_speed"}, {"duration_s", 25.0}},
        steady,
        {{"type", "constant_speed"}, {"duration_s", 30.0}},
    });
    scenario["gnss"]["outages"] = nlohmann::json::array({{{"start_s", 80.0}, {"duration_s", 30.0}}});
    return scenario;
}

TEST(SarnexTiltInBend, ASteadyForceAtSpeedInAnOutageKeepsTheRightTiltValid) {
    struct Case {
        std::string name;
        int receiver_rate_hz;
        SteadyForce force;
    };
    const std::vector<Case> cases = {{"one_hz_bend", 1, SteadyForce::bend},
                                     {"two_hz_speeding_up", 2, SteadyForce::speeding_up},
                                     {"five_hz_bend", 5, SteadyForce::bend}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const nlohmann::json scenario = steady_force_in_outage(c.receiver_rate_hz, c.force);
        const loader_replay::Replay run =
            sarnex_loose::replay_loosely_coupled(scenario, "sarnex_tilt_in_bend_" + c.name);
        ASSERT_TRUE(run.ok) << run.error;
        const drivecompare::DriveErrors e =
            stress_drive::judged_errors(run.out, run.truth, kReportedSigmas);
        const stress_drive::FlagHonesty h = stress_drive::flag_honesty(
            run.out, run.truth, kReportedSigmas, stress_drive::judged_from_s);
        std::cout << "sarnex_1103 steady force in outage " << c.name << ": "
                  << stress_drive::figures_line(e) << "\n  " << stress_drive::honesty_line(h)
                  << "\n";
        ASSERT_GT(e.outputs, 0u);
        EXPECT_EQ(e.yaw_deg.count, e.outputs) << "outputs without a valid attitude";
        EXPECT_EQ(h.beyond_by_quantity[2], 0u) << "valid roll or pitch beyond three sigmas";
    }
}

}  // namespace tilt_in_bend
