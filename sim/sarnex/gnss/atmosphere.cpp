/*
 * Turns one rover position and epoch into range corrections in metres for each available slot, and
 * rescales that slot's uncertainties by elevation. The position is converted to latitude,
 * longitude and height once, and the zenith troposphere delay is shared by all slots, while
 * ionosphere and mapping depend on each satellite's elevation and azimuth. The delay models return
 * positive metres, and the slot loop negates them so that the results can be added to a
 * pseudorange. The work block is edited in place, so a second call on the same block would inflate
 * its uncertainties again.
 */
#include "sim/sarnex/gnss/atmosphere.h"

#include <cmath>
#include <numbers>

#include "sim/sarnex/gnss/engine_constants.h"
#include "sim/sarnex/kernels/geometry/geodetic.h"

namespace sarnex {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;
// Breakpoints shared by the five columns below, so an entry added here needs one in each of them.
// The first two and the last two values of each column are equal, which makes them constant below
// 15° and above 75°.
constexpr std::array<double, 7> kLatitudes = {0.0,       15 * kDeg, 30 * kDeg, 45 * kDeg,
                                              60 * kDeg, 75 * kDeg, 90 * kDeg};
constexpr std::array<double, 7> kTemperature = {299.65, 299.65, 294.15, 283.15,
                                                272.15, 263.65, 263.65};
constexpr std::array<double, 7> kLapseRate = {0.0063,  0.0063,  0.00605, 0.00558,
                                              0.00539, 0.00453, 0.00453};
constexpr std::array<double, 7> kVapourLapse = {2.77, 2.77, 3.15, 2.57, 1.81, 1.55, 1.55};
constexpr std::array<double, 7> kPressure = {1013.25, 1013.25, 1017.25, 1015.75,
                                             1011.75, 1013,    1013};
constexpr std::array<double, 7> kVapourPressure = {26.31, 26.31, 21.79, 11.66, 6.78, 4.11, 4.11};

constexpr std::array<double, 14> kUdreVariance = {0.052,  0.0924, 0.1444,   0.283,   0.4678,
                                                  0.8315, 1.2992, 1.8709,   2.5465,  3.326,
                                                  5.1968, 20.787, 230.9661, 2078.695};

double polynomial(const std::array<double, 4>& c, double x) {
    return c[0] + x * (c[1] + x * (c[2] + x * c[3]));
}

// The broadcast model gives the delay on GPS L1; the ionosphere delays a carrier by the inverse
// square of its frequency, so a GLONASS G1 range (1598 to 1606 MHz) is delayed 3 to 4 % less.
// Without a known frequency the L1 delay stands.
double ionosphere_scale(double frequency_hz) {
    if (!(frequency_hz > 0.0) || !std::isfinite(frequency_hz)) return 1.0;
    const double ratio = kL1Frequency_Hz / frequency_hz;
    return ratio * ratio;
}

}  // namespace

double unb3_interpolate(const std::array<double, 7>& b, const std::array<double, 7>& v, double x) {
    if (std::isnan(x) || x > kPi / 2) return std::nan("");
    for (double p : b) {
        if (std::isnan(p)) return std::nan("");
    }
    std::size_t low = 0;
    std::size_t high = 6;
    // Bisection down to two neighbouring breakpoints. For 40° the bracket goes 0..6, 0..3, 1..3,
    // 2..3, so f = 10/15 and the temperature is 294.15 − 0.667 · 11 = 286.82. An x below the first
    // breakpoint ends in 0..1 with a negative f.
    while (high > low + 1) {
        const std::size_t mid = (low + high) / 2;
        if (x >= b[mid]) {
            low = mid;
        } else {
            high = mid;
        }
    }
    const double f = (x - b[low]) / (b[low + 1] - b[low]);
    // Breakpoints and flat stretches return the table value itself, free of the rounding of the
    // weighted sum.
    if (f == 0.0) return v[low];
    if (f == 1.0) return v[low + 1];
    if (v[low] == v[low + 1]) return v[low];
    return (1.0 - f) * v[low] + f * v[low + 1];
}

