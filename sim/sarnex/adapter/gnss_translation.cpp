#include "sim/sarnex/adapter/gnss_translation.h"

#include <cmath>
#include <initializer_list>
#include <optional>

#include "sim/sarnex/adapter/ephemeris_filing.h"
#include "sim/sarnex/adapter/sample_lookup.h"
#include "sim/sarnex/gnss/carrier_frequencies.h"
#include "zebdata/zeb_data.h"

namespace sarnex {
namespace {

constexpr double kA = 6378137.0;
constexpr double kB = 6356752.3142;
constexpr double kE2 = 0.00669437999014;
constexpr double kEp2 = 0.00673949674228;
constexpr double kDeg = 3.14159265358979323846 / 180.0;

std::uint8_t fix_code(std::uint8_t fix_type) {
    switch (fix_type) {
        case 0:
            return 1;  // FIX_3D
        case 5:
            return 2;  // FIX_RTK_FLOAT
        case 6:
            return 3;  // FIX_RTK_FIXED
        default:
            return 0;
    }
}

std::uint8_t constellation_code(std::uint8_t gnss_id) {
    return gnss_id >= 1 && gnss_id <= 3 ? gnss_id : 0;
}

bool finite_values(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// A receiver without a fix still records its solution fields, zeroed with their flags clear:
// such a sample, or one that is not finite, is no position or velocity at all. Taken as one it
// would put the receiver at the Earth's centre and its lines of sight with it. The accuracy
// read with it becomes the measurement's sigma, so a non-finite or non-positive one makes the
// sample no measurement either (a zero sigma would weigh it without bound).
bool usable_accuracy(float accuracy) { return std::isfinite(accuracy) && accuracy > 0.0f; }

bool usable(const zeb::data_gnss::PosEcef& p) {
    return (p.valid_flags & zeb::data_gnss::PosEcef::ValidFlags::position) != 0 &&
           finite_values({p.x[0], p.x[1], p.x[2]}) && usable_accuracy(p.x_accuracy);
}

// Where the receiver is, enough to turn its NED velocity into ECEF.
bool locates(const zeb::data_gnss::PosLlh& p) {
    constexpr std::uint16_t needed = zeb::data_gnss::PosLlh::ValidFlags::lat_lon |
                                     zeb::data_gnss::PosLlh::ValidFlags::ellipsoid_height;
    return (p.valid_flags & needed) == needed &&
           finite_values({p.latitude, p.longitude, p.ellipsoid_height});
}

bool usable(const zeb::data_gnss::PosLlh& p) {
    return locates(p) && usable_accuracy(p.vertical_accuracy);
}

bool usable(const zeb::data_gnss::VelEcef& v) {
    return (v.valid_flags & zeb::data_gnss::VelEcef::ValidFlags::velocity) != 0 &&
           finite_values({v.v[0], v.v[1], v.v[2]}) && usable_accuracy(v.v_accuracy);
}

bool usable(const zeb::data_gnss::VelNed& v) {
    return (v.valid_flags & zeb::data_gnss::VelNed::ValidFlags::velocity) != 0 &&
           finite_values({v.v[0], v.v[1], v.v[2]}) && usable_accuracy(v.speed_accuracy);
}

// A receiver logging faster than 5 Hz (epochs less than 0.2 s apart) is read at its newest
// epoch on a half second, no more than a second back, with all its records of that time, so
// that they agree with each other. It was read so while the engine turned the satellites into
// the Earth frame of the half second nearest each epoch: the 10-Hz epoch 0.2 s before it pulled
// the solution aside (0.8 m rms, 1.6 m at the end of a 100-s drive). The engine now takes the
// epoch's own frame, and the newest epoch would serve as well (the same figures on a drive
// without noise); the half seconds keep the figures measured with them. A 5-Hz receiver has
// epochs on the whole seconds only and is read at its newest epoch.
bool on_half_second(double time_of_week) {
    const double twice = 2.0 * time_of_week;
    return std::fabs(twice - std::round(twice)) < 0.05;
}

double receiver_read_time(Timeseries<std::vector<zeb::data_gnss::Raw>>& raw, double t) {
    double key = 0.0;
    const auto* newest = find_sample_at_or_before(raw, t, key);
    const auto index = static_cast<std::size_t>(raw.read_index) - 1;
    if (newest == nullptr || newest->empty() || on_half_second(newest->front().time_of_week) ||
        index == 0 || !(key - raw.samples[index - 1].first < 0.19))
        return t;
    const double newest_key = key;
    for (std::size_t i = index; i-- > 0;) {
        const auto& [time, list] = raw.samples[i];
        if (!(newest_key - time < 1.0)) break;
        if (!list.empty() && on_half_second(list.front().time_of_week)) return time;
    }
    return t;
}

// A rover's own read time while it logs raw observations, that is while its newest list within
// the last second holds any; nothing while it does not (a receiver without a fix records empty
// lists, one unplugged records nothing).
std::optional<double> own_read_time(Timeseries<std::vector<zeb::data_gnss::Raw>>& raw, double t) {
    double key = 0.0;
    const auto* newest = find_sample_at_or_before(raw, t, key);
    if (newest == nullptr || newest->empty() || !(t - key < 1.0)) return std::nullopt;
    return receiver_read_time(raw, t);
}

// A rover without raw observations of its own is read at the other rover's time. Such a rover
// still records its clock, flags clear: read at the epoch itself, that record set the engine's
// epoch time up to half a second after the half second the other, faster rover was read at,
// and the engine took that rover's solution for stale. The filter then had no receiver at all:
// a drive with receiver 2 never heard stayed in vertical-gyro operation to its end, its roll
// and pitch leaning 7 deg in the turns.
std::array<double, 2> rovers_read_times(ZEB_Data& in, double t) {
    const std::optional<double> own[2] = {own_read_time(in.gnss_raw[0], t),
                                          own_read_time(in.gnss_raw[1], t)};
    return {own[0].value_or(own[1].value_or(t)), own[1].value_or(own[0].value_or(t))};
}

void clear_raw_slots(RawObservationBlock& b) {
    const double tow = b.raw_epoch_tow;
    const std::uint16_t week = b.raw_week;
    b = RawObservationBlock{};
    b.raw_epoch_tow = tow;
    b.raw_week = week;
}

}  // namespace

void geodetic_to_ecef(double lat_deg, double lon_deg, double h, std::array<double, 3>& ecef) {
    const double phi = lat_deg * kDeg;
    const double lambda = lon_deg * kDeg;
    const double n = kA / std::sqrt(1.0 - kE2 * std::sin(phi) * std::sin(phi));
    ecef[0] = (n + h) * std::cos(phi) * std::cos(lambda);
    ecef[1] = (n + h) * std::cos(phi) * std::sin(lambda);
    ecef[2] = (n * (1.0 - kE2) + h) * std::sin(phi);
}

void ecef_to_geodetic_closed_form(const std::array<double, 3>& p, double& lat_deg, double& lon_deg,
                                  double& height_m) {
    // Heikkinen's closed form.
    const double x = p[0], y = p[1], z = p[2];
    const double r = std::sqrt(x * x + y * y);
    const double f = 54.0 * kB * kB * z * z;
    const double g = r * r + (1.0 - kE2) * z * z - kE2 * (kA * kA - kB * kB);
    const double c = kE2 * kE2 * f * r * r / (g * g * g);
    const double s = std::cbrt(1.0 + c + std::sqrt(c * c + 2.0 * c));
    const double k = s + 1.0 + 1.0 / s;
    const double pp = f / (3.0 * k * k * g * g);
    const double q = std::sqrt(1.0 + 2.0 * kE2 * kE2 * pp);
    const double r0 = -(pp * kE2 * r) / (1.0 + q) +
                      std::sqrt(0.5 * kA * kA * (1.0 + 1.0 / q) -
                                pp * (1.0 - kE2) * z * z / (q * (1.0 + q)) - 0.5 * pp * r * r);
    const double u = std::sqrt((r - kE2 * r0) * (r - kE2 * r0) + z * z);
    const double v = std::sqrt((r - kE2 * r0) * (r - kE2 * r0) + (1.0 - kE2) * z * z);
    const double z0 = kB * kB * z / (kA * v);
    height_m = u * (1.0 - kB * kB / (kA * v));
    lat_deg = std::atan((z + kEp2 * z0) / r) / kDeg;
    lon_deg = std::atan2(y, x) / kDeg;
}

bool first_valid_gnss_value(ZEB_Data& in, double& leap_seconds) {
    for (int r = 0; r < kGnssReceiverCount; ++r) {
        for (const auto& [time, sample] :
             in.gnss_gps_leap_seconds[static_cast<std::size_t>(r)].samples) {
            (void)time;
            if (sample.valid_flags != 0) {
                leap_seconds = sample.leap_seconds;
                return true;
            }
        }
    }
    return false;
}

bool translate_gnss_input_data(ZEB_Data& in, int receiver, double epoch_time,
                               const GnssSwitches& switches, GnssAdapterStorage& storage) {
    if (receiver < 0 || receiver > 2) return false;
    const double t =
        receiver_read_time(in.gnss_raw[static_cast<std::size_t>(receiver)], epoch_time);
    return translate_gnss_input_at(in, receiver, t, switches, storage);
}

bool translate_gnss_input_at(ZEB_Data& in, int receiver, double t, const GnssSwitches& switches,
                             GnssAdapterStorage& storage) {
    if (receiver < 0 || receiver > 2) return false;
    const auto r = static_cast<std::size_t>(receiver);
    GnssReceiverInput& rec = storage.engine.receivers[r];
    {
        const auto base_position = rec.base_position;
        const double base_height = rec.base_height;
        const std::uint16_t base_indicators = rec.base_indicators;
        rec = GnssReceiverInput{};
        rec.base_position = base_position;
        rec.base_height = base_height;
        rec.base_indicators = base_indicators;
    }

    double key = 0.0;
    int week = -1;
    if (const auto* s = find_sample_at_or_before(in.gnss_gps_timestamp[r], t, key)) {
        week = s->week_number;
    } else if (const auto* g = find_sample_at_or_before(in.gnss_gps_time[r], t, key)) {
        week = g->week_number;
    } else if (const auto* list = find_sample_at_or_before(in.gnss_raw[r], t, key)) {
        if (list->empty()) return false;
        week = list->front().week_number;
    }
    if (week <= 0) return false;

    // A sample that is no position or velocity leaves the record's time at 0: to the engine the
    // receiver has none this epoch.
    if (!in.gnss_pos_ecef[r].samples.empty()) {
        const auto* p = find_sample_at_or_before(in.gnss_pos_ecef[r], t, key);
        if (p != nullptr && usable(*p)) {
            rec.position_time = key;
            rec.position = {p->x[0], p->x[1], p->x[2]};
            rec.position_sigma.fill(p->x_accuracy);
        }
    } else if (const auto* p = find_sample_at_or_before(in.gnss_pos_llh[r], t, key);
               p != nullptr && usable(*p)) {
        rec.position_time = key;
        geodetic_to_ecef(p->latitude, p->longitude, p->ellipsoid_height, rec.position);
        rec.position_sigma.fill(p->vertical_accuracy);
    }

    if (!in.gnss_vel_ecef[r].samples.empty()) {
        const auto* v = find_sample_at_or_before(in.gnss_vel_ecef[r], t, key);
        if (v != nullptr && usable(*v)) {
            rec.velocity_time = key;
            rec.velocity = {v->v[0], v->v[1], v->v[2]};
            rec.velocity_sigma.fill(v->v_accuracy);
        }
    } else {
        double ned_key = 0.0;
        double llh_key = 0.0;
        const auto* v = find_sample_at_or_before(in.gnss_vel_ned[r], t, ned_key);
        const auto* p = find_sample_at_or_before(in.gnss_pos_llh[r], t, llh_key);
        if (v != nullptr && p != nullptr && usable(*v) && locates(*p)) {
            std::array<double, 3> ecef{};
            geodetic_to_ecef(p->latitude, p->longitude, p->ellipsoid_height, ecef);
            double lat = 0.0, lon = 0.0, h = 0.0;
            ecef_to_geodetic_closed_form(ecef, lat, lon, h);
            const double sp = std::sin(lat * kDeg), cp = std::cos(lat * kDeg);
            const double sl = std::sin(lon * kDeg), cl = std::cos(lon * kDeg);
            const double n = v->v[0], e = v->v[1], d = v->v[2];
            rec.velocity_time = ned_key;
            rec.velocity = {-sp * cl * n - sl * e - cp * cl * d,
                            -sp * sl * n + cl * e - cp * sl * d, cp * n - sp * d};
            rec.velocity_sigma.fill(v->speed_accuracy);
        }
    }

    if (const auto* fix = find_sample_at_or_before(in.gnss_fix_info[r], t, key)) {
        rec.fix_kind = fix_code(fix->fix_type);
        rec.position_kind = rec.fix_kind;
        rec.velocity_kind = rec.fix_kind;
    }

    if (const auto* c = find_sample_at_or_before(in.gnss_clock_info_2[r], t, key)) {
        rec.clock_time = key;
        rec.clock_bias = c->bias;
        rec.clock_bias_sigma = c->bias_accuracy_estimate;
        rec.clock_drift = c->drift;
        rec.clock_drift_sigma = c->drift_accuracy_estimate;
        rec.clock_valid = c->valid_flags != 0 ? 1 : 0;
    }

    if (const auto* list = find_sample_at_or_before(in.gnss_raw[r], t, key)) {
        RawObservationBlock& b = rec.raw;
        for (std::size_t i = 0; i < list->size(); ++i) {
            const zeb::data_gnss::Raw& o = (*list)[i];
            if (o.valid_flags == 0) continue;
            // A later epoch in the same list restarts the slots; its measurements keep their
            // list positions.
            if (i == 0 || std::fabs(o.time_of_week - b.raw_epoch_tow) > 0.1) {
                b.raw_epoch_tow = o.time_of_week;
                b.raw_week = o.week_number;
                clear_raw_slots(b);
            }
            if (i >= kRawSlots) {
                ++storage.dropped.raw_observations;
                continue;
            }
            b.receiver_number = static_cast<std::uint16_t>(receiver + 1);
            b.constellation[i] = constellation_code(o.gnss_id);
            b.satellite_id[i] = o.satellite_id;
            b.carrier_frequency[i] = carrier_frequency_of_signal(o.signal_id);
            b.pseudorange[i] = o.pseudorange;
            b.doppler[i] = -static_cast<double>(o.doppler);
            b.carrier_phase[i] = o.carrier_phase;
            b.range_uncertainty[i] = o.range_uncert;
            b.doppler_uncertainty[i] = o.doppler_uncert;
            b.phase_uncertainty[i] = o.phase_uncert;
            b.lock_time[i] = o.lock_time;
            b.availability[i] = static_cast<std::uint8_t>(
                ((o.valid_flags & zeb::data_gnss::Raw::ValidFlags::pseudorange) != 0 ? 1 : 0) +
                ((o.valid_flags & zeb::data_gnss::Raw::ValidFlags::carrier_phase) != 0 ? 2 : 0));
        }
    }

    // Lists longer than the record's slots keep their first entries.
    if (const auto* list = find_sample_at_or_before(in.gnss_satellite_status[r], t, key)) {
        if (list->size() > kStatusSlots)
            storage.dropped.satellite_status += list->size() - kStatusSlots;
        for (std::size_t k = 0; k < list->size() && k < kStatusSlots; ++k) {
            const auto& s = (*list)[k];
            rec.status_time = s.time_of_week;
            rec.status_constellation[k] = constellation_code(s.gnss_id);
            rec.status_satellite_id[k] = s.satellite_id;
            rec.status_elevation[k] = s.elevation * kDeg;
            rec.status_azimuth[k] = s.azimuth * kDeg;
            rec.status_valid[k] = s.valid_flags != 0 ? 1 : 0;
        }
    }

    if (!switches.sbas_disable) {
        if (const auto* list = find_sample_at_or_before(in.gnss_sbas_correction[r], t, key)) {
            if (!list->empty()) rec.sbas_time = list->front().time_of_week;
            if (list->size() > kSbasSlots)
                storage.dropped.sbas_corrections += list->size() - kSbasSlots;
            for (std::size_t k = 0; k < list->size() && k < kSbasSlots; ++k) {
                const auto& s = (*list)[k];
                rec.sbas_constellation[k] = constellation_code(s.gnss_id);
                rec.sbas_satellite_id[k] = s.sv_id;
                rec.sbas_pseudorange_correction[k] = -static_cast<double>(s.pseudorange_correction);
                rec.sbas_iono_correction[k] = -static_cast<double>(s.iono_correction);
                rec.sbas_udrei[k] = s.udrei;
                rec.sbas_valid[k] = static_cast<std::uint8_t>(s.valid_flags & 0xFF);
            }
        }
    }

    if (const auto* list = find_sample_at_or_before(in.gnss_gps_ephemeris[r], t, key)) {
        for (const auto& e : *list) file_kepler(storage.engine.gps, e);
    }
    if (const auto* list = find_sample_at_or_before(in.gnss_galileo_ephemeris[r], t, key)) {
        for (const auto& e : *list) file_kepler(storage.engine.galileo, e);
    }
    if (const auto* list = find_sample_at_or_before(in.gnss_glo_ephemeris[r], t, key)) {
        double leap_seconds = 0.0;
        first_valid_gnss_value(in, leap_seconds);
        for (const auto& e : *list) file_glonass(storage.engine.glonass, e, leap_seconds);
    }

    if (receiver < 2) {
        if (const auto* ion = find_sample_at_or_before(in.gnss_gps_iono_corr[r], t, key)) {
            IonosphereParameters& p = storage.rover_ionosphere[r];
            p.time_of_week = ion->time_of_week;
            p.alpha = ion->alpha;
            p.beta = ion->beta;
        }
    } else if (const auto* base = find_sample_at_or_before(in.base_station_info, t, key)) {
        for (GnssReceiverInput& any : storage.engine.receivers) {
            any.base_position = {base->ecef_pos[0], base->ecef_pos[1], base->ecef_pos[2]};
            any.base_height = base->height;
            any.base_indicators = base->indicators;
        }
    }
    return true;
}

void reset_gnss(GnssAdapterStorage& storage, GnssEngineState& engine) {
    storage = GnssAdapterStorage{};
    engine.last_data_times.fill(0.0);
    engine.histogram = HeadingHistogram{};
    gnss_engine_initialize(engine);
}

void process_gnss(ZEB_Data& in, double t, const NavigatorSolution& navigator,
                  const GnssSwitches& switches, GnssAdapterStorage& storage,
                  GnssEngineState& engine) {
    const std::array<double, 2> rovers_t = rovers_read_times(in, t);
    translate_gnss_input_at(in, 0, rovers_t[0], switches, storage);
    translate_gnss_input_at(in, 1, rovers_t[1], switches, storage);
    translate_gnss_input_data(in, 2, t, switches, storage);
    GnssEngineInputs& inputs = storage.engine;
    inputs.ionosphere =
        storage.rover_ionosphere[0].time_of_week > storage.rover_ionosphere[1].time_of_week
            ? storage.rover_ionosphere[0]
            : storage.rover_ionosphere[1];
    inputs.navigator = navigator;

    for (std::size_t n = 0; n < 3; ++n) {
        if (!switches.exclude_receiver[n]) continue;
        GnssReceiverInput& r = inputs.receivers[n];
        r.position_kind = 0;
        r.velocity_kind = 0;
        r.clock_valid = 0;
        r.raw.availability.fill(0);
    }
    if (switches.force_autonomous) {
        for (std::size_t n = 0; n < 2; ++n) {
            std::uint8_t& kind = inputs.receivers[n].position_kind;
            if (kind > 1) kind = 1;
        }
    }
    for (std::size_t i = 0; i < kRawSlots; ++i) {
        if (switches.force_autonomous) inputs.receivers[2].raw.availability[i] = 0;
        if (switches.sbas_disable) {
            for (std::size_t n = 0; n < 2; ++n) {
                inputs.receivers[n].sbas_valid[i] = 0;
                inputs.receivers[n].sbas_pseudorange_correction[i] = 0.0;
                inputs.receivers[n].sbas_iono_correction[i] = 0.0;
            }
        }
        for (GnssReceiverInput& r : inputs.receivers) {
            const std::uint8_t code = r.raw.constellation[i];
            if ((code == kConstellationGps && switches.exclude_gps) ||
                (code == kConstellationGlonass && switches.exclude_glonass) ||
                (code == kConstellationGalileo && switches.exclude_galileo))
                r.raw.availability[i] = 0;
        }
    }

    gnss_engine_step(engine, inputs);

    GnssMeasurementSet* sets[2] = {&engine.receiver1_set, &engine.receiver2_set};
    for (std::size_t n = 0; n < 2; ++n) {
        if (!switches.exclude_receiver[n]) continue;
        GnssMeasurementSet& s = *sets[n];
        s.position.kind = 0;
        s.velocity.valid = 0;
        s.clock.valid = 0;
        s.pseudorange.level.fill(0);
        s.range_rate.valid.fill(0);
    }
}

}  // namespace sarnex
