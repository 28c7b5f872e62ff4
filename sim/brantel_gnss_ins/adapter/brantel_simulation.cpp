/*
 * Replays a recording through the navigation filter and the dual-antenna engine, step by step on a
 * fixed time grid. Two clocks run side by side: GPS time looks up the recorded samples, local time
 * stamps what the filter gets, and the clock model, renewed about once a second, converts between
 * them. A step feeds the IMU sample, hands over GNSS data and slower sensors, runs the filter,
 * writes outputs when due and then advances both clocks. initialize() has to come before the first
 * run, because it links engine, filter and clock model; run() then resets the remaining state
 * itself.
 */
#include "sim/brantel_gnss_ins/adapter/brantel_simulation.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "sim/brantel_gnss_ins/adapter/output_translation.h"
#include "sim/brantel_gnss_ins/adapter/standing_in_solution.h"
#include "sim/brantel_gnss_ins/dual_antenna/gps_stamp_time.h"
#include "sim/frame/copy_groups.h"

using namespace brantel_gnss_ins;

namespace {

constexpr std::int64_t ns_per_s = 1'000'000'000;
// A receiver solution or observation set is handed over at most once per GNSS epoch.
constexpr std::int64_t handover_gap_ns = 180'000'000;
// Also sets the rhythm at which pressure and odometer samples are queued.
constexpr int magnetometer_mean_steps = 20;

std::int64_t stamp_gps_ns(std::uint16_t week, double tow) { return gps_stamp_ns(week, tow); }

// The GNSS epoch nearest to x; an exact half rounds down.
std::int64_t nearest_epoch(std::int64_t x, std::int64_t period) {
    // With a period of 200 ms, 1300 ms gives 6 with a remainder of exactly 100 ms and stays at 6,
    // while 1310 ms gives 7.
    return x / period + (x % period > period / 2 ? 1 : 0);
}

// Steps of a run: (stop − start) / step truncated; a negative span runs until the first step
// passes the stop time, and a span too long to count is as good as unlimited.
std::uint64_t step_limit(double start, double stop, double step) {
    const double quotient = (stop - start) / step;
    // A zero span divided by a zero step is NaN, which fails both comparisons below and would
    // reach the integer cast, where its result is undefined.
    if (std::isnan(quotient)) return 0;
    // The bound is 2 to the power 64, the first value that no longer fits the return type. Below
    // it the fraction is cut off: a span of 10.1 s at 0.25 s gives 40.4 and so 40 steps.
    if (quotient < 0.0 || quotient >= 18446744073709551616.0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(quotient);
}

// Galileo ephemerides share the GPS record layout field for field.
zeb::data_gnss::GpsEphemeris as_gps_layout(const zeb::data_gnss::GalileoEphemeris& e) {
    // The asserts check size and copyability, not the order of the fields. A change to either
    // record that keeps its size still compiles, so the two layouts have to be kept in step by
    // hand.
    static_assert(sizeof(zeb::data_gnss::GalileoEphemeris) == sizeof(zeb::data_gnss::GpsEphemeris));
    static_assert(std::is_trivially_copyable_v<zeb::data_gnss::GalileoEphemeris>);
    static_assert(std::is_trivially_copyable_v<zeb::data_gnss::GpsEphemeris>);
    return std::bit_cast<zeb::data_gnss::GpsEphemeris>(e);
}

// Keeps one record per satellite. A newer record overwrites the old one in place instead of
// joining the end, and if a list names a satellite twice, the later record stays.
template <class Ephemeris>
void keep_ephemerides(RingBuffer<zeb::data_gnss::GpsEphemeris, 32>& ring,
                      const std::vector<Ephemeris>& records) {
    for (const Ephemeris& record : records) {
        zeb::data_gnss::GpsEphemeris e;
        if constexpr (std::is_same_v<Ephemeris, zeb::data_gnss::GpsEphemeris>) {
            e = record;
        } else {
            e = as_gps_layout(record);
        }
        bool replaced = false;
        for (std::size_t i = 0; i < ring.size() && !replaced; ++i) {
            if (ring.at(i).satellite_id == e.satellite_id) {
                ring.at(i) = e;
                replaced = true;
            }
        }
        if (!replaced) ring.push_back(e);
    }
}

// The ring's records oldest first, as the plain array that the engine reads.
std::uint32_t flatten(const RingBuffer<zeb::data_gnss::GpsEphemeris, 32>& ring,
                      std::array<zeb::data_gnss::GpsEphemeris, 32>& array) {
    // Ring and array both have 32 places, so the index stays in range. Places past the returned
    // count keep what the caller put there, and the reader must go by the count.
    for (std::size_t i = 0; i < ring.size(); ++i) array[i] = ring.at(i);
    return static_cast<std::uint32_t>(ring.size());
}

// The entries stay in the ring with their times and only lose their valid flag, so ring sizes and
// order don't change.
template <class T, std::size_t N>
void invalidate_samples(RingBuffer<QueuedSample<T>, N>& ring) {
    for (std::size_t i = 0; i < ring.size(); ++i) ring.at(i).sample.value.valid = false;
}

template <class Set, std::size_t N>
void invalidate_sets(RingBuffer<Set, N>& ring) {
    for (std::size_t i = 0; i < ring.size(); ++i) {
        auto& records = ring.at(i).records;
        for (std::size_t k = 0; k < records.size(); ++k) records.at(k).value.valid = false;
    }
}

}  // namespace

BrantelSimulation::BrantelSimulation() = default;

// A copy's engine and filter must work on the copy's own filter and clock model: left
// pointing at the original, a run of the copy would feed the original's filter.
BrantelSimulation::BrantelSimulation(const BrantelSimulation& other)
    : InertialSimulation(other),
      initialized(other.initialized),
      filter_(other.filter_),
      dual_antenna(other.dual_antenna),
      clock_model(other.clock_model),
      settings_values(other.settings_values),
      sim_time(other.sim_time),
      previous_imu_time(other.previous_imu_time),
      time_step(other.time_step),
      last_output_time(other.last_output_time),
      step_count(other.step_count),
      first_step_gps_ns(other.first_step_gps_ns),
      local_time_ns(other.local_time_ns),
      gps_time_ns(other.gps_time_ns),
      last_pvt_handover_ns(other.last_pvt_handover_ns),
      last_vehicle_velocity_ns(other.last_vehicle_velocity_ns),
      last_heading_ns(other.last_heading_ns),
      last_observation_gps_ns(other.last_observation_gps_ns),
      last_observation_handover_ns(other.last_observation_handover_ns),
      clock_upkeep_armed(other.clock_upkeep_armed),
      summary_entries_written(other.summary_entries_written),
      mag_accumulator(other.mag_accumulator),
      mag_valid_steps(other.mag_valid_steps),
      gps_ephemerides(other.gps_ephemerides),
      galileo_ephemerides(other.galileo_ephemerides),
      debug_rows(other.debug_rows),
      withheld(other.withheld),
      held_navigation(other.held_navigation) {
    // A member added to the class has to be copied here or in the list above, and in the
    // assignment operator as well, or the two ways of copying give different objects.
    receivers[0] = other.receivers[0];
    receivers[1] = other.receivers[1];
    last_pvt_gps_ns[0] = other.last_pvt_gps_ns[0];
    last_pvt_gps_ns[1] = other.last_pvt_gps_ns[1];
    relink(other);
}

BrantelSimulation& BrantelSimulation::operator=(const BrantelSimulation& other) {
    if (this == &other) return *this;
    InertialSimulation::operator=(other);
    initialized = other.initialized;
    filter_ = other.filter_;
    receivers[0] = other.receivers[0];
    receivers[1] = other.receivers[1];
    dual_antenna = other.dual_antenna;
    clock_model = other.clock_model;
    settings_values = other.settings_values;
    sim_time = other.sim_time;
    previous_imu_time = other.previous_imu_time;
    time_step = other.time_step;
    last_output_time = other.last_output_time;
    step_count = other.step_count;
    first_step_gps_ns = other.first_step_gps_ns;
    local_time_ns = other.local_time_ns;
    gps_time_ns = other.gps_time_ns;
    last_pvt_gps_ns[0] = other.last_pvt_gps_ns[0];
    last_pvt_gps_ns[1] = other.last_pvt_gps_ns[1];
    last_pvt_handover_ns = other.last_pvt_handover_ns;
    last_vehicle_velocity_ns = other.last_vehicle_velocity_ns;
    last_heading_ns = other.last_heading_ns;
    last_observation_gps_ns = other.last_observation_gps_ns;
    last_observation_handover_ns = other.last_observation_handover_ns;
    clock_upkeep_armed = other.clock_upkeep_armed;
    summary_entries_written = other.summary_entries_written;
    mag_accumulator = other.mag_accumulator;
    mag_valid_steps = other.mag_valid_steps;
    gps_ephemerides = other.gps_ephemerides;
    galileo_ephemerides = other.galileo_ephemerides;
    debug_rows = other.debug_rows;
    withheld = other.withheld;
    held_navigation = other.held_navigation;
    // Has to follow the member copies, since those bring over the pointers that it redirects.
    relink(other);
    return *this;
}

// Redirects only the pointers that led to the other object's own members. A pointer that was null
// or led elsewhere stays as the member copy left it, so copying an object that was never
// initialized creates no links.
void BrantelSimulation::relink(const BrantelSimulation& other) {
    if (other.filter_.clock_model == &other.clock_model) filter_.clock_model = &clock_model;
    if (other.dual_antenna.filter == &other.filter_) dual_antenna.filter = &filter_;
    if (other.dual_antenna.clock_model == &other.clock_model)
        dual_antenna.clock_model = &clock_model;
}

BrantelSimulation::~BrantelSimulation() = default;

double BrantelSimulation::seconds_from_ns(std::int64_t ns) {
    // Nanosecond counts of about 1e18 are too large for a double to hold exactly, so whole seconds
    // and the rest are converted apart: 1200000000250000000 ns gives 1200000000 + 0.25. The sum is
    // still rounded to about 1e-7 s, hence the allowance in step().
    return static_cast<double>(ns / ns_per_s) + static_cast<double>(ns % ns_per_s) * 1e-9;
}

bool BrantelSimulation::initialize() {
    filter_.initialize_filter(clock_model);
    // reset() and begin_run() don't set these two links; they rely on this method having run.
    dual_antenna.filter = &filter_;
    dual_antenna.clock_model = &clock_model;
    dual_antenna.reset();
    settings_values.output_period = 0.2;
    initialized = true;
    return true;
}

// Clears the state of a run but leaves the settings and the engine's links alone. The zeroed
// hand-over times mean that nothing has been handed over yet, so their gates open once local time
// exceeds 180 ms. begin_run() calls this first and sets the start times afterwards.
bool BrantelSimulation::reset() {
    filter_.initialize_filter(clock_model);
    clock_model.reset();
    dual_antenna.reset();
    step_count = 0;
    local_time_ns = 0;
    gps_time_ns = 0;
    last_pvt_gps_ns[0] = 0;
    last_pvt_gps_ns[1] = 0;
    last_pvt_handover_ns = 0;
    last_vehicle_velocity_ns = 0;
    last_heading_ns = 0;
    last_observation_gps_ns = 0;
    last_observation_handover_ns = 0;
    gps_ephemerides.clear();
    galileo_ephemerides.clear();
    // A second run of the same object starts like the first: its IMU intervals, first output,
    // magnetometer mean, clock upkeep and receiver parts owe nothing to the earlier run.
    previous_imu_time = 0.0;
    last_output_time = 0.0;
    mag_accumulator = Vector3(0.0);
    mag_valid_steps = 0;
    clock_upkeep_armed = false;
    summary_entries_written = 0;
    receivers[0] = GnssReceiverRecord{};
    receivers[1] = GnssReceiverRecord{};
    debug_rows.clear();
    withheld.clear();
    held_navigation.clear();
    return false;
}

nlohmann::json BrantelSimulation::settings_keys() {
    // The reader looks every key up, which adds an absent one as null: reading an empty object
    // (with a heading method, so that "Initial Heading" is looked up too) leaves them all.
    nlohmann::json probe = {{"Quenby Filter Configuration", {{"Heading Alignment Method", 1}}}};
    // These are throwaway targets; what counts is the set of keys that the reader adds to the
    // probe.
    brantel_gnss_ins::SimulationSettings simulation;
    brantel_gnss_ins::FilterSettings filter;
    double gp_values[4] = {};
    brantel_gnss_ins::apply_simulation_settings(probe, simulation, filter, gp_values);
    return probe;
}

SimulationType BrantelSimulation::sim_type() { return SIMULATION_TYPE_BRANTEL; }

const char* BrantelSimulation::sim_name() { return "BRANTEL (brantel_gnss_ins_dev)"; }

// Either form of rotation and of force will do, as will either time stamp. GNSS, magnetometer and
// the other aiding data are optional, and only presence is checked, not whether the series overlap
// in time.
bool BrantelSimulation::is_data_sufficient(ZEB_Data& data) {
    const bool time = data.gps_timestamp.size() > 0 || data.sensor_gps_timestamp.size() > 0;
    const bool rotation = data.delta_theta.size() > 0 || data.scaled_gyro.size() > 0;
    const bool force = data.delta_velocity.size() > 0 || data.scaled_accel.size() > 0;
    return time && rotation && force;
}

void BrantelSimulation::set_simulation_settings() {
    apply_simulation_settings(settings_, settings_values, filter_.settings, filter_.gp_values);
}

// Looks at the whole recording before the first step, so a velocity that appears late in the run
// counts too.
bool BrantelSimulation::recording_holds_receiver_velocities(const ZEB_Data& in) {
    for (int i = 0; i < 2; ++i)
        if (in.gnss_vel_ned[i].size() > 0 || in.gnss_vel_ecef[i].size() > 0) return true;
    return false;
}

// The order matters: reset() zeroes the times that are set at the end, and the settings must be
// read before their start time and output switches are used. The output is emptied here, so it
// must not be the same object as the input.
void BrantelSimulation::begin_run(ZEB_Data& in, ZEB_Data& out) {
    withheld.clear();
    held_navigation.clear();
    reset();
    set_simulation_settings();
    filter_.receiver_speed_expected = recording_holds_receiver_velocities(in);
    time_step = step_length_s;
    out.clear();
    copy_groups(in, out, settings_values.enable_imu_output, settings_values.enable_gnss_output,
                false, true);

    // The BRANTEL filters start on a whole GPS second.
    first_step_gps_ns = truncate_to_nanoseconds(std::ceil(settings_values.start_time));
    gps_time_ns = first_step_gps_ns;
    sim_time = seconds_from_ns(gps_time_ns);
    local_time_ns = first_local_time_ns;
}

bool BrantelSimulation::run(ZEB_Data& in, ZEB_Data& out,
                            const std::function<void(double)>& progress) {
    begin_run(in, out);
    const std::uint64_t steps =
        step_limit(settings_values.start_time, settings_values.stop_time, time_step);
    double last_reported = 0.0;
    for (std::uint64_t i = 0; i < steps; ++i) {
        step(in, out);
        // The step count comes from the unrounded start time, but the first step lies on the next
        // whole second. From 100.2 s to 110.2 s the count covers 10 s beginning at 101 s, and this
        // test ends the run once the clock has passed 110.2 s. It also ends runs whose step count
        // is unlimited.
        if (sim_time > settings_values.stop_time) break;
        if (progress) {
            const double p = static_cast<double>(i) / static_cast<double>(steps) * 100.0;
            // Reports when progress has grown by at least one point, not on each step. With an
            // unlimited count the percentage stays near zero and nothing is reported.
            if (p - last_reported >= 1.0) {
                progress(p);
                last_reported = p;
            }
        }
    }
    return true;
}

void BrantelSimulation::step(ZEB_Data& in, ZEB_Data& out) {
    const std::int64_t period = settings_values.gnss_period_ns;
    // The engine holds the period in 32 signed bits, which fits values up to 2147483647 ns, a
    // little over 2.1 s.
    dual_antenna.epoch_period_ns = static_cast<std::int32_t>(static_cast<std::uint32_t>(period));
    dual_antenna.set_constellation(DualAntennaEngine::gps, true);
    dual_antenna.set_constellation(DualAntennaEngine::galileo, true);

    upkeep_clock();
    const ImuSample imu = feed_imu(in);

    const double t = sim_time;
    // The outage limits count from the start time in the settings, and both ends are exclusive:
    // with a start of 100 s and limits of 10 and 30, it covers the steps between 110 s and 130 s.
    const bool in_outage = settings_values.gnss_outage_enabled &&
                           settings_values.start_time + settings_values.gnss_outage_start < t &&
                           t < settings_values.start_time + settings_values.gnss_outage_stop;

    hand_over_receiver_solutions(in);
    if (!in_outage && local_time_ns > last_observation_handover_ns + handover_gap_ns) {
        hand_over_observations(in);
    }
    queue_slow_inputs(in, imu);
    // Comes after all the queueing and before the filter step, so that samples queued in this very
    // step are caught as well as older ones still waiting in the rings.
    if (in_outage) invalidate_gnss_inputs();

    filter_.imu_step(local_time_ns);
    filter_.update_step();

    // Step times are GPS seconds of about 1e9, whose differences carry rounding of a few
    // 1e-7 s: without the allowance an output would now and then come one step early.
    if (t - last_output_time > settings_values.output_period - time_step + time_tolerance_s) {
        write_outputs(in, out);
    }
    advance();
}

// Once per GPS second, on the first step of the second half-turn after the half-second mark:
// the model learns the local time of the whole second.
void BrantelSimulation::upkeep_clock() {
    const std::int64_t g = gps_time_ns;
    const std::int64_t l = local_time_ns;
    const std::int64_t r = g % ns_per_s;
    // A run starts on a whole second with this flag off, so its first step does no upkeep; the
    // first mark is set one second later.
    if (r > ns_per_s / 2) clock_upkeep_armed = true;
    if (!(clock_upkeep_armed && r < ns_per_s / 2)) return;
    if (clock_model.fit_valid()) {
        Navigation::ClockModelTerms& pending = clock_model.pending_changes();
        // Adds the whole seconds by which the present fit is off, with the fraction cut: an error
        // of 3.2 s adds 3, one of 0.4 s adds nothing. It has to be worked out before the new mark
        // and fit change the conversion it uses.
        pending.n += (g - clock_model.to_gps_time(l)) / ns_per_s;
        pending.time_of_week_known = true;
        pending.week_known = true;
    }
    clock_model.add_time_mark(l);
    clock_model.fit(l);
    clock_model.apply_pending();
    clock_upkeep_armed = false;
}

ImuSample BrantelSimulation::feed_imu(ZEB_Data& in) {
    ImuSample s = get_imu_sample(in, sim_time);
    // The sample was looked up by GPS time but is stamped with local time, on which the filter
    // step runs.
    s.time = Timestamp{local_time_ns, 0, true};
    filter_.input.monitor.monitor_imu_sample(s);

    const Quaternion q = s.delta_rotation().value;
    Vector3 rotation(0.0);
    if (q.vector_norm >= 2.220446049250313e-16) {
        // Turns the quaternion into a rotation vector, angle times axis. For 90 degrees about z, w
        // and z are both 0.7071, the scale is 1.5708 / 0.7071 = 2.221 and the z component becomes
        // 1.5708. Below the limit tested above, the rotation is taken as zero, which avoids
        // dividing by zero.
        const double scale = 2.0 * std::atan2(q.vector_norm, q.w) / q.vector_norm;
        rotation = Vector3(q.x * scale, q.y * scale, q.z * scale);
    }
    dual_antenna.propagate_with_imu(local_time_ns, rotation);
    // Runs on each step, after the propagation to this time. Observations are handed over later in
    // the step, so they can be processed in the next step at the earliest.
    dual_antenna.process_epoch();
    return s;
}

void BrantelSimulation::hand_over_receiver_solutions(ZEB_Data& in) {
    const std::int64_t period = settings_values.gnss_period_ns;
    // Opens in the second half of a GNSS period only: with 200 ms, when more than 100 ms of it
    // have passed. The test stands before the loop, so receiver 2 can still follow receiver 1 in
    // the same step although the hand-over time is shared.
    if (!(local_time_ns - last_pvt_handover_ns > handover_gap_ns &&
          gps_time_ns % period > period / 2)) {
        return;
    }
    const double t = sim_time;
    for (int i = 0; i < 2; ++i) {
        // The record outlives the step. Its fresh bits gather the parts found since the last
        // hand-over, including those found in steps without a newer time stamp.
        GnssReceiverRecord& record = receivers[i];
        double found_time = 0.0;
        const auto* stamp = find_sample_at_or_before(in.gnss_gps_timestamp[i], t, found_time);
        if (stamp != nullptr) {
            record.gps_timestamp = *stamp;
            record.fresh |= GnssReceiverRecord::gps_timestamp_part;
        }
        if (const auto* p = find_sample_at_or_before(in.gnss_pos_ecef[i], t, found_time)) {
            record.pos_ecef = *p;
            record.fresh |= GnssReceiverRecord::pos_ecef_part;
        }
        if (const auto* v = find_sample_at_or_before(in.gnss_vel_ecef[i], t, found_time)) {
            record.vel_ecef = *v;
            record.fresh |= GnssReceiverRecord::vel_ecef_part;
        }
        if (const auto* p = find_sample_at_or_before(in.gnss_pos_llh[i], t, found_time)) {
            record.pos_llh = *p;
            record.fresh |= GnssReceiverRecord::pos_llh_part;
        }
        if (const auto* v = find_sample_at_or_before(in.gnss_vel_ned[i], t, found_time)) {
            record.vel_ned = *v;
            record.fresh |= GnssReceiverRecord::vel_ned_part;
        }
        if (const auto* c = find_sample_at_or_before(in.gnss_clock_info_2[i], t, found_time)) {
            record.clock_info_2 = *c;
            record.fresh |= GnssReceiverRecord::clock_info_2_part;
        }
        // Without a time stamp the solution can't be placed in time, so the parts stay in the
        // record for a later step.
        if (stamp == nullptr) continue;
        const std::int64_t n = stamp_gps_ns(stamp->week_number, stamp->tow);
        // A lookup can return the same sample again on later steps; only a later stamp than this
        // receiver's last one leads to a hand-over.
        const bool newer = n > last_pvt_gps_ns[i];
        last_pvt_gps_ns[i] = n;
        if (newer) {
            dual_antenna.add_receiver_solution(static_cast<std::uint8_t>(i + 1), record);
            // The judgement needs the solution's time on the local clock, which only a valid clock
            // model can give.
            if (clock_model.is_valid())
                judge_standing_in(filter_, static_cast<std::uint8_t>(i + 1), record,
                                  clock_model.to_local_time(n));
            // Cleared only after both calls above have been given the record with its bits.
            record.fresh = 0;
            last_pvt_handover_ns = local_time_ns;
        }
    }
}

void BrantelSimulation::hand_over_observations(ZEB_Data& in) {
    const double t = sim_time;
    double found_time = 0.0;
    // Ephemerides come from the first receiver alone and serve both antennas. They are kept even
    // when the observations below turn out to be missing or not yet due.
    if (const auto* list = find_sample_at_or_before(in.gnss_gps_ephemeris[0], t, found_time)) {
        keep_ephemerides(gps_ephemerides, *list);
    }
    if (const auto* list = find_sample_at_or_before(in.gnss_galileo_ephemeris[0], t, found_time)) {
        keep_ephemerides(galileo_ephemerides, *list);
    }
    auto* raw1 = find_sample_at_or_before(in.gnss_raw[0], t, found_time);
    auto* raw2 = find_sample_at_or_before(in.gnss_raw[1], t, found_time);
    if (raw1 != nullptr) {
        for (auto& observation : *raw1) observation.receiver_id = 1;
    }
    if (raw2 != nullptr) {
        for (auto& observation : *raw2) observation.receiver_id = 2;
    }
    // The engine is given both antennas' observations together, so one set alone is not handed
    // over.
    if (raw1 == nullptr || raw2 == nullptr) return;

    // The first observation of antenna 1 dates the pair, or that of antenna 2 if the first set is
    // empty. With both empty this stays zero, which is never later than the last hand-over, and
    // the method returns below.
    std::int64_t o = 0;
    if (!raw1->empty()) {
        o = stamp_gps_ns(raw1->front().week_number, raw1->front().time_of_week);
    } else if (!raw2->empty()) {
        o = stamp_gps_ns(raw2->front().week_number, raw2->front().time_of_week);
    }
    const std::int64_t period = settings_values.gnss_period_ns;
    // The observations must be new and belong to the same epoch as receiver 1's latest solution.
    // With a 200 ms period, observations at 10.200 s and a solution at 10.198 s both give epoch 51
    // and match. This relies on step() handing over the solutions first.
    if (!(o > last_observation_gps_ns &&
          nearest_epoch(o, period) == nearest_epoch(last_pvt_gps_ns[0], period))) {
        return;
    }
    std::array<zeb::data_gnss::GpsEphemeris, 32> gps{};
    std::array<zeb::data_gnss::GpsEphemeris, 32> galileo{};
    const std::uint32_t gps_count = flatten(gps_ephemerides, gps);
    const std::uint32_t galileo_count = flatten(galileo_ephemerides, galileo);
    dual_antenna.add_raw_observations(raw1->data(), static_cast<std::uint32_t>(raw1->size()),
                                      raw2->data(), static_cast<std::uint32_t>(raw2->size()),
                                      gps.data(), gps_count, galileo.data(), galileo_count, nullptr,
                                      0);
    last_observation_gps_ns = o;
    last_observation_handover_ns = local_time_ns;
}

void BrantelSimulation::queue_slow_inputs(ZEB_Data& in, const ImuSample& imu) {
    const double t = sim_time;
    const std::int64_t l = local_time_ns;
    SensorInput& input = filter_.input;

    // The magnetometer mean of the last 20 steps, each reading turned into the latest body
    // frame as the body rotates. Only a mean over 20 found readings is queued: a missing
    // reading would otherwise enter the mean as a zero field.
    const auto m = get_magnetometer_sample(in, t);
    // The sign is negative because a fixed field seen from a turning body turns the other way: at
    // 0.1 rad/s and a step of 0.01 s the sum is turned by -0.001 rad.
    const Quaternion qm = rotation_vector_to_quaternion(imu.angular_rate.value * -time_step);
    mag_accumulator =
        quaternion_rotate(qm, mag_accumulator) + m.value.value * (1.0 / magnetometer_mean_steps);
    if (m.value.valid) ++mag_valid_steps;

    // The count rises only at the end of a step, so the first mean is due when it stands at 19,
    // after 20 readings. Each reading has entered with a weight of 1/20, and the sum is then
    // already the mean.
    if ((step_count + 1) % magnetometer_mean_steps == 0) {
        if (mag_valid_steps >= magnetometer_mean_steps) {
            Sampled<VectorEstimate<double, 3>> mean;
            mean.source_id = 0;
            mean.kind = 5;
            mean.time = Timestamp{l, 0, true};
            mean.value.value = mag_accumulator;
            mean.value.sigma = Vector3(0.001);
            mean.value.valid = true;
            NavFilterOrvaneGnssIns::push_vector_sample(input.magnetometer_inputs[0], l, mean);
        }
        // Starts the next window afresh whether or not a mean was queued, so a missing reading
        // costs only its own window.
        mag_accumulator = Vector3(0.0);
        mag_valid_steps = 0;

        auto pressure = get_pressure_sample(in, t);
        pressure.time = Timestamp{l, 0, true};
        NavFilterOrvaneGnssIns::push_vector_sample(input.pressure_inputs[0], l, pressure);

        NavFilterOrvaneGnssIns::push_vector_sample(input.odometer_inputs, l,
                                                   get_odom_sample(in, t));
    }

    const auto velocity = get_veh_vel_sample(in, t);
    // Tested on each step, but queued at most once in a little over 180 ms. The time is noted only
    // when a sample is queued, so an invalid one doesn't delay the next valid one.
    if (velocity.value.valid && l > last_vehicle_velocity_ns + handover_gap_ns) {
        NavFilterOrvaneGnssIns::push_vector_sample(input.vehicle_velocity_inputs, l, velocity);
        last_vehicle_velocity_ns = l;
    }
    const auto heading = get_head_sample(in, t);
    if (heading.value.valid && l > last_heading_ns + handover_gap_ns) {
        NavFilterOrvaneGnssIns::push_vector_sample(input.heading_inputs, l, heading);
        last_heading_ns = l;
    }
}

void BrantelSimulation::invalidate_gnss_inputs() {
    SensorInput& input = filter_.input;
    invalidate_samples(input.gnss_llh_position);
    invalidate_samples(input.gnss_ecef_position);
    invalidate_samples(input.gnss_ned_velocity);
    invalidate_samples(input.gnss_ecef_velocity);
    // This speed has no valid flag of its own here, so it is set to a value that no real speed can
    // have.
    input.vouched_receiver_speed_m_s = -1.0;
    invalidate_sets(input.dual_antenna_sets);
    invalidate_sets(input.delta_range_sets);
}

void BrantelSimulation::write_outputs(ZEB_Data& in, ZEB_Data& out) {
    brantel_gnss_ins::show_output_velocity(filter_);
    brantel_gnss_ins::show_output_stand(filter_);
    if (settings_values.enable_differential_output) {
        translate_differential_filter_output_data(in, out);
    } else {
        translate_filter_output_data(out);
    }
    withheld.record(sim_time, brantel_gnss_ins::withholding_rule(filter_));
    // The record is filled by the call and kept only if the call returns true.
    if (SimHeldNavigation held{}; brantel_gnss_ins::held_navigation_output(filter_, sim_time, held))
        held_navigation.record(held);
    // step() measures the wait for the next output from this time.
    last_output_time = sim_time;

    const auto epoch = static_cast<std::uint64_t>(filter_.epoch_counter + 1);
    double velocity[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < 3; ++k) {
        const VariableKey key(VariableType::Velocity, epoch, static_cast<std::int16_t>(k));
        velocity[k] = filter_.estimator.get_estimate(key).value;
    }
    const double psi =
        NavFilterOrvaneGnssIns::heading_from_attitude(filter_.solution.state).heading;
    const double c = std::cos(psi);
    const double s = std::sin(psi);
    // The first two velocity components are turned by the heading into forward and sideways speed:
    // at 90 degrees, 0 and 10 become 10 and 0. The third passes unchanged.
    debug_rows.push_back(DebugRow{
        static_cast<double>(local_time_ns) * 1e-9, static_cast<double>(gps_time_ns) * 1e-9,
        c * velocity[0] + s * velocity[1], c * velocity[1] - s * velocity[0], velocity[2], 0.0});
}

// Both clocks advance by exactly one step; the GPS seconds follow from the count.
void BrantelSimulation::advance() {
    ++step_count;
    local_time_ns += step_length_ns;
    // Multiplying from the first step keeps rounding from building up and needs a step count that
    // began at zero with the run. Local and GPS time therefore keep the same distance throughout.
    gps_time_ns = first_step_gps_ns + step_count * step_length_ns;
    sim_time = seconds_from_ns(gps_time_ns);
}
