// The simulation adapter: plug-in frame, run and step timing, input hand-over and outputs.
#include "sim/brantel_gnss_ins/adapter/brantel_simulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

#include "sim/navigation/attitude.h"
#include "support/case_name.h"

namespace {

using case_name::PrintTo;

using json = nlohmann::json;

constexpr std::uint16_t week = 2300;
constexpr double week_start_s = 2300.0 * 604800.0;

// Opens the adapter's steps to the tests.
class SteppedSimulation : public BrantelSimulation {
  public:
    using BrantelSimulation::advance;
    using BrantelSimulation::begin_run;
    using BrantelSimulation::clock_model;
    using BrantelSimulation::dual_antenna;
    using BrantelSimulation::filter_;
    using BrantelSimulation::first_step_gps_ns;
    using BrantelSimulation::get_imu_sample;
    using BrantelSimulation::gps_ephemerides;
    using BrantelSimulation::gps_time_ns;
    using BrantelSimulation::hand_over_observations;
    using BrantelSimulation::hand_over_receiver_solutions;
    using BrantelSimulation::last_pvt_gps_ns;
    using BrantelSimulation::local_time_ns;
    using BrantelSimulation::queue_slow_inputs;
    using BrantelSimulation::receivers;
    using BrantelSimulation::sim_time;
    using BrantelSimulation::step;
    using BrantelSimulation::step_count;
    using BrantelSimulation::time_step;
    using BrantelSimulation::translate_differential_filter_output_data;
};

std::unique_ptr<SteppedSimulation> simulation_with(const json& simulation_settings) {
    auto sim = std::make_unique<SteppedSimulation>();
    sim->init_settings(&simulation_settings);
    sim->initialize();
    return sim;
}

// A stationary IMU at 100 Hz from `first_tow` for `seconds`; each delta-theta sample carries
// its own index in x so that a test can tell which sample a step used.
void add_indexed_imu(ZEB_Data& store, double first_tow, int samples) {
    for (int k = 0; k < samples; ++k) {
        const double time = week_start_s + first_tow + k * 0.01;
        zeb::data_sensor::DeltaTheta theta;
        theta.delta_theta.x = static_cast<float>(k);
        zeb::data_sensor::DeltaVelocity velocity;
        velocity.delta_velocity.z = -0.01F;
        store.delta_theta.add_entry(time, theta);
        store.delta_velocity.add_entry(time, velocity);
        zeb::data_shared::GpsTimestamp stamp{first_tow + k * 0.01, week, 3};
        store.gps_timestamp.add_entry(time, stamp);
    }
}

TEST(PluginFrame, BaseAnswersUnsupportedOperations) {
    InertialSimulation base;
    ZEB_Data a;
    ZEB_Data b;
    EXPECT_FALSE(base.initialize());
    EXPECT_FALSE(base.reset());
    EXPECT_FALSE(base.run(a, b, nullptr));
    EXPECT_FALSE(base.is_data_sufficient(a));
    EXPECT_EQ(base.sim_type(), 0);
    EXPECT_STREQ(base.sim_name(), "Unknown Sim");
}

TEST(PluginFrame, SettingsAreTheSimulationsOwnCopy) {
    InertialSimulation sim;
    json caller = {{"a", 1}};
    EXPECT_TRUE(sim.init_settings(&caller));
    caller["a"] = 2;
    EXPECT_EQ(sim.settings()["a"], 1);

    InertialSimulation copy(sim);
    json second = {{"b", 3}};
    sim.init_settings(&second);
    EXPECT_FALSE(sim.settings().contains("a"));
    EXPECT_EQ(copy.settings()["a"], 1);
    copy = sim;
    EXPECT_EQ(copy.settings()["b"], 3);
}

TEST(PluginFrame, DataIsSufficientWithTimeRotationAndForce) {
    auto sim = std::make_unique<BrantelSimulation>();
    ZEB_Data store;
    EXPECT_FALSE(sim->is_data_sufficient(store));
    add_indexed_imu(store, 100.0, 3);
    EXPECT_TRUE(sim->is_data_sufficient(store));
    store.delta_velocity.clear();
    EXPECT_FALSE(sim->is_data_sufficient(store));
}

TEST(SimulationRun, FirstStepIsOnTheWholeSecondAfterTheStart) {
    auto sim = simulation_with(
        {{"Simulation Configuration", {{"Start Time", 100.3}, {"Stop Time", 101.5}}}});
    ZEB_Data in;
    ZEB_Data out;
    sim->begin_run(in, out);
    EXPECT_EQ(sim->sim_time, 101.0);
    EXPECT_EQ(sim->gps_time_ns, 101'000'000'000);
    EXPECT_EQ(sim->local_time_ns, 250);
}

// Over one hour of 100-Hz samples, the step at n × 10 ms sees the sample stamped at that
// time: each sample is used exactly once (the last one never, as nothing follows it).
TEST(SimulationRun, EveryImuSampleOfAnHourIsUsedExactlyOnce) {
    constexpr int samples = 360'000;
    ZEB_Data in;
    add_indexed_imu(in, 345600.0, samples);
    auto sim = simulation_with(
        {{"Simulation Configuration",
          {{"Start Time", week_start_s + 345600.0}, {"Stop Time", week_start_s + 349200.0}}}});
    ZEB_Data out;
    sim->begin_run(in, out);

    std::vector<int> uses(samples, 0);
    for (int k = 0; k < samples; ++k) {
        const Navigation::ImuSample s = sim->get_imu_sample(in, sim->sim_time);
        if (s.angular_rate.valid) {
            const auto index = static_cast<long>(std::lround(s.angular_rate.value[0] * 0.01));
            ASSERT_GE(index, 0);
            ASSERT_LT(index, samples);
            ++uses[static_cast<std::size_t>(index)];
        }
        sim->advance();
    }
    int used_once = 0;
    for (int k = 0; k < samples; ++k) {
        if (uses[static_cast<std::size_t>(k)] == 1) ++used_once;
        ASSERT_LE(uses[static_cast<std::size_t>(k)], 1) << "sample " << k << " used twice";
    }
    EXPECT_EQ(used_once, samples - 1);
    EXPECT_EQ(uses.back(), 0);
}

// A missing magnetometer reading must not enter the mean as a zero field: nothing is queued.
struct MagnetometerCase {
    const char* name;
    int missing_steps;  // steps at the start of the 20 without a reading in effect
    bool queued;
};

class MagnetometerMean : public ::testing::TestWithParam<MagnetometerCase> {};

TEST_P(MagnetometerMean, IsQueuedOnlyOverTwentyFoundReadings) {
    ZEB_Data in;
    add_indexed_imu(in, 100.0, 200);
    const int missing = GetParam().missing_steps;
    if (missing < 20) {
        for (int k = missing; k < 200; ++k) {
            zeb::data_sensor::ScaledMag mag;
            mag.scaled_mag = zeb::Vector3f{0.2F, 0.0F, 0.4F};
            in.scaled_mag.add_entry(week_start_s + 100.0 + k * 0.01, mag);
        }
    }
    auto sim = simulation_with(
        {{"Simulation Configuration",
          {{"Start Time", week_start_s + 100.0}, {"Stop Time", week_start_s + 101.0}}}});
    ZEB_Data out;
    sim->begin_run(in, out);
    Navigation::ImuSample still;
    for (int k = 0; k < 20; ++k) {
        sim->queue_slow_inputs(in, still);
        sim->advance();
    }
    const auto& ring = sim->filter_.input.magnetometer_inputs[0];
    ASSERT_EQ(ring.size(), GetParam().queued ? 1U : 0U);
    if (GetParam().queued) {
        const auto& mean = ring.at(0).sample;
        EXPECT_TRUE(mean.value.valid);
        EXPECT_EQ(mean.kind, 5);
        EXPECT_NEAR(mean.value.value[0], 0.2, 1e-6);
        EXPECT_NEAR(mean.value.value[2], 0.4, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(Readings, MagnetometerMean,
                         ::testing::Values(MagnetometerCase{"all_found", 0, true},
                                           MagnetometerCase{"first_five_missing", 5, false},
                                           MagnetometerCase{"none_recorded", 20, false}),
                         case_name::ByName());

TEST(SimulationRun, EphemerisOfAHeldSatelliteIsReplacedInPlaceAndTheOldestDropped) {
    ZEB_Data in;
    add_indexed_imu(in, 100.0, 100);
    std::vector<zeb::data_gnss::GpsEphemeris> first(32);
    for (int s = 0; s < 32; ++s)
        first[static_cast<std::size_t>(s)].satellite_id = static_cast<std::uint8_t>(s + 1);
    in.gnss_gps_ephemeris[0].add_entry(week_start_s + 100.0, first);
    std::vector<zeb::data_gnss::GpsEphemeris> second(2);
    second[0].satellite_id = 5;
    second[0].health = 7;
    second[1].satellite_id = 40;
    in.gnss_gps_ephemeris[0].add_entry(week_start_s + 100.5, second);
    in.gnss_gps_ephemeris[0].add_entry(week_start_s + 100.9,
                                       std::vector<zeb::data_gnss::GpsEphemeris>{});

    auto sim =
        simulation_with({{"Simulation Configuration", {{"Start Time", week_start_s + 100.0}}}});
    ZEB_Data out;
    sim->begin_run(in, out);
    sim->hand_over_observations(in);
    EXPECT_EQ(sim->gps_ephemerides.size(), 32U);
    sim->sim_time = week_start_s + 100.6;
    sim->hand_over_observations(in);

    const auto& ring = sim->gps_ephemerides;
    ASSERT_EQ(ring.size(), 32U);
    EXPECT_EQ(ring.at(0).satellite_id, 2);  // satellite 1 dropped for satellite 40
    EXPECT_EQ(ring.at(3).satellite_id, 5);
    EXPECT_EQ(ring.at(3).health, 7);
    EXPECT_EQ(ring.back().satellite_id, 40);
}

TEST(SimulationRun, ReceiverPartsWithoutANewerTimestampWaitForTheNextHandOver) {
    ZEB_Data in;
    add_indexed_imu(in, 100.0, 100);
    zeb::data_gnss::PosLlh llh;
    llh.latitude = 48.0;
    in.gnss_pos_llh[0].add_entry(week_start_s + 100.0, llh);
    in.gnss_pos_llh[0].add_entry(week_start_s + 101.0, llh);
    in.gnss_gps_timestamp[0].add_entry(week_start_s + 100.0,
                                       zeb::data_shared::GpsTimestamp{100.0, week, 3});
    in.gnss_gps_timestamp[0].add_entry(week_start_s + 101.0,
                                       zeb::data_shared::GpsTimestamp{101.0, week, 3});

    auto sim =
        simulation_with({{"Simulation Configuration", {{"Start Time", week_start_s + 100.0}}}});
    ZEB_Data out;
    sim->begin_run(in, out);
    sim->local_time_ns = 1'000'000'000;
    sim->gps_time_ns = static_cast<std::int64_t>(week) * 604'800'000'000'000 + 100'150'000'000;
    sim->hand_over_receiver_solutions(in);
    // Handed over: the bits are cleared and the timestamp remembered.
    EXPECT_EQ(sim->receivers[0].fresh, 0);
    EXPECT_EQ(sim->last_pvt_gps_ns[0],
              static_cast<std::int64_t>(week) * 604'800'000'000'000 + 100'000'000'000);

    sim->local_time_ns += 400'000'000;
    sim->hand_over_receiver_solutions(in);
    // The same timestamp again: the parts stay with their bits for the next hand-over.
    EXPECT_EQ(sim->receivers[0].fresh, brantel_gnss_ins::GnssReceiverRecord::gps_timestamp_part |
                                           brantel_gnss_ins::GnssReceiverRecord::pos_llh_part);
}

TEST(SimulationCopy, ACopyRunsOnItsOwnFilterAndClock) {
    ZEB_Data in;
    add_indexed_imu(in, 100.0, 300);
    auto original = simulation_with(
        {{"Simulation Configuration",
          {{"Start Time", week_start_s + 100.0}, {"Stop Time", week_start_s + 102.0}}}});
    auto copy = std::make_unique<SteppedSimulation>(*original);
    EXPECT_EQ(copy->dual_antenna.filter, &copy->filter_);
    EXPECT_EQ(copy->dual_antenna.clock_model, &copy->clock_model);
    EXPECT_EQ(copy->filter_.clock_model, &copy->clock_model);

    ZEB_Data out;
    copy->run(in, out, nullptr);
    EXPECT_GT(copy->debug_data().size(), 0U);
    EXPECT_EQ(original->debug_data().size(), 0U);
    EXPECT_EQ(original->filter_.imu_step_count, 0);

    auto assigned = std::make_unique<SteppedSimulation>();
    *assigned = *original;
    EXPECT_EQ(assigned->dual_antenna.filter, &assigned->filter_);
    EXPECT_EQ(assigned->filter_.clock_model, &assigned->clock_model);
}

TEST(SimulationRun, OutputsFollowTheOutputPeriodFromTheFirstStep) {
    ZEB_Data in;
    add_indexed_imu(in, 100.0, 300);
    auto sim = simulation_with({{"Simulation Configuration",
                                 {{"Start Time", week_start_s + 100.0},
                                  {"Stop Time", week_start_s + 102.0},
                                  {"Output Data Rate Hz", 5}}}});
    ZEB_Data out;
    ASSERT_TRUE(sim->run(in, out, nullptr));
    const auto& outputs = out.filter_status.samples;
    ASSERT_EQ(outputs.size(), 10U);  // steps 100.00 to 101.99
    EXPECT_DOUBLE_EQ(outputs.front().first, week_start_s + 100.0);
    for (std::size_t i = 1; i < outputs.size(); ++i) {
        EXPECT_NEAR(outputs[i].first - outputs[i - 1].first, 0.2, 1e-6);
    }
    EXPECT_EQ(sim->debug_data().size(), outputs.size());
    // The sensor series are copied in, the filter's own recorded series are not.
    EXPECT_EQ(out.delta_theta.size(), in.delta_theta.size());
}

// The clock model keeps its fit bookkeeping across a reset, so a second run may differ in the
// last bits; it starts its outputs, debug rows and IMU intervals afresh all the same.
TEST(SimulationRun, ASecondRunOfTheSameObjectRepeatsTheFirst) {
    ZEB_Data in;
    add_indexed_imu(in, 100.0, 300);
    auto sim = simulation_with(
        {{"Simulation Configuration",
          {{"Start Time", week_start_s + 100.0}, {"Stop Time", week_start_s + 102.0}}}});
    ZEB_Data first;
    sim->run(in, first, nullptr);
    const std::size_t rows = sim->debug_data().size();
    ZEB_Data second;
    sim->run(in, second, nullptr);
    EXPECT_EQ(sim->debug_data().size(), rows);
    ASSERT_EQ(second.filter_euler_angles.size(), first.filter_euler_angles.size());
    for (std::size_t i = 0; i < first.filter_euler_angles.size(); ++i) {
        const auto& [t1, a] = first.filter_euler_angles.samples[i];
        const auto& [t2, b] = second.filter_euler_angles.samples[i];
        EXPECT_EQ(t1, t2);
        EXPECT_NEAR(a.roll, b.roll, 1e-5) << i;
        EXPECT_NEAR(a.pitch, b.pitch, 1e-5) << i;
        EXPECT_NEAR(a.yaw, b.yaw, 1e-5) << i;
    }
}

// A run begun at GPS week_start_s + 100 s whose filter holds a valid attitude of this yaw (rad).
std::unique_ptr<SteppedSimulation> differential_run_at_yaw(ZEB_Data& in, ZEB_Data& out,
                                                           double yaw_rad) {
    auto sim =
        simulation_with({{"Simulation Configuration", {{"Start Time", week_start_s + 100.0}}}});
    sim->begin_run(in, out);
    auto& state = sim->filter_.solution.state;
    state.frame_attitude.value = Navigation::Quaternion{};
    state.frame_attitude.valid = true;
    state.attitude.value = Navigation::euler_to_quaternion(0.0, 0.0, yaw_rad);
    state.attitude.valid = true;
    return sim;
}

// Differential output: simulated minus recorded, the yaw difference brought into [-pi, pi];
// where the recording has no filter output around the time, the simulated value is written,
// flagged not valid: it is no difference.
TEST(OutputTranslation, DifferentialYawIsWrappedAndMissingRecordsLeaveTheSimulatedValue) {
    ZEB_Data in;
    ZEB_Data out;
    auto sim = differential_run_at_yaw(in, out, 3.1);

    sim->translate_differential_filter_output_data(in, out);
    ASSERT_EQ(out.filter_euler_angles.size(), 1U);
    EXPECT_NEAR(out.filter_euler_angles.samples[0].second.yaw, 3.1, 1e-6);
    EXPECT_EQ(out.filter_euler_angles.samples[0].second.valid_flags, 0);

    zeb::data_filter::EulerAngles recorded;
    recorded.yaw = -3.1F;
    recorded.valid_flags = 1;
    in.filter_euler_angles.add_entry(week_start_s + 100.5, recorded);
    in.filter_euler_angles.add_entry(week_start_s + 101.5, recorded);
    sim->sim_time = week_start_s + 101.0;
    sim->translate_differential_filter_output_data(in, out);
    ASSERT_EQ(out.filter_euler_angles.size(), 2U);
    const auto& difference = out.filter_euler_angles.samples[1].second;
    EXPECT_NEAR(difference.yaw, 6.2 - 2.0 * 3.141592653589793, 1e-5);
    EXPECT_EQ(difference.valid_flags, 1);
}

// At the recording's ends the edge sample is the nearest one within half the recording's period:
// a run's last output at the device output's last sample is a difference like every other, never
// the absolute value (once 6366 km of "ECEF difference" in the last row of a drive). Further out
// there is nothing to compare with and the simulated value stays.
TEST(OutputTranslation, DifferentialRowsAtTheRecordingsEndsAreDifferences) {
    struct Case {
        double time_s;  // after week_start_s + 100
        bool difference;
    };
    // Recorded yaw 0.5 rad at 100.5, 101.0 and 101.5 s (a 2-Hz device output).
    const Case cases[] = {{0.5, true},  {1.5, true},  {1.7, true},  {1.75, true},
                          {1.8, false}, {0.25, true}, {0.2, false}, {1.0, true}};
    for (const Case& c : cases) {
        ZEB_Data in;
        ZEB_Data out;
        auto sim = differential_run_at_yaw(in, out, 0.75);
        zeb::data_filter::EulerAngles recorded;
        recorded.yaw = 0.5F;
        recorded.valid_flags = 1;
        for (const double t : {100.5, 101.0, 101.5}) {
            in.filter_euler_angles.add_entry(week_start_s + t, recorded);
        }
        sim->sim_time = week_start_s + 100.0 + c.time_s;
        sim->translate_differential_filter_output_data(in, out);
        ASSERT_EQ(out.filter_euler_angles.size(), 1U);
        EXPECT_NEAR(out.filter_euler_angles.samples[0].second.yaw, c.difference ? 0.25 : 0.75, 1e-6)
            << "at " << c.time_s << " s";
        EXPECT_EQ(out.filter_euler_angles.samples[0].second.valid_flags, c.difference ? 1 : 0)
            << "at " << c.time_s << " s";
    }
}

// A device output at 10 Hz from 102 to 110 s with a pause from 104 to 106 s. A row without device
// output near it (in the pause, before the start, after the end, or none recorded at all) holds
// the simulated value flagged not valid, never a difference from a value held across the
// stretch; the rows beside it stay differences, flagged valid where the device output is.
TEST(OutputTranslation, DifferentialRowsWithoutDeviceOutputAreNoDifferences) {
    struct Case {
        const char* name;
        double time_s;  // after week_start_s
        bool recorded;  // false: the recording holds no device output at all
        bool difference;
        bool device_valid = true;  // the device's own flag on its output
    };
    const Case cases[] = {
        {"in_step_with_the_device_output", 103.0, true, true},
        {"between_two_device_outputs", 103.05, true, true},
        {"in_the_pause", 105.0, true, false},
        {"in_the_pause_one_period_after_its_last_output", 104.0, true, false},
        {"at_the_pause_within_half_a_period_of_its_last_output", 103.94, true, true},
        {"before_the_device_output_begins", 101.0, true, false},
        {"after_the_device_output_ends", 111.0, true, false},
        {"no_device_output_recorded", 103.0, false, false},
        {"device_output_flagged_not_valid", 103.0, true, true, false},
    };
    for (const Case& c : cases) {
        ZEB_Data in;
        ZEB_Data out;
        auto sim = differential_run_at_yaw(in, out, 0.75);
        zeb::data_filter::EulerAngles recorded;
        recorded.yaw = 0.5F;
        recorded.valid_flags = c.device_valid ? 1 : 0;
        for (int k = 0; c.recorded && k < 80; ++k) {
            const double t = 102.0 + 0.1 * k;
            if (t > 103.95 && t < 105.95) continue;
            in.filter_euler_angles.add_entry(week_start_s + t, recorded);
        }
        sim->sim_time = week_start_s + c.time_s;
        sim->translate_differential_filter_output_data(in, out);
        ASSERT_EQ(out.filter_euler_angles.size(), 1U) << c.name;
        const auto& row = out.filter_euler_angles.samples[0].second;
        EXPECT_NEAR(row.yaw, c.difference ? 0.25 : 0.75, 1e-6) << c.name;
        EXPECT_EQ(row.valid_flags, c.difference && c.device_valid ? 1 : 0) << c.name;
    }
}

TEST(SimulationRun, ProgressGrowsByWholePercentsAndStaysBelowAHundred) {
    ZEB_Data in;
    add_indexed_imu(in, 100.0, 300);
    auto sim = simulation_with(
        {{"Simulation Configuration",
          {{"Start Time", week_start_s + 100.0}, {"Stop Time", week_start_s + 102.0}}}});
    ZEB_Data out;
    std::vector<double> reports;
    sim->run(in, out, [&](double p) { reports.push_back(p); });
    ASSERT_FALSE(reports.empty());
    EXPECT_GE(reports.front(), 1.0);
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i] - reports[i - 1], 1.0);
    EXPECT_LT(reports.back(), 100.0);
}

}  // namespace
