// Given a generated two-antenna drive with GPS, Galileo and GLONASS raw observations (orbits
// and clocks from the generator's own propagation), when the GNSS engine runs at its epochs,
// then each rover's pseudorange rows solve to the antenna's true position and clock, and the
// dual-antenna chain finds the heading with its L1 ambiguities fixed to the injected integers.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <tuple>

#include "support/case_name.h"
#include "tests/sim/sarnex/gnss/generated_inputs.h"
#include "tests/tools/drivegen/collected_drive.h"

namespace sarnex {
namespace {

using drivegen::testing::CollectedDrive;
using zeb::data_gnss::GnssSignalId;

constexpr double c = 299792458.0;

drivegen::Scenario drive_with_glonass(bool pseudorange_noise) {
    drivegen::Scenario s = drivegen::testing::load_example("dual_antenna_60s.json");
    s.gnss.raw.signals.push_back(GnssSignalId::GLONASS_G1CA);
    s.gnss.raw.signals.push_back(GnssSignalId::GLONASS_G2C);
    if (!pseudorange_noise) {
        // The bare geometry, so that taking the engine's own atmosphere model back out of its
        // rows leaves exactly range and clocks.
        s.gnss.raw.pseudorange_noise_m = 0.0;
        s.gnss.raw.atmosphere = false;
    }
    return s;
}

// The drive's records of one epoch, by time of week in ms.
struct EpochRecords {
    const drivegen::GnssSolution* solution[2] = {nullptr, nullptr};
    const drivegen::RawObservationEpoch* raw[2] = {nullptr, nullptr};
    const drivegen::TruthRecord* truth = nullptr;
};

std::map<std::int64_t, EpochRecords> index_epochs(const CollectedDrive& d) {
    std::map<std::int64_t, EpochRecords> epochs;
    for (const auto& g : d.gnss) epochs[g.time_of_week_ms].solution[g.receiver - 1] = &g;
    for (const auto& r : d.raw) epochs[r.time_of_week_ms].raw[r.receiver - 1] = &r;
    for (const auto& t : d.truth) {
        auto it = epochs.find(t.time.time_of_week_ms);
        if (it != epochs.end()) it->second.truth = &t;
    }
    return epochs;
}

// Runs the engine once a second of the drive, at the receiver epochs `ms_into_second` after each
// whole second (0: on them), with the ephemerides filed so far.
template <typename Check>
void run_engine(const drivegen::Scenario& scenario, const CollectedDrive& drive, Check&& check,
                std::int64_t ms_into_second = 0) {
    auto state = std::make_unique<GnssEngineState>();
    auto inputs = std::make_unique<GnssEngineInputs>();
    gnss_engine_initialize(*state);
    std::size_t next_set = 0;
    double previous_azimuth = std::nan("");
    for (const auto& [tow_ms, e] : index_epochs(drive)) {
        while (next_set < drive.ephemerides.size() &&
               drive.ephemerides[next_set].time_of_week_ms <= tow_ms)
            testing::file_ephemerides(*inputs, drive.ephemerides[next_set++]);
        if (tow_ms % 1000 != ms_into_second || !e.raw[0] || !e.raw[1] || !e.truth) continue;
        inputs->receivers[0] = testing::receiver_input(*e.solution[0], *e.raw[0]);
        inputs->receivers[1] = testing::receiver_input(*e.solution[1], *e.raw[1]);
        NavigatorSolution nav = testing::navigator_from_truth(*e.truth, scenario);
        const auto& ned = e.truth->state.ned_to_ecef.m;
        const auto& b = nav.baseline_ecef_m;
        const double north = ned[0][0] * b[0] + ned[1][0] * b[1] + ned[2][0] * b[2];
        const double east = ned[0][1] * b[0] + ned[1][1] * b[1] + ned[2][1] * b[2];
        const double azimuth = std::atan2(east, north);
        nav.reset_flag = std::isnan(previous_azimuth) ? 1 : 0;
        nav.heading_change_rad = std::isnan(previous_azimuth)
                                     ? 0.0
                                     : std::remainder(azimuth - previous_azimuth, 2 * M_PI);
        previous_azimuth = azimuth;
        inputs->navigator = nav;
        gnss_engine_step(*state, *inputs);
        check(*state, *inputs, e);
    }
}

TEST(GeneratedDrive, PseudorangeRowsSolveToTheTruePositionAndClock) {
    // Given a drive whose pseudoranges carry no noise and no atmosphere,
    const drivegen::Scenario scenario = drive_with_glonass(false);
    const CollectedDrive drive = drivegen::testing::generate(scenario);
    int solved = 0;
    int glonass_rows = 0;
    run_engine(
        scenario, drive,
        [&](const GnssEngineState& state, const GnssEngineInputs&, const EpochRecords& e) {
            for (int r = 0; r < 2; ++r) {
                const GnssMeasurementSet& set = r == 0 ? state.receiver1_set : state.receiver2_set;
                const PseudorangeBlock& p = set.pseudorange;
                const AtmosphericCorrections& k = state.corrections[static_cast<std::size_t>(r)];
                // when the engine's own atmosphere model is taken back out of its rows,
                Eigen::MatrixXd a = Eigen::MatrixXd::Zero(8, 6);
                Eigen::VectorXd y = Eigen::VectorXd::Zero(8);
                int rows = 0;
                for (std::size_t n = 0; n < 8; ++n) {
                    if (p.level[n] == 0) continue;
                    const std::size_t s = state.row_slots[static_cast<std::size_t>(r)][n];
                    const double ionosphere = k.sbas_ionosphere[s] != 0.0
                                                  ? k.sbas_ionosphere[s]
                                                  : k.broadcast_ionosphere[s];
                    y(rows) = p.value[n] - ionosphere - k.troposphere[s] - k.group_delay[s] -
                              k.sbas_pseudorange_correction[s];
                    a.row(rows) << p.line_of_sight_x[n], p.line_of_sight_y[n], p.line_of_sight_z[n],
                        p.clock_column[n], p.glonass_column[n], p.galileo_column[n];
                    glonass_rows += p.glonass_column[n] != 0.0;
                    ++rows;
                }
                if (rows < 6) continue;
                // then every row is the antenna's true position and clock seen along its line of
                // sight (the generator has no inter-system bias, so those columns carry nothing),
                const drivegen::GnssSolution& g = *e.solution[r];
                const double bias = drivegen::folded_clock_bias_s(g.clock_bias_s);
                const drivegen::Vec3 truth =
                    g.true_antenna_ecef_m - g.true_antenna_velocity_ecef_m_s * bias;
                // Each satellite is evaluated once, at rover 1's transmit time: rover 2's rows see
                // it where it was when rover 1 measured, ρ̇ · (b1 − b2) further along its range.
                const double rover1_bias =
                    drivegen::folded_clock_bias_s(e.solution[0]->clock_bias_s);
                for (int i = 0; i < rows; ++i) {
                    const std::size_t s =
                        state.row_slots[static_cast<std::size_t>(r)][static_cast<std::size_t>(i)];
                    const auto& o = e.raw[r]->observations[s].raw;
                    const double wavelength = c / carrier_frequency_of_signal(o.signal_id);
                    const double range_rate = -o.doppler * wavelength - c * g.clock_drift_s_s;
                    if (r == 1) y(i) -= range_rate * (rover1_bias - bias);
                }
                for (int i = 0; i < rows; ++i) {
                    const double predicted =
                        a(i, 0) * truth.x + a(i, 1) * truth.y + a(i, 2) * truth.z + a(i, 3) * bias;
                    EXPECT_NEAR(y(i), predicted, 0.1) << "receiver " << r + 1 << " row " << i;
                    EXPECT_EQ(a(i, 3), c);
                }
                // and a least-squares solve returns the antenna where it measured, and its clock.
                const Eigen::VectorXd x =
                    a.topLeftCorner(rows, 4).colPivHouseholderQr().solve(y.head(rows));
                EXPECT_NEAR(x(0), truth.x, 0.3)
                    << "receiver " << r + 1 << " at " << g.time_of_week_ms;
                EXPECT_NEAR(x(1), truth.y, 0.3);
                EXPECT_NEAR(x(2), truth.z, 0.3);
                EXPECT_NEAR(x(3) * c, bias * c, 0.3);
                ++solved;
            }
        });
    EXPECT_GT(solved, 80);
    EXPECT_GT(glonass_rows, 0);
}

TEST(GeneratedDrive, DualAntennaHeadingWithTheInjectedAmbiguitiesFixed) {
    // Given a drive with carrier phases on both antennas and random integer ambiguities,
    const drivegen::Scenario scenario = drive_with_glonass(true);
    const CollectedDrive drive = drivegen::testing::generate(scenario);
    int fixed = 0;
    int late_epochs = 0;
    int glonass_phases = 0;
    run_engine(
        scenario, drive,
        [&](const GnssEngineState& state, const GnssEngineInputs& in, const EpochRecords& e) {
            const DoubleDifferenceSet& l1 = state.dual.l1;
            // GLONASS phases reach the engine but never its double differences.
            for (std::size_t s = 0; s < kRawSlots; ++s)
                glonass_phases += in.receivers[0].raw.constellation[s] == kConstellationGlonass &&
                                  in.receivers[0].raw.availability[s] == 3;
            EXPECT_EQ(l1.constellations[1], 0);
            EXPECT_EQ(state.dual.wide_lane.constellations[1], 0);
            if (e.truth->state.t_s < 20.0) return;
            ++late_epochs;
            const DualAntennaSolution& dual = state.dual_antenna_set;
            if (dual.position.kind != kDualAntennaL1Fix) return;
            ++fixed;
            // then the heading is within 0.5° of the truth,
            const auto& m = e.truth->state.body_to_ned.m;
            const double yaw = std::atan2(m[1][0], m[0][0]);
            EXPECT_LT(std::fabs(std::remainder(dual.course.course - yaw, 2 * M_PI)),
                      0.5 * testing::kDegToRad)
                << "at " << e.truth->state.t_s << " s";
            EXPECT_EQ(dual.course.valid, 1);
            // kind-5 rows are written,
            EXPECT_EQ(dual.pseudorange.level[0], kRowKindL1Fix);
            // and the integers are the injected double-difference ambiguities.
            const auto ambiguity = [&](std::size_t slot) {
                const auto& o1 = e.raw[0]->observations[slot];
                for (const auto& o2 : e.raw[1]->observations) {
                    if (o2.raw.gnss_id == o1.raw.gnss_id &&
                        o2.raw.satellite_id == o1.raw.satellite_id &&
                        o2.raw.signal_id == o1.raw.signal_id)
                        return static_cast<double>(o1.ambiguity_cycles - o2.ambiguity_cycles);
                }
                ADD_FAILURE() << "no rover 2 observation";
                return 0.0;
            };
            for (std::size_t row = 0; row < 8; ++row) {
                if (!(l1.reference_frequency[row] > 0.0)) continue;
                const double injected =
                    ambiguity(l1.reference_slot[row]) - ambiguity(l1.other_slot[row]);
                EXPECT_EQ(state.dual.l1_resolution.candidates.vectors[row], injected)
                    << "row " << row;
            }
        });
    EXPECT_GT(glonass_phases, 0);
    EXPECT_GT(late_epochs, 30);
    EXPECT_GT(fixed, late_epochs * 8 / 10) << fixed << " of " << late_epochs;
    RecordProperty("fixed_epochs", fixed);
}

// A drive with every error source off: no noise, the troposphere the engine's own UNB3 averages,
// the broadcast ephemerides the satellites' true orbits and clocks.
drivegen::Scenario noise_free_drive(double latitude_deg, double longitude_deg,
                                    double time_of_week_s) {
    drivegen::Scenario s = drive_with_glonass(false);
    s.gnss.raw.atmosphere = true;
    s.gnss.raw.troposphere = drivegen::RawObservationSettings::Troposphere::unb3_average;
    s.gnss.horizontal_noise_m = 0.0;
    s.gnss.vertical_noise_m = 0.0;
    s.gnss.velocity_noise_m_s = 0.0;
    s.gnss.raw.carrier_phase_noise_cycles = 0.0;
    s.gnss.raw.doppler_noise_hz = 0.0;
    s.start.position.latitude_rad = latitude_deg * testing::kDegToRad;
    s.start.position.longitude_rad = longitude_deg * testing::kDegToRad;
    s.start.time_of_week_ms = static_cast<std::int64_t>(time_of_week_s * 1000.0);
    return s;
}

// What is left of each satellite's rows against the truth, and the share of it that the
// engine's own approximations explain.
struct Residuals {
    double worst_range_m = 0.0, worst_rate_m_s = 0.0;          // rows against the truth
    double worst_rotation_m = 0.0, worst_rover1_time_m = 0.0;  // approximations, range
    double worst_velocity_m_s = 0.0, worst_travel_m_s = 0.0;   // approximations, rate
    double worst_clock_rate_m_s = 0.0;  // the satellite clock's rate the engine took out
    double worst_left_range_m = 0.0, worst_left_rate_m_s = 0.0;
    int rows = 0;
};

void keep_worst(double& worst, double value) {
    if (std::fabs(value) > std::fabs(worst)) worst = value;
}

constexpr double kEarthRate = 7.2921151467e-5;

// The satellite's position from its ephemeris at GPS time of week t, turned by theta as the
// engine turns it.
std::array<double, 3> turned_position(double t, const BroadcastEphemerisTable& table, std::size_t k,
                                      double theta) {
    std::array<double, 3> p{}, v{};
    double clock = 0.0;
    kepler_satellite_state(t, table, k, p, v, clock);
    const double x = p[0] * std::cos(theta) + p[1] * std::sin(theta);
    const double y = p[1] * std::cos(theta) - p[0] * std::sin(theta);
    return {x, y, p[2]};
}

double first_pseudorange(const drivegen::RawObservationEpoch& raw, std::uint8_t gnss_id,
                         std::uint8_t satellite_id) {
    for (const auto& o : raw.observations)
        if (o.raw.gnss_id == gnss_id && o.raw.satellite_id == satellite_id)
            return o.raw.pseudorange;
    return std::nan("");
}

struct Sky {
    const char* name;
    double latitude_deg, longitude_deg, time_of_week_s;
    // Where the receiver epochs the engine runs at lie: off the half seconds, as a 5-Hz
    // receiver's do at every other filter epoch, the satellites must still be turned into the
    // frame of the epoch itself.
    std::int64_t epoch_ms_into_second = 0;
};

// A failing sky names its place, time and epochs, not its bytes.
void PrintTo(const Sky& sky, std::ostream* os) {
    *os << sky.latitude_deg << " deg N " << sky.longitude_deg << " deg E, time of week "
        << sky.time_of_week_s << " s, epochs " << sky.epoch_ms_into_second
        << " ms after the second";
}

class NoiseFreeSky : public ::testing::TestWithParam<Sky> {};

TEST_P(NoiseFreeSky, ResidualsPerSatellite) {
    const drivegen::Scenario scenario = noise_free_drive(
        GetParam().latitude_deg, GetParam().longitude_deg, GetParam().time_of_week_s);
    const CollectedDrive drive = drivegen::testing::generate(scenario);
    std::map<std::tuple<int, int, int>, Residuals> by_satellite;
    run_engine(
        scenario, drive,
        [&](const GnssEngineState& state, const GnssEngineInputs& in, const EpochRecords& e) {
            const double rover1_bias = drivegen::folded_clock_bias_s(e.solution[0]->clock_bias_s);
            for (int r = 0; r < 2; ++r) {
                const GnssMeasurementSet& set = r == 0 ? state.receiver1_set : state.receiver2_set;
                const drivegen::GnssSolution& g = *e.solution[r];
                const double bias = drivegen::folded_clock_bias_s(g.clock_bias_s);
                const drivegen::Vec3 x =
                    g.true_antenna_ecef_m - g.true_antenna_velocity_ecef_m_s * bias;
                const drivegen::Vec3 v = g.true_antenna_velocity_ecef_m_s;
                for (std::size_t n = 0; n < 8; ++n) {
                    const PseudorangeBlock& p = set.pseudorange;
                    const RangeRateBlock& d = set.range_rate;
                    if (p.level[n] == 0 || d.valid[n] == 0) continue;
                    const std::size_t s = state.row_slots[static_cast<std::size_t>(r)][n];
                    const auto& o = e.raw[r]->observations[s].raw;
                    const std::array<double, 3> u = {p.line_of_sight_x[n], p.line_of_sight_y[n],
                                                     p.line_of_sight_z[n]};
                    const auto along = [&](double ax, double ay, double az) {
                        return u[0] * ax + u[1] * ay + u[2] * az;
                    };
                    Residuals& q = by_satellite[{r + 1, o.gnss_id, o.satellite_id}];
                    const double range = p.value[n] - (along(x.x, x.y, x.z) + c * bias);
                    const double rate = d.value[n] - (along(v.x, v.y, v.z) + c * g.clock_drift_s_s);
                    keep_worst(q.worst_range_m, range);
                    keep_worst(q.worst_rate_m_s, rate);
                    ++q.rows;
                    const SatelliteStateTable& table =
                        *state.satellites.of(static_cast<std::uint8_t>(o.gnss_id));
                    const std::size_t k = o.satellite_id - 1u;
                    // The Earth's turn over the travel time: the engine takes pseudorange / c less
                    // the receiver clock, which still holds the satellite clock's offset.
                    const double phi = kEarthRate * table.clock[k];
                    const double rotation = along(
                        table.x[k] - (table.x[k] * std::cos(phi) + table.y[k] * std::sin(phi)),
                        table.y[k] - (table.y[k] * std::cos(phi) - table.x[k] * std::sin(phi)),
                        0.0);
                    // Rover 2 sees each satellite where rover 1's signal left it.
                    const double pr1 = first_pseudorange(*e.raw[0], o.gnss_id, o.satellite_id);
                    const double satellite_rate = along(table.vx[k], table.vy[k], table.vz[k]);
                    const double rover1_time =
                        r == 0 ? 0.0 : -satellite_rate * (pr1 - o.pseudorange) / c;
                    // The Doppler's travel-time factor 1 / (1 + range rate of the satellite / c).
                    const double travel =
                        -(satellite_rate - along(v.x, v.y, v.z)) * satellite_rate / c;
                    keep_worst(q.worst_rotation_m, rotation);
                    keep_worst(q.worst_rover1_time_m, rover1_time);
                    keep_worst(q.worst_travel_m_s, travel);
                    keep_worst(q.worst_clock_rate_m_s, c * table.clock_drift[k]);
                    keep_worst(q.worst_left_range_m, range - rotation - rover1_time);
                    if (o.gnss_id == 2) {  // GLONASS: its velocity is the integrator's own
                        keep_worst(q.worst_left_rate_m_s, rate - travel);
                        continue;
                    }
                    const BroadcastEphemerisTable& ephemeris = o.gnss_id == 1 ? in.gps : in.galileo;
                    // The velocity formula against the derivative of the position formula.
                    const double t =
                        static_cast<double>(e.raw[0]->time_of_week_ms) * 1e-3 - pr1 / c;
                    const double theta = (pr1 / c - rover1_bias) * kEarthRate;
                    const double h = 0.01;
                    const auto after = turned_position(t + h, ephemeris, k, theta);
                    const auto before = turned_position(t - h, ephemeris, k, theta);
                    const double velocity =
                        satellite_rate -
                        along(after[0] - before[0], after[1] - before[1], after[2] - before[2]) /
                            (2.0 * h);
                    keep_worst(q.worst_velocity_m_s, velocity);
                    keep_worst(q.worst_left_rate_m_s, rate - velocity - travel);
                }
            }
        },
        GetParam().epoch_ms_into_second);
    // then every row is the truth to the millimetre and millimetre per second, once the
    // engine's own approximations are taken out, and those are what is left of it.
    std::printf(
        "rover sat rows | range m: row rotation rover1-time left "
        "| rate mm/s: row velocity travel left | clock rate taken out mm/s\n");
    double worst_range_m = 0.0;
    for (const auto& [key, q] : by_satellite) {
        const auto [rover, system, number] = key;
        std::printf("%d %c%02d %3d | %8.4f %8.4f %8.4f %8.4f | %7.3f %7.3f %7.3f %7.3f | %7.3f\n",
                    rover, "?GRE"[system], number, q.rows, q.worst_range_m, q.worst_rotation_m,
                    q.worst_rover1_time_m, q.worst_left_range_m, 1e3 * q.worst_rate_m_s,
                    1e3 * q.worst_velocity_m_s, 1e3 * q.worst_travel_m_s,
                    1e3 * q.worst_left_rate_m_s, 1e3 * q.worst_clock_rate_m_s);
        EXPECT_LT(std::fabs(q.worst_left_range_m), 1e-3) << rover << " " << system << number;
        EXPECT_LT(std::fabs(q.worst_left_rate_m_s), 1e-3) << rover << " " << system << number;
        keep_worst(worst_range_m, q.worst_range_m);
    }
    EXPECT_GE(by_satellite.size(), 12u);
    // The approximations are no rounding: some satellite's row is a decimetre off.
    EXPECT_GT(std::fabs(worst_range_m), 0.1);
}

// Madrid at the week's start (the ephemerides at their reference), the far north and Tokyo
// nearly two hours from it, the equator at the antimeridian, and the condition matrix's sky
// (47.38 deg N, half an hour from the reference), whose satellite clock rates of up to 1.7 mm/s
// (E07) the rows hold only when the engine takes them out as the generator puts them in. Then the
// 5-Hz receiver's epochs 0.2 s after and before a whole second, near the equator and at the
// matrix's sky: turned into the frame of the nearest half second, their rows were up to 57 and
// 40 m off.
INSTANTIATE_TEST_SUITE_P(GeneratedDrive, NoiseFreeSky,
                         ::testing::Values(Sky{"madrid", 40.4, -3.7, 0.0},
                                           Sky{"tromso", 69.65, 18.96, 352740.0},
                                           Sky{"tokyo", 35.68, 139.69, 259080.0},
                                           Sky{"equator_at_the_date_line", 0.0005, 179.99, 7100.0},
                                           Sky{"zurich", 47.3769, 8.5417, 347400.0},
                                           Sky{"equator_at_5hz", 3.0, 101.7, 347400.0, 200},
                                           Sky{"zurich_at_5hz", 47.3769, 8.5417, 347400.0, 800}),
                         case_name::ByName());

}  // namespace
}  // namespace sarnex