double unb3_zenith_delay(double latitude_rad, double h) {
    // The columns cover one hemisphere, so a southern latitude uses the values of its northern
    // mirror.
    const double lat = std::fabs(latitude_rad);
    const double t = unb3_interpolate(kLatitudes, kTemperature, lat);
    const double beta = unb3_interpolate(kLatitudes, kLapseRate, lat);
    const double lambda = unb3_interpolate(kLatitudes, kVapourLapse, lat);
    const double p = unb3_interpolate(kLatitudes, kPressure, lat);
    const double e = unb3_interpolate(kLatitudes, kVapourPressure, lat);
    // Shrinks linearly with height and is raised to fractional powers below. It turns negative
    // above t / beta, about 47.6 km at the equator, where pow gives NaN.
    const double base = 1.0 - beta * h / t;
    const double hydrostatic =
        std::pow(base, 0.03416308429772796 / beta) * p * 0.022276538615999996 / 9.784;
    const double wet = e * 109.65462799999999 / ((lambda + 1.0) * 9.784 - beta * 287.054) / t *
                       std::pow(base, (lambda + 1.0) * 9.80665 / 287.054 / beta - 1.0);
    return hydrostatic + wet;
}

double klobuchar_delay(const IonosphereParameters& ion, double lat, double lon, double elevation,
                       double azimuth, double tow) {
    // Angles are in semicircles from here on, so an elevation of 90° is 0.5; only the cosines and
    // sines take radians.
    const double el = elevation / kPi;
    const double psi = 0.0137 / (el + 0.11) - 0.022;
    double phi_i = lat / kPi + psi * std::cos(azimuth);
    // The clamp at 0.416 semicircles, about 75°, also keeps the cosine that divides in the
    // longitude step away from zero.
    if (phi_i > 0.416) phi_i = 0.416;
    if (phi_i < -0.416) phi_i = -0.416;
    const double lambda_i = lon / kPi + psi * std::sin(azimuth) / std::cos(phi_i * kPi);
    const double phi_m = phi_i + 0.064 * std::cos((lambda_i - 1.617) * kPi);
    // A semicircle of longitude is 43200 s of local time. With lambda_i = 0.5 and tow = 100000 the
    // sum is 121600, which folds to 35200 s. fmod keeps the sign of its argument, hence the extra
    // day for negative results.
    double local = 43200.0 * lambda_i + tow;
    if (!std::isfinite(local)) {
        local = std::nan("");
    } else {
        local = std::fmod(local, 86400.0);
        if (local < 0.0) local += 86400.0;
    }
    double per = polynomial(ion.beta, phi_m);
    if (per < 72000.0) per = 72000.0;
    double amp = polynomial(ion.alpha, phi_m);
    if (amp < 0.0) amp = 0.0;
    const double x = 2.0 * kPi * (local - 50400.0) / per;
    const double f = 1.0 + 16.0 * std::pow(0.53 - el, 3);
    // Daytime cosine, as a series, centred on 14:00 local time (50400 s). Outside it, or when x is
    // NaN, only the constant 5 ns remains, about 1.5 m at the zenith.
    if (std::fabs(x) < 1.57) {
        return f * (5e-9 + amp * (1.0 - x * x / 2.0 + x * x * x * x / 24.0)) * kLightSpeed_m_s;
    }
    return f * 5e-9 * kLightSpeed_m_s;
}

double udre_variance(std::uint8_t udrei) {
    return udrei < kUdreVariance.size() ? kUdreVariance[udrei] : std::nan("");
}

