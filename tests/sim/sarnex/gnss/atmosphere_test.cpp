// The engine's atmosphere models against values worked out by hand, outside the engine: the
// broadcast (Klobuchar) ionosphere from the receiver interface's algorithm in semicircles, the
// UNB3 zenith delay from its table of seasonal-mean atmospheres. The hand values were computed
// at 30 digits (mpmath); the intermediate values of each case are in its comment.
#include "sim/sarnex/gnss/atmosphere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace sarnex {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

IonosphereParameters broadcast(std::array<double, 4> alpha, std::array<double, 4> beta) {
    IonosphereParameters p{};
    p.alpha = alpha;
    p.beta = beta;
    return p;
}

struct IonosphereCase {
    const char* name;
    IonosphereParameters parameters;
    double latitude_deg, longitude_deg, elevation_deg, azimuth_deg, time_of_week_s;
    double delay_m;
};

TEST(KlobucharDelay, HandValues) {
    const IonosphereParameters flat = broadcast({1e-8, 0, 0, 0}, {144000, 0, 0, 0});
    const IonosphereParameters short_period = broadcast({1e-8, 0, 0, 0}, {72000, 0, 0, 0});
    const IonosphereParameters typical =
        broadcast({3.82e-8, 1.49e-8, -1.79e-7, 0}, {1.43e5, 0, -3.28e5, 1.13e5});
    const IonosphereParameters rising = broadcast({1e-8, 2e-8, 0, 0}, {144000, 0, 0, 0});
    const IonosphereParameters negative_amplitude = broadcast({-1e-8, 0, 0, 0}, {144000, 0, 0, 0});
    const IonosphereParameters too_short_period = broadcast({1e-8, 0, 0, 0}, {10000, 0, 0, 0});
    const IonosphereCase cases[] = {
        // Zenith at 14:00 local time: x = 0, F = 1 + 16·0.03³ = 1.000432, so
        // T = 1.000432·(5e-9 + 1e-8) s = 1.500648e-8 s.
        {"zenith at the peak", flat, 0, 0, 90, 0, 50400, 4.49882952512784006},
        // Midnight: |x| = 2π·50400/144000 > 1.57, the night-time 5 ns only.
        {"zenith at night", flat, 0, 0, 90, 0, 0, 1.49960984170928},
        // x = 1 exactly: the cosine's series 1 − 1/2 + 1/24.
        {"zenith one radian off the peak", short_period, 0, 0, 90, 0,
         50400 + 72000 / (2 * std::numbers::pi), 3.12418717022766670},
        // ψ = 0.0399598, φi = 0.1876160, λi = −0.5795910, φm = 0.2397930 semicircles,
        // t = 49661.667 s, AMP = 3.148029e-8 s, PER = 125697.85 s, x = −0.0369066, F = 2.1760249.
        {"mid-latitude, low satellite", typical, 40, -100, 20, 210, 593100, 23.7841475849792743},
        // Southern latitude and a local time past the day's end: t = 77211.184 s, x = 1.3660773,
        // AMP = 2.475403e-8 s, PER = 123316.33 s, F = 1.351232.
        {"south, evening", typical, -35, 140, 45, 30, 43200, 4.15153419259241197},
        // The pierce point's latitude is held within ±0.416 semicircles: at 80° and the zenith
        // φi = 0.4449 is cut to 0.416, φm = 0.4389981, AMP = 1.8779962e-8 s (7.3055 m uncut).
        {"pierce latitude held north", rising, 80, 0, 90, 0, 50400, 7.13213304219246010},
        // and −0.4449 to −0.416: φm = −0.3930019, AMP = 2.139962e-9 s (1.9736 m uncut).
        {"pierce latitude held south", rising, -80, 0, 90, 0, 50400, 2.14143148898397626},
        // A negative amplitude counts as 0: the night-time 5 ns even at the day's peak (−1.4996 m
        // taken as it stands).
        {"amplitude floor", negative_amplitude, 0, 0, 90, 0, 50400, 1.49960984170928},
        // A period below 72000 s counts as 72000 s: 5000 s past the peak, x = 0.4363323 and the
        // day term stays (with the 10000 s as given |x| = 3.14 and only the night term is left).
        {"period floor", too_short_period, 0, 0, 90, 0, 55400, 4.21785464447506726},
    };
    for (const IonosphereCase& c : cases) {
        const double delay =
            klobuchar_delay(c.parameters, c.latitude_deg * kDeg, c.longitude_deg * kDeg,
                            c.elevation_deg * kDeg, c.azimuth_deg * kDeg, c.time_of_week_s);
        EXPECT_NEAR(delay, c.delay_m, 1e-12 * c.delay_m) << c.name;
    }
}

struct TroposphereCase {
    double latitude_deg;
    double height_m;
    double delay_m;
};

TEST(Unb3ZenithDelay, HandValues) {
    // At 45° and sea level the table gives T = 283.15 K, β = 0.00558 K/m, λ = 2.57,
    // P = 1015.75 hPa, e = 11.66 hPa: hydrostatic 1e-6·77.604·287.054·P/9.784 = 2.3126936 m
    // (Saastamoinen's 0.0022768·P/(1 − 0.00266·cos 2φ) gives 2.3126596 m), wet
    // 1e-6·382000·287.054/(9.784·λ' − β·287.054)·e/T = 0.1354912 m with λ' = λ + 1.
    // Between rows the table is interpolated in latitude (37.5° is the mean of 30° and 45°),
    // below 15° and above 75° it is constant, and each part decays with height as
    // (1 − β·h/T) to the power g/(Rd·β) (hydrostatic) or λ'·g/(Rd·β) − 1 (wet).
    const TroposphereCase cases[] = {
        {45.0, 0.0, 2.44818482055138919},     {37.5, 1000.0, 2.16681522422517324},
        {-37.5, 1000.0, 2.16681522422517324}, {10.0, 200.0, 2.50777075597366076},
        {80.0, 0.0, 2.37871445085634444},
    };
    for (const TroposphereCase& c : cases) {
        EXPECT_NEAR(unb3_zenith_delay(c.latitude_deg * kDeg, c.height_m), c.delay_m, 1e-12)
            << c.latitude_deg << "° " << c.height_m << " m";
    }
}

}  // namespace
}  // namespace sarnex
