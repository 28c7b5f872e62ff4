/*
 * Keeps the recent sensor, GNSS, device-filter and minor-cycle samples in rings that share one
 * zeroed allocation. A first sample goes into slot 0 without statistics; later ones are pushed,
 * which trims the ring's window, claims a slot, links it to the time before it, converts the
 * record and counts the new interval last. The minor cycles are cut from sensor samples already in
 * their ring, so a sensor push comes before the minor pushes that name its slot. Pushing to a ring
 * that had no first sample would count the time since zero as an interval.
 */
#include "antcal/buffers/sample_buffer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "antcal/buffers/block_layout.h"

namespace AntCal {
namespace {

// Runs before the block exists, so it can give out offsets but no pointers; attach_ring turns them
// into pointers after the allocation. The capacity set here is what take_slot wraps at, so it must
// equal the count given to the layout.
template <class Sample>
void carve_ring(AntCalSampleRing<Sample>& ring, BlockLayout& layout, size_t& samples_at,
                size_t& times_at, uint64_t capacity) {
    samples_at = layout.add<Sample>(capacity);
    times_at = layout.add<AntCalSampleTime>(capacity);
    ring.times.capacity = capacity;
}

template <class Sample>
void attach_ring(AntCalSampleRing<Sample>& ring, void* block, size_t samples_at, size_t times_at) {
    ring.samples = BlockLayout::at<Sample>(block, samples_at);
    ring.times.data = BlockLayout::at<AntCalSampleTime>(block, times_at);
}

// Push steps 1 and 2: trim, then the slot of the next count and the slot before it.
template <class Sample>
uint64_t take_slot(AntCalSampleRing<Sample>& ring, uint64_t& previous) {
    // Trimming comes first, while the ring's old entries are still in place: the claimed slot may
    // hold the oldest one, and the caller is about to overwrite it.
    stat_window_trim(ring.window, ring.times);
    const uint64_t capacity = ring.times.capacity;
    const uint64_t slot = ring.times.count % capacity;
    // Adding the capacity before subtracting keeps the unsigned sum from wrapping at count 0. With
    // capacity 8 and count 8 the slot is 0 and the previous one 7.
    previous = (ring.times.count + capacity - 1) % capacity;
    // The count is a running total, not a fill level, and goes on past the capacity. It already
    // includes the new slot before the caller has filled it.
    ring.times.count += 1;
    return slot;
}

// The slot's times must be written before this call, since the interval is read back from them. It
// feeds two statistics: one over the whole run and one over the ring's window.
template <class Sample>
void count_interval(AntCalSampleRing<Sample>& ring, uint64_t slot) {
    stat_add(ring.intervals, sample_time_interval(ring.times.data[slot]));
    stat_window_add_newest(ring.window, ring.times);
}

// A first sample: slot 0 with time_prev 0, no statistics; the window starts behind it.
template <class Sample>
void place_first(AntCalSampleRing<Sample>& ring, double time, double received) {
    ring.times.data[0] = AntCalSampleTime{0.0, time, received};
    ring.times.count = 1;
    // Entry 0 has no real predecessor, so an interval taken from its time_prev of 0 would be the
    // whole GPS time and would swamp the mean.
    ring.window.oldest = 1;
}

void fill_sensor_sample(AntCalSampleSensor& out, const AntCalDeviceSensor& record,
                        const AntCalSampleSensor& previous) {
    for (int i = 0; i < 3; ++i) {
        out.delta_velocity[i] = record.delta_velocity.delta_velocity[i];
        out.delta_theta[i] = record.delta_theta.delta_theta[i];
        // The mean of this increment and the one before: 0.02 after 0.04 gives 0.03. The new
        // increment is stored first because `previous` may be the same object as `out`, as for the
        // first sample, where the mean then equals the increment itself.
        out.mean_delta_velocity[i] = 0.5 * (out.delta_velocity[i] + previous.delta_velocity[i]);
        out.mean_delta_theta[i] = 0.5 * (out.delta_theta[i] + previous.delta_theta[i]);
    }
}

}  // namespace

// Copies values without judging them. The valid flags and the fix type are not carried over, so
// code that needs them must read the raw record.
AntCalSampleGNSS make_gnss_sample(const AntCalDeviceGNSS& r) {
    AntCalSampleGNSS s{};
    for (int i = 0; i < 3; ++i) {
        s.pos_ecef[i] = r.pos_ecef.x[i];
        s.vel_ecef[i] = r.vel_ecef.v[i];
        s.vel_ned[i] = r.vel_ned.v[i];
    }
    s.latitude = r.pos_llh.latitude;
    s.longitude = r.pos_llh.longitude;
    s.ellipsoid_height = r.pos_llh.ellipsoid_height;
    s.pos_ecef_accuracy = r.pos_ecef.x_accuracy;
    s.vel_ecef_accuracy = r.vel_ecef.v_accuracy;
    s.horizontal_accuracy = r.pos_llh.horizontal_accuracy;
    s.vertical_accuracy = r.pos_llh.vertical_accuracy;
    s.heading = r.vel_ned.heading;
    s.speed = r.vel_ned.speed;
    s.ground_speed = r.vel_ned.ground_speed;
    s.heading_accuracy = r.vel_ned.heading_accuracy;
    s.speed_accuracy = r.vel_ned.speed_accuracy;
    return s;
}

// Flattens the device's named fields into arrays. The attitude uncertainty alone depends on valid
// flags; position and velocity uncertainties pass through as reported.
AntCalSampleFilter make_filter_sample(const AntCalDeviceFilter& r) {
    AntCalSampleFilter s{};
    for (int i = 0; i < 3; ++i) {
        s.ecef_pos[i] = r.ecef_pos.position_ecef[i];
        s.ecef_pos_uncertainty[i] = r.ecef_pos_uncertainty.pos_uncertainty[i];
        s.ecef_vel[i] = r.ecef_vel.velocity_ecef[i];
        s.ecef_vel_uncertainty[i] = r.ecef_vel_uncertainty.vel_uncertainty[i];
    }
    s.position_llh[0] = r.position_llh.latitude;
    s.position_llh[1] = r.position_llh.longitude;
    s.position_llh[2] = r.position_llh.ellipsoid_height;
    const auto& pu = r.position_llh_uncertainty;
    // The position holds latitude, longitude and height while its uncertainty holds north, east
    // and down, so equal indices still describe the same axis.
    s.position_llh_uncertainty[0] = pu.north;
    s.position_llh_uncertainty[1] = pu.east;
    s.position_llh_uncertainty[2] = pu.down;
    s.velocity_ned[0] = r.velocity_ned.north;
    s.velocity_ned[1] = r.velocity_ned.east;
    s.velocity_ned[2] = r.velocity_ned.down;
    const auto& vu = r.velocity_ned_uncertainty;
    s.velocity_ned_uncertainty[0] = vu.north;
    s.velocity_ned_uncertainty[1] = vu.east;
    s.velocity_ned_uncertainty[2] = vu.down;
    s.euler_angles[0] = r.euler_angles.roll;
    s.euler_angles[1] = r.euler_angles.pitch;
    s.euler_angles[2] = r.euler_angles.yaw;
    const auto& eu = r.euler_angles_uncertainty;
    // An attitude the device flags invalid, or one without an uncertainty (the device's first
    // output has none before it to pair with: zeros, flagged invalid), says nothing of how well
    // it is known. Its uncertainty is unbounded, so a start from the device's attitude waits for
    // an output the device vouches for instead of taking a heading it is still searching.
    const bool vouched = r.euler_angles.valid_flags != 0 && eu.valid_flags != 0;
    const double unknown = std::numeric_limits<double>::infinity();
    s.euler_angles_uncertainty[0] = vouched ? eu.roll : unknown;
    s.euler_angles_uncertainty[1] = vouched ? eu.pitch : unknown;
    s.euler_angles_uncertainty[2] = vouched ? eu.yaw : unknown;
    return s;
}

// Works in two passes, because the block's size is known only after the last ring is added: first
// collect the offsets, then allocate and turn them into pointers. A new ring needs a line in both
// passes.
AntCalBuffer::AntCalBuffer() {
    BlockLayout layout;
    // Two offsets per ring: samples at the even index, times at the odd one after it.
    size_t at[10];
    carve_ring(sensor, layout, at[0], at[1], kSensorRingSize);
    carve_ring(gnss1, layout, at[2], at[3], kGnssRingSize);
    carve_ring(gnss2, layout, at[4], at[5], kGnssRingSize);
    carve_ring(filter, layout, at[6], at[7], kFilterRingSize);
    carve_ring(minor, layout, at[8], at[9], kMinorRingSize);
    const size_t sensor_raw_at = layout.add<AntCalDeviceSensor>(kSensorRingSize);
    const size_t gnss1_raw_at = layout.add<AntCalDeviceGNSS>(kGnssRingSize);
    const size_t gnss2_raw_at = layout.add<AntCalDeviceGNSS>(kGnssRingSize);
    const size_t filter_raw_at = layout.add<AntCalDeviceFilter>(kFilterRingSize);
    // Zeroed memory is required, not a convenience: no constructor runs on the elements, and zero
    // bytes stand for empty records.
    block = std::calloc(1, layout.size());
    if (block == nullptr) throw std::bad_alloc();
    attach_ring(sensor, block, at[0], at[1]);
    attach_ring(gnss1, block, at[2], at[3]);
    attach_ring(gnss2, block, at[4], at[5]);
    attach_ring(filter, block, at[6], at[7]);
    attach_ring(minor, block, at[8], at[9]);
    sensor_raw = BlockLayout::at<AntCalDeviceSensor>(block, sensor_raw_at);
    gnss1_raw = BlockLayout::at<AntCalDeviceGNSS>(block, gnss1_raw_at);
    gnss2_raw = BlockLayout::at<AntCalDeviceGNSS>(block, gnss2_raw_at);
    filter_raw = BlockLayout::at<AntCalDeviceFilter>(block, filter_raw_at);
    // One past the last slot, so it must not be dereferenced.
    filter_raw_end = filter_raw + kFilterRingSize;
    // Window lengths are in seconds. The GNSS rings get none here.
    sensor.window.length = 1.0;
    filter.window.length = 1.0;
    minor.window.length = 1.0;
    imu_window.length = 4.0;
}

// One call releases the rings and the raw mirrors, which are pointers into the block. The layout
// admits only trivially destructible types, so no element needs destroying.
AntCalBuffer::~AntCalBuffer() { std::free(block); }

uint64_t AntCalBuffer::push_sensor(const AntCalDeviceSensor& record) {
    uint64_t previous = 0;
    const uint64_t slot = take_slot(sensor, previous);
    sensor_raw[slot] = record;
    // Set after the copy, which brings along whatever index the source's record carried.
    sensor_raw[slot].ring_index = slot;
    sensor.times.data[slot] = AntCalSampleTime{sensor.times.data[previous].time, record.gps_time,
                                               record.host_receive_time};
    fill_sensor_sample(sensor.samples[slot], record, sensor.samples[previous]);
    count_interval(sensor, slot);
    return slot;
}

// The slot claimed in the processed ring also indexes the raw mirror, so both must belong to the
// same receiver and have the same size.
uint64_t AntCalBuffer::push_gnss(int receiver, const AntCalDeviceGNSS& record) {
    AntCalSampleRing<AntCalSampleGNSS>& ring = gnss(receiver);
    uint64_t previous = 0;
    const uint64_t slot = take_slot(ring, previous);
    AntCalDeviceGNSS* raw = gnss_raw(receiver);
    raw[slot] = record;
    raw[slot].ring_index = slot;
    ring.times.data[slot] =
        AntCalSampleTime{ring.times.data[previous].time, record.gps_time, record.host_receive_time};
    ring.samples[slot] = make_gnss_sample(record);
    count_interval(ring, slot);
    return slot;
}

uint64_t AntCalBuffer::push_filter(const AntCalDeviceFilter& record) {
    uint64_t previous = 0;
    const uint64_t slot = take_slot(filter, previous);
    filter_raw[slot] = record;
    filter_raw[slot].ring_index = slot;
    filter.times.data[slot] = AntCalSampleTime{filter.times.data[previous].time, record.gps_time,
                                               record.host_receive_time};
    // Unlike a sensor sample, this one is converted from its own record alone; the previous slot
    // supplies just the time.
    filter.samples[slot] = make_filter_sample(record);
    count_interval(filter, slot);
    return slot;
}

// Returns 0 for "not known yet", which both callers test for. The negated comparison also turns a
// NaN mean into 0.
double AntCalBuffer::mean_minor_step() const {
    const AntCalStat& recent = minor.window.stat;
    if (recent.count < kPeriodSamples || !(recent.mean > 0.0)) return 0.0;
    return recent.mean;
}

double AntCalBuffer::imu_periods_spanned(double interval) const {
    // The IMU's own period: the mean step of the last second of minor cycles, once it holds
    // enough of them to tell. Jitter rounds to one period; only a whole lost sample adds one.
    const double period = mean_minor_step();
    if (period == 0.0) return 1.0;
    // With a period of 0.01 s, an interval of 0.012 s gives 1 and one of 0.030 s gives 3, meaning
    // two samples were lost. An interval that rounds to 0 is raised to 1 below, so increments are
    // not wiped out.
    const double periods = std::round(interval / period);
    return periods > 1.0 ? periods : 1.0;
}

// False while the period is unknown, so nothing counts as short at the start of a run.
bool AntCalBuffer::interval_short_of_pace(double interval) const {
    const double period = mean_minor_step();
    return period > 0.0 && interval < kMinPaceShare * period;
}

// Adds the part of a sensor interval between two fractions as one minor cycle. For a sensor step
// from 10.00 s to 10.01 s, fractions 0 to 0.5 and then 0.5 to 1 give cycles ending at 10.005 s and
// 10.01 s, each with half the increments. The sensor slot needs a real predecessor; the first
// sensor sample goes through place_first_minor.
uint64_t AntCalBuffer::push_minor(double fraction, double previous_fraction, bool mean,
                                  uint64_t sensor_slot) {
    uint64_t previous = 0;
    const uint64_t slot = take_slot(minor, previous);
    const AntCalSampleTime& s = sensor.times.data[sensor_slot];
    AntCalSampleTime& entry = minor.times.data[slot];
    entry.time = s.time_prev + fraction * (s.time - s.time_prev);
    entry.time_prev = minor.times.data[previous].time;

    AntCalSampleMinorCycle& cycle = minor.samples[slot];
    // The slot may hold a cycle from an earlier lap, so its increments are cleared, including
    // those this method does not fill.
    cycle.increments = AntCalSampleMinorCycle::Increments{};
    // Read before this cycle's own interval is counted, so a gap is measured against the pace
    // before it and not against a mean it has already stretched.
    cycle.increments.imu_periods = imu_periods_spanned(sample_time_interval(entry));
    const AntCalSampleSensor& sample = sensor.samples[sensor_slot];
    // Lost samples are bridged by assuming the motion went on at the same rate: a whole interval
    // that spans 3 periods has a share of 3, which triples the increments.
    const double share = (fraction - previous_fraction) * cycle.increments.imu_periods;
    for (int i = 0; i < 3; ++i) {
        cycle.increments.delta_velocity[i] =
            share * (mean ? sample.mean_delta_velocity[i] : sample.delta_velocity[i]);
        cycle.increments.delta_theta[i] =
            share * (mean ? sample.mean_delta_theta[i] : sample.delta_theta[i]);
    }
    // State and running integral carry on from the cycle before, so later steps can advance them
    // in place. The slots coincide only in a ring of one, where there is nothing to copy.
    if (slot != previous) {
        cycle.state = minor.samples[previous].state;
        cycle.integral = minor.samples[previous].integral;
    }
    count_interval(minor, slot);
    return slot;
}

void AntCalBuffer::place_first_sensor(const AntCalDeviceSensor& record) {
    sensor_raw[0] = record;
    sensor_raw[0].ring_index = 0;
    place_first(sensor, record.gps_time, record.host_receive_time);
    // The sample stands in as its own predecessor, so its mean increments equal its plain ones and
    // are not halved against zeros.
    fill_sensor_sample(sensor.samples[0], record, sensor.samples[0]);
    // This window is separate from the ring's own, which place_first has started, and needs the
    // same start behind slot 0.
    imu_window.oldest = 1;
}

void AntCalBuffer::place_first_gnss(int receiver, const AntCalDeviceGNSS& record) {
    AntCalDeviceGNSS* raw = gnss_raw(receiver);
    raw[0] = record;
    raw[0].ring_index = 0;
    place_first(gnss(receiver), record.gps_time, record.host_receive_time);
    gnss(receiver).samples[0] = make_gnss_sample(record);
}

void AntCalBuffer::place_first_filter(const AntCalDeviceFilter& record) {
    filter_raw[0] = record;
    filter_raw[0].ring_index = 0;
    place_first(filter, record.gps_time, record.host_receive_time);
    filter.samples[0] = make_filter_sample(record);
}

// Needs place_first_sensor to have run, since time and increments come from sensor slot 0. State
// and integral are not written here; what slot 0 holds of them is what the next push_minor copies
// forward.
void AntCalBuffer::place_first_minor() {
    const AntCalSampleTime& s = sensor.times.data[0];
    minor.times.data[0] = AntCalSampleTime{0.0, s.time, 0.0};
    minor.times.count = 1;
    minor.window.oldest = 1;
    AntCalSampleMinorCycle& cycle = minor.samples[0];
    cycle.increments = AntCalSampleMinorCycle::Increments{};
    // There is no earlier cycle to measure an interval from, so the sample counts as one period
    // and its increments are taken whole.
    cycle.increments.imu_periods = 1.0;
    for (int i = 0; i < 3; ++i) {
        cycle.increments.delta_velocity[i] = sensor.samples[0].delta_velocity[i];
        cycle.increments.delta_theta[i] = sensor.samples[0].delta_theta[i];
    }
}

// Adds one cycle to running sums and never resets them, so a cycle passed twice counts twice. It
// reads the SI, rotated and time-integrated increments, which push_minor leaves cleared; they must
// be worked out between the push and this call.
void body_integral_accumulate(AntCalIntegral::Body& body, const AntCalSampleMinorCycle& cycle) {
    const auto& in = cycle.increments;
    for (int i = 0; i < 3; ++i) {
        body.delta_velocity[i] += in.si_delta_velocity[i];
        body.delta_theta[i] += in.si_delta_theta[i];
        body.rotated_delta_velocity[i] += in.rotated_delta_velocity[i];
        body.velocity_dt[i] += in.velocity_dt[i];
    }
    for (int i = 0; i < 9; ++i) body.attitude_dt[i] += in.attitude_dt[i];
}

}  // namespace AntCal