void atmospheric_corrections(RawObservationBlock& work, const std::array<double, 3>& position,
                             const GnssReceiverInput& r, const IonosphereParameters& ionosphere,
                             const BroadcastEphemerisTable& gps,
                             const BroadcastEphemerisTable& galileo, AtmosphericCorrections& out) {
    double lat = 0.0;
    double lon = 0.0;
    double height = 0.0;
    ecef_to_geodetic(position, lat, lon, height);
    const double zenith = unb3_zenith_delay(lat, height);
    out.time_of_week = work.raw_epoch_tow;
    for (std::size_t s = 0; s < kRawSlots; ++s) {
        if (work.availability[s] == 0) continue;
        const std::uint8_t code = work.constellation[s];
        const unsigned number = work.satellite_id[s];
        out.constellation[s] = code;
        out.satellite[s] = static_cast<std::uint8_t>(number);

        const bool l1 = work.carrier_frequency[s] > kL1L2Split_Hz;
        const BroadcastEphemerisTable* table = nullptr;
        // The number checks guard the index number − 1 into the tables. Slots of other
        // constellations keep the group delay that out already holds.
        if (code == kConstellationGps && number >= 1 && number <= 32) table = &gps;
        if (code == kConstellationGalileo && number >= 1 && number <= 36) table = &galileo;
        if (table != nullptr) {
            const std::size_t k = number - 1;
            out.group_delay[s] =
                ((l1 ? table->isc_l1ca[k] : table->isc_l2c[k]) - table->t_gd[k]) * kLightSpeed_m_s;
        }

        // kStatusSlots stands for "not found". What follows needs the elevation, so such a slot is
        // made unavailable, although its identity and group delay have already been written to
        // out.
        std::size_t entry = kStatusSlots;
        for (std::size_t i = 0; i < kStatusSlots; ++i) {
            if (r.status_constellation[i] == code && r.status_satellite_id[i] == number) {
                entry = i;
                break;
            }
        }
        if (entry == kStatusSlots) {
            work.availability[s] = 0;
            continue;
        }
        const double elevation = r.status_elevation[entry];
        const double azimuth = r.status_azimuth[entry];
        const double sin_e = std::sin(elevation);
        // Maps the zenith delay to the elevation. Since 1.001² = 1.002001, the factor is exactly 1
        // at the zenith; it grows to about 22.4 at the horizon.
        out.troposphere[s] = -1.001 * zenith / std::sqrt(sin_e * sin_e + 0.002001);

        // Only the first entry of the satellite counts, even when its flags or age rule it out.
        // Bit 1 is required for both corrections, bit 2 releases the pseudorange correction and
        // bit 4 the ionosphere.
        for (std::size_t i = 0; i < kSbasSlots; ++i) {
            if (r.sbas_constellation[i] != code || r.sbas_satellite_id[i] != number) continue;
            const std::uint8_t flags = r.sbas_valid[i];
            const std::uint8_t udrei = r.sbas_udrei[i];
            if (std::fabs(r.sbas_time - work.raw_epoch_tow) < 5.0 && (flags & 1) != 0) {
                if ((flags & 2) != 0 && udrei < 11) {
                    out.sbas_pseudorange_correction[s] = r.sbas_pseudorange_correction[i];
                    // The variance is added to what out holds, so a cleared sigma with UDREI 5
                    // becomes √0.8315 = 0.91 m. The limit of 11 above keeps the table lookup from
                    // returning NaN.
                    out.sbas_sigma[s] =
                        std::sqrt(out.sbas_sigma[s] * out.sbas_sigma[s] + udre_variance(udrei));
                }
                if ((flags & 4) != 0 && udrei < 11)
                    out.sbas_ionosphere[s] = r.sbas_iono_correction[i];
            }
            break;
        }

        // Below the horizon the Klobuchar mapping does not apply (its divisor reaches zero at
        // −0.11 semicircles), so the ionosphere stays as it was while the weighting still runs.
        if (elevation >= 0.0) {
            out.broadcast_ionosphere[s] =
                -klobuchar_delay(ionosphere, lat, lon, elevation, azimuth, work.raw_epoch_tow) *
                ionosphere_scale(work.carrier_frequency[s]);
        }

        // At 30° elevation w is 1.16, so a range uncertainty of 1 becomes (1 + 2) · 1.16 = 3.48.
        // Range and Doppler get a floor before scaling, phase is only scaled.
        const double w = 1.0 + 0.04 / (sin_e * sin_e);
        work.range_uncertainty[s] = (work.range_uncertainty[s] + 2.0) * w;
        work.doppler_uncertainty[s] = (work.doppler_uncertainty[s] + 0.02) * w;
        work.phase_uncertainty[s] = work.phase_uncertainty[s] * w;
    }
}

}  // namespace sarnex
