/*
 * Simulates what a receiver measures from GNSS satellites. For an epoch, observe() finds where
 * each satellite was when its signal left, applies the elevation mask and the tracking limit, and
 * builds pseudorange, carrier phase and Doppler from one shared geometry, clock and atmosphere.
 * ephemerides() makes the broadcast records from the same orbits. Tracks keep lock and ambiguity
 * between epochs, so a receiver's epochs must come in time order; random draws also advance shared
 * state, which makes the order of calls and loops part of what a seed reproduces. finish() comes
 * last and reports cycle slips that never took effect.
 */
#include "tools/drivegen/raw_observations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/drivegen/atmosphere.h"
#include "tools/drivegen/earth_model.h"
#include "tools/drivegen/ephemeris_schedule.h"

namespace drivegen {
namespace {

using zeb::data_gnss::GnssConstellationId;
using zeb::data_gnss::GnssSignalId;

constexpr double block_s = 7200.0;  // broadcast orbits refer to two-hour marks
// A Raw field counts the observations of its epoch in one byte.
constexpr std::size_t max_observations_per_epoch = 255;

// Signal strength over elevation, dB-Hz: a clear-sky antenna pattern, and the signals' power
// relative to L1 C/A.
constexpr double strength_at_horizon_dbhz = 35.0;
// Scaled by the sine of the elevation: a signal without an offset has 35 dB-Hz at the horizon,
// 42.5 at 30 degrees and 50 at the zenith.
constexpr double strength_gain_to_zenith_dbhz = 15.0;
constexpr double nominal_strength_dbhz = 45.0;  // the noise settings hold here

// Reported uncertainties never fall below these, so that noise-free observations still carry
// usable weights.
constexpr double min_range_uncertainty_m = 0.05;
constexpr double min_phase_uncertainty_cycles = 0.002;
constexpr double min_doppler_uncertainty_hz = 0.02;

// Half the span of the random ambiguities: carrier phases start anywhere near the range.
constexpr std::int64_t ambiguity_span_cycles = 100000;

// The offset also sets the noise, through the strength in observe(): 3 dB less makes the noise
// about 1.41 times as large.
double strength_offset_dbhz(GnssSignalId signal) {
    switch (signal) {
        case GnssSignalId::GPS_L2CL:
            return -3.0;
        case GnssSignalId::GALILEO_E5BQ:
            return -1.0;
        case GnssSignalId::GPS_L5Q:
        case GnssSignalId::GALILEO_E5AQ:
            return 1.0;
        default:
            return 0.0;
    }
}

// Signal ids are grouped in ranges by constellation, tested from the top down: 0x40 and above,
// 0x20 to 0x3F, then the rest. A signal of a further constellation would need its own range here,
// or it would be taken for one of these three.
GnssConstellationId constellation_of_signal(GnssSignalId signal) {
    const auto id = static_cast<std::uint8_t>(signal);
    if (id >= 0x40) return GnssConstellationId::GALILEO;
    if (id >= 0x20) return GnssConstellationId::GLONASS;
    return GnssConstellationId::GPS;
}

bool belongs_to(GnssSignalId signal, GnssConstellationId constellation) {
    return constellation_of_signal(signal) == constellation;
}

// The satellite as the antenna sees it: at transmission, in the Earth-fixed frame of reception.
struct SatelliteView {
    Vec3 position_ecef_m;
    Vec3 line_of_sight;  // unit, antenna to satellite
    double range_m = 0.0;
    double light_time_s = 0.0;
    double clock_offset_s = 0.0;
    GpsTime transmitted;
};

// The Earth turns while the signal travels, so the Earth-fixed axes at reception are not those at
// transmission. In 0.075 s it turns about 5.5e-6 rad, which shifts a satellite 26,600 km from the
// centre by up to some 145 m.
Vec3 in_frame_of_reception(const Vec3& position_ecef_m, double light_time_s) {
    return rotation_about_z(-orbit_earth_rate_rad_s * light_time_s) * position_ecef_m;
}

// The light time is solved to far below a picosecond unless `iterations` stops it earlier.
template <typename Snapshot>
SatelliteView view_from(Snapshot&& snapshot, const GpsTime& received, const Vec3& antenna_ecef_m,
                        double light_time_guess_s, int iterations = 10) {
    SatelliteView v;
    v.light_time_s = light_time_guess_s;
    // Light time and transmission time depend on each other, so they are found by repetition: a
    // light time gives a transmission time, that gives a position, and the position gives a better
    // light time. An error shrinks by roughly the satellite's speed over the speed of light on
    // each pass, about 1e-5, so a few passes settle it.
    for (int iteration = 0; iteration < iterations; ++iteration) {
        v.transmitted = offset_by(received, -v.light_time_s);
        const SatelliteSnapshot s = snapshot(v.transmitted);
        v.position_ecef_m = in_frame_of_reception(s.position_ecef_m, v.light_time_s);
        v.clock_offset_s = s.clock_offset_s;
        const double light_time = norm(v.position_ecef_m - antenna_ecef_m) / light_speed_m_s;
        const bool settled = std::fabs(light_time - v.light_time_s) < 1e-14;
        v.light_time_s = light_time;
        if (settled) break;
    }
    const Vec3 to_satellite = v.position_ecef_m - antenna_ecef_m;
    v.range_m = norm(to_satellite);
    v.line_of_sight = to_satellite / v.range_m;
    return v;
}

// Rate of the range and of the satellite clock at the view's transmission, for an antenna
// moving with the given Earth-relative velocity.
struct Rates {
    double range_m_s = 0.0;
    double satellite_clock_s_s = 0.0;
    // Unit lines of sight to the satellite a step before and after, for the atmosphere's rate.
    Vec3 line_of_sight_before, line_of_sight_after;
    double step_s = 0.0;
};

// Uses central differences around the transmission time, so that it needs nothing but positions
// and clock offsets and works alike for both kinds of orbit.
template <typename Snapshot>
Rates rates_of(Snapshot&& snapshot, const SatelliteView& v, const Vec3& antenna_velocity_ecef_m_s) {
    const double h = 0.05;
    const SatelliteSnapshot before = snapshot(offset_by(v.transmitted, -h));
    const SatelliteSnapshot after = snapshot(offset_by(v.transmitted, h));
    const Vec3 satellite_velocity = in_frame_of_reception(
        (after.position_ecef_m - before.position_ecef_m) / (2.0 * h), v.light_time_s);
    // The light time shrinks as the range does, which scales the satellite's share.
    const double along = dot(v.line_of_sight, satellite_velocity);
    Rates r;
    // Moving the reception by one second moves the transmission by 1 - rate / c seconds, so rate =
    // along * (1 - rate / c) - antenna part; solved for the rate, this gives the divisor. With
    // along = 600 m/s and a still antenna the result is 599.9988 m/s.
    r.range_m_s =
        (along - dot(v.line_of_sight, antenna_velocity_ecef_m_s)) / (1.0 + along / light_speed_m_s);
    r.satellite_clock_s_s = (after.clock_offset_s - before.clock_offset_s) / (2.0 * h);
    // The view holds no antenna position, but stepping back along the line of sight by the range
    // recovers it.
    const Vec3 antenna = v.position_ecef_m - v.line_of_sight * v.range_m;
    // Both ends move: the satellite comes from its own snapshot and the antenna is carried along
    // its velocity by dt. The light time is held at the view's value.
    const auto seen = [&](const SatelliteSnapshot& s, double dt) {
        const Vec3 to = in_frame_of_reception(s.position_ecef_m, v.light_time_s) -
                        (antenna + antenna_velocity_ecef_m_s * dt);
        return to / norm(to);
    };
    r.line_of_sight_before = seen(before, -h);
    r.line_of_sight_after = seen(after, h);
    // The full span from before to after, 0.1 s; observe() divides by it and shifts the time of
    // day by half of it.
    r.step_s = 2.0 * h;
    return r;
}

// Down is the third local axis, so a satellite overhead gives a dot product of -1 and the sign is
// turned. Rounding can push the product just past 1, where asin would return NaN, hence the clamp.
double elevation_rad(const Vec3& line_of_sight, const Geodetic& antenna) {
    const Vec3 down = ned_to_ecef(antenna) * Vec3{0.0, 0.0, 1.0};
    return -std::asin(std::clamp(dot(line_of_sight, down), -1.0, 1.0));
}

double azimuth_rad(const Vec3& line_of_sight, const Geodetic& antenna) {
    const Mat3 to_ecef = ned_to_ecef(antenna);
    const double north = dot(line_of_sight, to_ecef * Vec3{1.0, 0.0, 0.0});
    const double east = dot(line_of_sight, to_ecef * Vec3{0.0, 1.0, 0.0});
    const double a = std::atan2(east, north);
    // atan2 gives -pi to pi; negative angles are moved up a full turn, so that west reads 270
    // degrees and not -90.
    return a < 0.0 ? a + 2.0 * 3.14159265358979323846 : a;
}

// The atmosphere's delays along one line of sight: the troposphere's, which every signal shares,
// and the ionosphere's on L1.
struct AtmosphericDelay {
    double troposphere_m = 0.0;
    double ionosphere_l1_m = 0.0;
};

// What the delays along any line of sight from one antenna position share, worked out once per
// epoch: its local axes and its zenith tropospheric delay.
struct AntennaSky {
    Geodetic position;
    Vec3 north, east, down;  // unit vectors in ECEF
    double zenith_troposphere_m = 0.0;
};

// The model chosen changes the zenith delay only; the mapping to lower elevations in
// atmosphere_along is the same for both.
AntennaSky sky_at(const Geodetic& antenna, RawObservationSettings::Troposphere model) {
    const Mat3 to_ecef = ned_to_ecef(antenna);
    const double zenith_m =
        model == RawObservationSettings::Troposphere::unb3_average
            ? unb3_average_zenith_delay_m(antenna.latitude_rad, antenna.height_m)
            : zenith_troposphere_delay_m(antenna.latitude_rad, antenna.height_m);
    return {antenna, to_ecef * Vec3{1.0, 0.0, 0.0}, to_ecef * Vec3{0.0, 1.0, 0.0},
            to_ecef * Vec3{0.0, 0.0, 1.0}, zenith_m};
}

// Takes the line of sight rather than a finished elevation because observe() also calls it for the
// lines just before and after the epoch, to get the rate of the delays.
AtmosphericDelay atmosphere_along(const Vec3& line_of_sight, const AntennaSky& sky,
                                  double gps_time_of_week_s) {
    const double elevation = -std::asin(std::clamp(dot(line_of_sight, sky.down), -1.0, 1.0));
    const double azimuth = std::atan2(dot(line_of_sight, sky.east), dot(line_of_sight, sky.north));
    return {
        sky.zenith_troposphere_m * troposphere_mapping(elevation),
        klobuchar_l1_delay_m(generated_ionosphere(), sky.position.latitude_rad,
                             sky.position.longitude_rad, elevation, azimuth, gps_time_of_week_s)};
}

bool has_glonass_signal(const RawObservationSettings& settings) {
    for (GnssSignalId signal : settings.signals) {
        if (belongs_to(signal, GnssConstellationId::GLONASS)) return true;
    }
    return false;
}

// The coefficients of the model whose delay the observations carry.
zeb::data_gnss::GpsIonoCorr ionosphere_record(std::uint16_t week, double time_of_week) {
    zeb::data_gnss::GpsIonoCorr r;
    r.time_of_week = time_of_week;
    r.week_number = week;
    r.alpha = generated_ionosphere().alpha;
    r.beta = generated_ionosphere().beta;
    r.valid_flags = zeb::data_gnss::GpsIonoCorr::ValidFlags::all;
    return r;
}

}  // namespace

// Without a satellite at hand, GLONASS signals get the frequency of channel 0. A signal without a
// case gives 0, which would make the wavelength in observe() infinite, so a newly supported signal
// needs its case here.
double signal_frequency_hz(GnssSignalId signal) {
    switch (signal) {
        case GnssSignalId::GPS_L1CA:
        case GnssSignalId::GALILEO_E1C:
            return 1575.42e6;
        case GnssSignalId::GPS_L2CL:
            return 1227.60e6;
        case GnssSignalId::GPS_L5Q:
        case GnssSignalId::GALILEO_E5AQ:
            return 1176.45e6;
        case GnssSignalId::GALILEO_E5BQ:
            return 1207.14e6;
        case GnssSignalId::GLONASS_G1CA:
        case GnssSignalId::GLONASS_G1P:
            return glonass_g1_frequency_hz(0);
        case GnssSignalId::GLONASS_G2C:
        case GnssSignalId::GLONASS_G2P:
            return glonass_g2_frequency_hz(0);
        default:
            return 0.0;
    }
}

// GLONASS satellites send these signals on carriers set by their frequency number k, so the
// wavelength differs between satellites; for the other signals k has no effect.
double signal_frequency_hz(GnssSignalId signal, std::int8_t k) {
    switch (signal) {
        case GnssSignalId::GLONASS_G1CA:
        case GnssSignalId::GLONASS_G1P:
            return glonass_g1_frequency_hz(k);
        case GnssSignalId::GLONASS_G2C:
        case GnssSignalId::GLONASS_G2P:
            return glonass_g2_frequency_hz(k);
        default:
            return signal_frequency_hz(signal);
    }
}

// Rounds down to the two-hour mark: 100,000 s into the week is 13.9 blocks, so the reference is 13
// * 7200 = 93,600 s.
GpsTime constellation_reference(std::uint16_t gps_week, std::int64_t time_of_week_ms) {
    const double seconds = static_cast<double>(time_of_week_ms) * 1e-3;
    return {gps_week, std::floor(seconds / block_s) * block_s};
}

// Noise and ambiguities come from separate generators, so drawing more or less noise does not
// shift the ambiguities. The scenario's raw settings are copied first, because the slip flags are
// sized from that copy.
RawObservationModel::RawObservationModel(const Scenario& scenario, std::uint64_t noise_seed,
                                         std::uint64_t ambiguity_seed)
    : settings_(scenario.gnss.raw),
      orbits_(gps_and_galileo_constellation(
          constellation_reference(scenario.start.gps_week, scenario.start.time_of_week_ms))),
      slip_applied_(settings_.cycle_slips.size(), false),
      noise_(noise_seed),
      ambiguity_draws_(ambiguity_seed) {
    // Without a GLONASS signal in the settings glonass_ stays empty, and ephemerides() then makes
    // no GLONASS records.
    if (has_glonass_signal(settings_)) {
        // GLONASS references fall on the quarter hours; with the broadcast schedule the truth
        // is the set that the receiver holds at the start, so that its record is exact.
        const GpsTime start{scenario.start.gps_week,
                            static_cast<double>(scenario.start.time_of_week_ms) * 1e-3};
        const GpsTime reference =
            settings_.broadcast_issues
                ? held_reference(glonass_issue_schedule, start, settings_.ephemeris_decode_delay_s)
                : GpsTime{start.week, std::floor(start.seconds_of_week / 900.0) * 900.0};
        for (const GlonassOrbit& orbit : glonass_constellation(reference))
            glonass_.emplace_back(orbit);
    }
    // Sized after glonass_ is filled, with room for two receivers, and indexed by track().
    tracks_.resize(2 * satellite_count() * settings_.signals.size());
}

// Satellites are numbered through both lists, orbits_ first and glonass_ after it. id_of and
// observe() rely on the same split.
GnssConstellationId RawObservationModel::constellation_of(std::size_t satellite) const {
    return satellite < orbits_.size() ? orbits_[satellite].constellation
                                      : GnssConstellationId::GLONASS;
}

std::uint8_t RawObservationModel::id_of(std::size_t satellite) const {
    return satellite < orbits_.size() ? orbits_[satellite].satellite_id
                                      : glonass_[satellite - orbits_.size()].orbit().satellite_id;
}

// Laid out by receiver, then satellite, then signal: with 50 satellites and 3 signals, receiver
// index 1, satellite 4, signal 2 is entry 150 + 12 + 2 = 164. The receiver index starts at 0,
// while solutions and slips number receivers from 1, so callers subtract one.
RawObservationModel::Track& RawObservationModel::track(int receiver_index, std::size_t satellite,
                                                       std::size_t signal) {
    const std::size_t per_receiver = satellite_count() * settings_.signals.size();
    return tracks_[static_cast<std::size_t>(receiver_index) * per_receiver +
                   satellite * settings_.signals.size() + signal];
}

// From the random engine's own 64-bit output, which the C++ standard fixes, so that a seed gives
// the same ambiguities with every standard library.
std::int64_t RawObservationModel::draw_ambiguity() {
    // The extra one makes both ends reachable: the remainder runs from 0 to 200,000 and the result
    // from -100,000 to 100,000.
    const std::uint64_t span = 2 * ambiguity_span_cycles + 1;
    return static_cast<std::int64_t>(ambiguity_draws_() % span) - ambiguity_span_cycles;
}

// The first request is due at any time. The small allowance keeps a rounded epoch time, such as
// 29.9999999 s for an interval of 30 s, from putting the records off by a whole epoch.
bool RawObservationModel::ephemerides_due(double t_s) const {
    return !ephemerides_sent_ || t_s - last_ephemerides_s_ >= settings_.ephemeris_interval_s - 1e-6;
}

// Calling this restarts the interval that ephemerides_due() measures. With broadcast issues on,
// the records refer to the set a receiver would hold at this time, decoding delay included;
// otherwise they describe the model's own orbits at their fixed reference.
EphemerisSet RawObservationModel::ephemerides(std::uint16_t gps_week, std::int64_t time_of_week_ms,
                                              double t_s) {
    ephemerides_sent_ = true;
    last_ephemerides_s_ = t_s;
    EphemerisSet set;
    set.gps_week = gps_week;
    set.time_of_week_ms = time_of_week_ms;
    const GpsTime issued{gps_week, static_cast<double>(time_of_week_ms) * 1e-3};
    const bool broadcast = settings_.broadcast_issues;
    const double delay = settings_.ephemeris_decode_delay_s;
    for (const BroadcastOrbit& orbit : orbits_) {
        if (orbit.constellation == GnssConstellationId::GPS) {
            set.gps.push_back(gps_ephemeris_record(
                broadcast ? rereferenced(orbit, held_reference(gps_issue_schedule, issued, delay))
                          : orbit,
                issued));
        } else if (!broadcast) {
            set.galileo.push_back(galileo_ephemeris_record(orbit, issued));
        } else {
            // The issue number is the count of sets since the week began, cut to one byte: a
            // reference at 259,200 s is set 432, which is stored as 176.
            const GpsTime reference = held_reference(galileo_issue_schedule, issued, delay);
            zeb::data_gnss::GalileoEphemeris e =
                galileo_ephemeris_record(rereferenced(orbit, reference), issued);
            // A new issue of data with every ten-minute set.
            e.iode = e.iodc = static_cast<std::uint8_t>(
                static_cast<int>(reference.seconds_of_week / galileo_issue_schedule.period_s) &
                0xFF);
            set.galileo.push_back(e);
        }
    }
    // Records of one set carry their place in it; the reader groups them by that.
    for (std::size_t i = 0; i < set.gps.size(); ++i) {
        set.gps[i].index = static_cast<std::uint8_t>(i + 1);
        set.gps[i].count = static_cast<std::uint8_t>(set.gps.size());
    }
    for (std::size_t i = 0; i < set.galileo.size(); ++i) {
        set.galileo[i].index = static_cast<std::uint8_t>(i + 1);
        set.galileo[i].count = static_cast<std::uint8_t>(set.galileo.size());
    }
    for (std::size_t i = 0; i < glonass_.size(); ++i) {
        const GlonassOrbit held =
            broadcast ? glonass_orbit_at(glonass_[i],
                                         held_reference(glonass_issue_schedule, issued, delay))
                      : glonass_[i].orbit();
        zeb::data_gnss::GloEphemeris e =
            glonass_ephemeris_record(held, issued, generated_leap_seconds);
        if (broadcast) {
            e.P1 = 30;  // minutes between adjacent t_b
            // Tells odd from even quarter hours: a tb of 2700 gives 3 and so 1, while 3600 gives 4
            // and so 0.
            e.P2 = static_cast<std::uint8_t>(e.tb / 900 % 2);
        }
        e.index = static_cast<std::uint8_t>(i + 1);
        e.count = static_cast<std::uint8_t>(glonass_.size());
        set.glonass.push_back(e);
    }
    set.leap_seconds.leap_seconds = generated_leap_seconds;
    set.leap_seconds.valid_flags = zeb::data_gnss::GpsLeapSeconds::ValidFlags::leap_seconds;
    set.ionosphere = ionosphere_record(gps_week, issued.seconds_of_week);
    return set;
}

// Applies each slip once, at the receiver's first epoch at or after its time in which the
// satellite is visible. The satellite's locked signals all jump by the same number of cycles, and
// their lock time restarts, which is how the recording shows the slip.
void RawObservationModel::apply_cycle_slips(int receiver, std::size_t satellite, double t_s) {
    for (std::size_t j = 0; j < settings_.cycle_slips.size(); ++j) {
        const CycleSlip& slip = settings_.cycle_slips[j];
        if (slip_applied_[j] || slip.receiver != receiver || t_s < slip.time_s - 1e-6 ||
            slip.constellation != constellation_of(satellite) ||
            slip.satellite_id != id_of(satellite))
            continue;
        slip_applied_[j] = true;
        for (std::size_t k = 0; k < settings_.signals.size(); ++k) {
            Track& t = track(receiver - 1, satellite, k);
            if (!t.locked) continue;
            t.ambiguity_cycles += slip.cycles;
            t.locked_since_s = t_s;
        }
    }
}

// t_s is the drive's clock, used for lock times and slips, while the records carry the receiver's
// GNSS time tag. A negative tracking_limit means no limit. On false, a due slip could not be
// applied and error says which; out has been filled by then.
bool RawObservationModel::observe(const GnssSolution& receiver, double t_s, bool outage,
                                  int tracking_limit, RawObservationEpoch& out,
                                  std::string& error) {
    const int r = receiver.receiver - 1;
    out = RawObservationEpoch{};
    out.receiver = receiver.receiver;
    out.gps_week = receiver.gps_week;
    out.time_of_week_ms = receiver.time_of_week_ms;
    out.clock_bias_s = folded_clock_bias_s(receiver.clock_bias_s);

    const GpsTime tag{receiver.gps_week, static_cast<double>(receiver.time_of_week_ms) * 1e-3};
    // A receiver clock that runs ahead stamps too late a time, so with a bias of 0.3 ms the signal
    // really arrived 0.3 ms before the tag. The ranges below use this same folded bias, which
    // keeps geometry and clock term consistent.
    const GpsTime received = offset_by(tag, -out.clock_bias_s);
    // The antenna where the measurement is taken, a fraction of a millisecond before the tag.
    const Vec3 antenna =
        receiver.true_antenna_ecef_m - receiver.true_antenna_velocity_ecef_m_s * out.clock_bias_s;
    const Geodetic antenna_geodetic = geodetic_from_ecef(antenna);
    const AntennaSky sky = sky_at(antenna_geodetic, settings_.troposphere);
    const double mask_rad = settings_.elevation_mask_deg * deg_to_rad;
    int tracked = 0;

    for (std::size_t i = 0; i < satellite_count(); ++i) {
        const GnssConstellationId constellation = constellation_of(i);
        const std::uint8_t satellite_id = id_of(i);
        GlonassPropagator* glonass = i < orbits_.size() ? nullptr : &glonass_[i - orbits_.size()];
        const BroadcastOrbit* kepler = i < orbits_.size() ? &orbits_[i] : nullptr;
        // Hides the two kinds of orbit behind one call, so that view_from and rates_of need not
        // tell them apart.
        const auto snapshot = [&](const GpsTime& t) {
            if (kepler != nullptr) return satellite_at_system_time(*kepler, t);
            const GlonassTruth truth = glonass->at(t);
            return SatelliteSnapshot{truth.position_ecef_m, truth.clock_offset_s};
        };
        const std::int8_t channel = glonass != nullptr ? glonass->orbit().frequency_number : 0;
        bool visible = !outage;
        SatelliteView view;
        if (visible) {
            // A first look at a typical light time rules out satellites far below the mask.
            view = view_from(snapshot, received, antenna, 0.075, 1);
            // The margin of 0.02 rad, about 1.1 degrees, leaves satellites near the mask to the
            // exact test that follows.
            visible = elevation_rad(view.line_of_sight, antenna_geodetic) > mask_rad - 0.02;
        }
        if (visible) {
            view = view_from(snapshot, received, antenna, view.light_time_s);
            visible = elevation_rad(view.line_of_sight, antenna_geodetic) > mask_rad;
        }
        // The limit counts satellites, not signals, and keeps the first visible ones in index
        // order, so GLONASS satellites, which come last, are the first to be dropped.
        if (visible && tracking_limit >= 0 && tracked >= tracking_limit) visible = false;
        if (visible) ++tracked;
        if (!visible) {
            // Losing sight ends the lock, so that a satellite that comes back starts with a new
            // ambiguity and a lock time of zero.
            for (std::size_t k = 0; k < settings_.signals.size(); ++k)
                track(r, i, k).locked = false;
            continue;
        }
        for (std::size_t k = 0; k < settings_.signals.size(); ++k) {
            Track& t = track(r, i, k);
            // A signal that is still locked keeps its ambiguity, which makes its phase continuous
            // between epochs.
            if (t.locked || !belongs_to(settings_.signals[k], constellation)) continue;
            t = Track{true, t_s, draw_ambiguity()};
        }
        // After new locks are made and before the phases are formed, so that a slip due now
        // already shows in this epoch.
        apply_cycle_slips(receiver.receiver, i, t_s);

        const double elevation = elevation_rad(view.line_of_sight, antenna_geodetic);
        const double azimuth = azimuth_rad(view.line_of_sight, antenna_geodetic);
        const Rates rates = rates_of(snapshot, view, receiver.true_antenna_velocity_ecef_m_s);
        zeb::data_gnss::SatelliteStatus status;
        status.time_of_week = tag.seconds_of_week;
        status.week_number = receiver.gps_week;
        status.gnss_id = static_cast<std::uint8_t>(constellation);
        status.satellite_id = satellite_id;
        status.elevation = static_cast<float>(elevation * rad_to_deg);
        status.azimuth = static_cast<float>(azimuth * rad_to_deg);
        status.health = 1;
        status.valid_flags = zeb::data_gnss::SatelliteStatus::ValidFlags::all;
        // Written for each visible satellite, even when none of its signals is in the settings.
        out.satellite_status.push_back(status);
        // A receiver clock ahead lengthens the measured range and a satellite clock ahead shortens
        // it. One microsecond is about 300 m, so a receiver 1 and a satellite 2 microseconds ahead
        // give about -300 m.
        const double clock_range_m = light_speed_m_s * (out.clock_bias_s - view.clock_offset_s);
        const double clock_rate_m_s =
            light_speed_m_s * (receiver.clock_drift_s_s - rates.satellite_clock_s_s);
        // Both stay zero when the atmosphere is switched off, so the sums below need no second
        // case.
        AtmosphericDelay delay, delay_rate;
        if (settings_.atmosphere) {
            const double time_of_week_s = received.seconds_of_week;
            delay = atmosphere_along(view.line_of_sight, sky, time_of_week_s);
            const AtmosphericDelay before = atmosphere_along(rates.line_of_sight_before, sky,
                                                             time_of_week_s - rates.step_s / 2);
            const AtmosphericDelay after =
                atmosphere_along(rates.line_of_sight_after, sky, time_of_week_s + rates.step_s / 2);
            delay_rate = {(after.troposphere_m - before.troposphere_m) / rates.step_s,
                          (after.ionosphere_l1_m - before.ionosphere_l1_m) / rates.step_s};
        }
        for (std::size_t k = 0; k < settings_.signals.size(); ++k) {
            const GnssSignalId signal = settings_.signals[k];
            if (!belongs_to(signal, constellation)) continue;
            // Once the epoch is full, later signals and satellites add no observations, though
            // their locks and status records are still kept up.
            if (out.observations.size() == max_observations_per_epoch) break;
            const Track& t = track(r, i, k);
            const double frequency_hz = signal_frequency_hz(signal, channel);
            const double wavelength_m = light_speed_m_s / frequency_hz;
            // The ionosphere delays the code and advances the carrier by the same amount.
            const double ionosphere_scale = ionosphere_scale_to(frequency_hz);
            const double code_range_m = view.range_m + clock_range_m + delay.troposphere_m +
                                        ionosphere_scale * delay.ionosphere_l1_m;
            const double phase_range_m = view.range_m + clock_range_m + delay.troposphere_m -
                                         ionosphere_scale * delay.ionosphere_l1_m;
            // The ionosphere enters with the sign it has in the phase, so the Doppler made from
            // this is the rate of the carrier phase and not of the code.
            const double phase_rate_m_s = rates.range_m_s + clock_rate_m_s +
                                          delay_rate.troposphere_m -
                                          ionosphere_scale * delay_rate.ionosphere_l1_m;
            const double strength = strength_at_horizon_dbhz +
                                    strength_gain_to_zenith_dbhz * std::sin(elevation) +
                                    strength_offset_dbhz(signal);
            // Noise grows with the inverse square root of signal power, hence the 20: at 35 dB-Hz
            // it is 3.16 times the setting, at 45 equal to it and at 50 about 0.56 times.
            const double weakness = std::pow(10.0, (nominal_strength_dbhz - strength) / 20.0);
            const double range_sigma = settings_.pseudorange_noise_m * weakness;
            const double phase_sigma = settings_.carrier_phase_noise_cycles * weakness;
            const double doppler_sigma = settings_.doppler_noise_hz * weakness;

            GeneratedObservation o;
            o.ambiguity_cycles = t.ambiguity_cycles;
            o.elevation_rad = elevation;
            o.azimuth_rad = azimuth;
            zeb::data_gnss::Raw& raw = o.raw;
            raw.time_of_week = tag.seconds_of_week;
            raw.week_number = receiver.gps_week;
            raw.receiver_id = static_cast<std::uint16_t>(receiver.receiver);
            raw.tracking_channel = static_cast<std::uint8_t>(i);
            raw.gnss_id = static_cast<std::uint8_t>(constellation);
            raw.satellite_id = satellite_id;
            raw.signal_id = static_cast<std::uint8_t>(signal);
            raw.signal_strength = static_cast<float>(strength);
            raw.quality =
                static_cast<std::uint8_t>(zeb::data_gnss::GnssSignalQuality::FULLY_LOCKED);
            raw.pseudorange = code_range_m + noise_.next(range_sigma);
            // The range is turned into cycles before the whole-cycle ambiguity is added, so the
            // ambiguity stays an integer on any wavelength.
            raw.carrier_phase = phase_range_m / wavelength_m +
                                static_cast<double>(t.ambiguity_cycles) + noise_.next(phase_sigma);
            // A satellite coming closer has a shrinking range and a positive Doppler: -190.29 m/s
            // on the L1 wavelength of 0.19029 m gives +1000 Hz.
            raw.doppler =
                static_cast<float>(-phase_rate_m_s / wavelength_m + noise_.next(doppler_sigma));
            // Changes only what the receiver claims, not the noise that was added, and is applied
            // after the floor: with no noise and a scale of 2 the range claim is 0.1 m.
            const double claim = settings_.reported_uncertainty_scale;
            raw.range_uncert =
                static_cast<float>(claim * std::max(range_sigma, min_range_uncertainty_m));
            raw.phase_uncert =
                static_cast<float>(claim * std::max(phase_sigma, min_phase_uncertainty_cycles));
            raw.doppler_uncert =
                static_cast<float>(claim * std::max(doppler_sigma, min_doppler_uncertainty_hz));
            // Zero in the epoch where the lock begins or a slip occurs.
            raw.lock_time = static_cast<float>(t_s - t.locked_since_s);
            raw.valid_flags = zeb::data_gnss::Raw::ValidFlags::all;
            out.observations.push_back(o);
        }
    }
    // Place and count are filled in afterwards because the total is known only now; the cap above
    // makes it fit the one-byte fields.
    const std::size_t count = out.observations.size();
    for (std::size_t n = 0; n < count; ++n) {
        out.observations[n].raw.index = static_cast<std::uint8_t>(n + 1);
        out.observations[n].raw.count = static_cast<std::uint8_t>(count);
    }
    for (std::size_t n = 0; n < out.satellite_status.size(); ++n) {
        out.satellite_status[n].index = static_cast<std::uint8_t>(n + 1);
        out.satellite_status[n].count = static_cast<std::uint8_t>(out.satellite_status.size());
    }
    // Checked after the satellite loop, where slips are applied: one that is due but still open
    // belongs to a satellite this receiver does not see now.
    return slips_due_are_applied(receiver.receiver, t_s, error);
}

bool RawObservationModel::slips_due_are_applied(int receiver, double t_s,
                                                std::string& error) const {
    for (std::size_t j = 0; j < settings_.cycle_slips.size(); ++j) {
        const CycleSlip& slip = settings_.cycle_slips[j];
        if (slip_applied_[j] || slip.receiver != receiver || t_s < slip.time_s - 1e-6) continue;
        char satellite[8];
        std::snprintf(satellite, sizeof satellite, "%c%02d",
                      slip.constellation == GnssConstellationId::GPS       ? 'G'
                      : slip.constellation == GnssConstellationId::GLONASS ? 'R'
                                                                           : 'E',
                      static_cast<int>(slip.satellite_id));
        error = "gnss.raw_observations.cycle_slips[" + std::to_string(j) + "]: receiver " +
                std::to_string(slip.receiver) + " does not track " + satellite + " at " +
                std::to_string(t_s) +
                " s (below the elevation mask, in an outage, or no such satellite)";
        return false;
    }
    return true;
}

// t_s, the time of the last epoch, serves only the message; what decides is whether a slip is
// still unapplied. The first such slip is the one reported.
bool RawObservationModel::finish(double t_s, std::string& error) const {
    // A slip after the last epoch never shows in the recording: say so rather than drop it.
    for (std::size_t j = 0; j < settings_.cycle_slips.size(); ++j) {
        if (slip_applied_[j]) continue;
        error = "gnss.raw_observations.cycle_slips[" + std::to_string(j) +
                "]: no GNSS epoch at or after " + std::to_string(settings_.cycle_slips[j].time_s) +
                " s (the drive's last epoch is at " + std::to_string(t_s) + " s)";
        return false;
    }
    return true;
}

}  // namespace drivegen
