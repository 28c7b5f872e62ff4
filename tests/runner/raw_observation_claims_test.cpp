// The raw observations against the accuracies they claim: ranges, carrier phases and Dopplers of
// satellites whose range grows along a known curve, each drawn with a noise a known multiple of
// its claim.
#include "runner/raw_observation_claims.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace raw_observation_claims_test {

constexpr int week = 2300;
constexpr double t0_s = 1000.0;
constexpr double duration_s = 120.0;
constexpr double l1_wavelength_m = 299792458.0 / 1.57542e9;
constexpr double swing_m = 20.0;
constexpr double range_claim_m = 0.5, phase_claim_cycles = 0.005, doppler_claim_hz = 0.05;

// Six GPS L1 satellites over `duration_s` at `rate_hz`, their ranges each on a curve of their
// own: a rate of 150 to 750 m/s and a swing of `swing_m` over a minute, 0.2 m/s^2 along
// the line of sight as a vehicle's gentle turns give. Ranges, phases and Dopplers drawn
// `noise_factor` times their claims; a cycle slip every `slip_every_s` (the phase off by 1000
// cycles, its lock anew).
struct Receivers {
    double rate_hz = 1.0;
    double noise_factor = 1.0;
    double slip_every_s = 0.0;
    // Satellites 4 to 6 GLONASS, each on its channel's frequency (channels -6 to -4).
    bool glonass = false;
};

ZEB_Data recording(const Receivers& r) {
    ZEB_Data in;
    std::mt19937 draw(3);
    std::normal_distribution<double> normal;
    const int epochs = static_cast<int>(duration_s * r.rate_hz);
    for (std::size_t receiver = 0; receiver < 2; ++receiver) {
        double slip_cycles = 0.0, locked_since_s = 0.0;
        for (int k = 0; k <= epochs; ++k) {
            const double t = k / r.rate_hz;
            if (r.slip_every_s > 0.0 && k > 0 &&
                std::floor(t / r.slip_every_s) >
                    std::floor((t - 1.0 / r.rate_hz) / r.slip_every_s)) {
                slip_cycles += 1000.0;
                locked_since_s = t;
            }
            std::vector<zeb::data_gnss::Raw> set;
            for (int s = 1; s <= 6; ++s) {
                const double rate_m_s = 300.0 * (s - 3.5);
                const double phase = 0.1 * t + s;
                const double range_m = 2.2e7 + rate_m_s * t + swing_m * std::sin(phase);
                const double range_rate_m_s = rate_m_s + swing_m * 0.1 * std::cos(phase);
                const bool on_glonass = r.glonass && s >= 4;
                const double wavelength_m =
                    on_glonass ? 299792458.0 / (1.602e9 + (s - 10) * 0.5625e6) : l1_wavelength_m;
                zeb::data_gnss::Raw o;
                o.time_of_week = t0_s + t;
                o.week_number = week;
                o.receiver_id = static_cast<std::uint16_t>(receiver + 1);
                o.gnss_id = static_cast<std::uint8_t>(
                    on_glonass ? zeb::data_gnss::GnssConstellationId::GLONASS
                               : zeb::data_gnss::GnssConstellationId::GPS);
                o.satellite_id = static_cast<std::uint8_t>(s);
                o.signal_id = static_cast<std::uint8_t>(
                    on_glonass ? zeb::data_gnss::GnssSignalId::GLONASS_G1CA
                               : zeb::data_gnss::GnssSignalId::GPS_L1CA);
                o.pseudorange = range_m + r.noise_factor * range_claim_m * normal(draw);
                o.carrier_phase = range_m / wavelength_m + 1234.0 + slip_cycles +
                                  r.noise_factor * phase_claim_cycles * normal(draw);
                o.doppler = static_cast<float>(-range_rate_m_s / wavelength_m +
                                               r.noise_factor * doppler_claim_hz * normal(draw));
                o.range_uncert = static_cast<float>(range_claim_m);
                o.phase_uncert = static_cast<float>(phase_claim_cycles);
                o.doppler_uncert = static_cast<float>(doppler_claim_hz);
                o.lock_time = static_cast<float>(t - locked_since_s);
                o.valid_flags = zeb::data_gnss::Raw::ValidFlags::all;
                set.push_back(o);
            }
            in.gnss_raw[receiver].add_entry(week * 604800.0 + t0_s + t, set);
        }
    }
    return in;
}

std::array<runner::RawObservationClaims, 2> claims_of(const ZEB_Data& in) {
    return runner::raw_observation_claims(in, week * 604800.0 + t0_s,
                                          week * 604800.0 + t0_s + duration_s);
}

struct RawCase {
    const char* name;
    Receivers receivers;
    double ratio;  // what both kinds should read
    bool honest;
};
void PrintTo(const RawCase& c, std::ostream* out) { *out << c.name; }

class RawObservationClaimsCase : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawObservationClaimsCase, TheRatioIsTheNoiseOverTheClaim) {
    const RawCase& c = GetParam();
    const auto claims = claims_of(recording(c.receivers));
    for (const runner::RawObservationClaims& r : claims) {
        SCOPED_TRACE(r.receiver);
        EXPECT_TRUE(r.ranges.judged());
        // Hundreds of pairs tell a normal's spread from their median to some 8 %.
        EXPECT_NEAR(r.ranges.ratio, c.ratio, 0.15 * c.ratio);
        EXPECT_NEAR(r.range_rates.ratio, c.ratio, 0.15 * c.ratio);
    }
    EXPECT_EQ(runner::raw_observations_honest(claims), c.honest);
}

INSTANTIATE_TEST_SUITE_P(
    RawObservationClaims, RawObservationClaimsCase,
    ::testing::Values(RawCase{"honest_at_1_hz", {1.0, 1.0, 0.0}, 1.0, true},
                      RawCase{"honest_at_2_hz", {2.0, 1.0, 0.0}, 1.0, true},
                      // Epochs a tenth of a second apart are paired a second apart instead.
                      RawCase{"honest_at_10_hz", {10.0, 1.0, 0.0}, 1.0, true},
                      RawCase{"honest_with_a_cycle_slip_every_7_s", {1.0, 1.0, 7.0}, 1.0, true},
                      // GLONASS's carriers, whose frequencies the observations do not carry,
                      // are left out, not read as ranges metres off.
                      RawCase{"honest_with_glonass", {1.0, 1.0, 0.0, true}, 1.0, true},
                      RawCase{"twice_their_claims", {1.0, 2.0, 0.0}, 2.0, false},
                      RawCase{"three_times_their_claims_at_5_hz", {5.0, 3.0, 0.0}, 3.0, false}),
    [](const ::testing::TestParamInfo<RawCase>& info) { return info.param.name; });

TEST(RawObservationClaims, NoRawObservationsAreNotHonest) {
    const auto claims = claims_of(ZEB_Data{});
    EXPECT_FALSE(claims[0].ranges.judged());
    EXPECT_FALSE(runner::raw_observations_honest(claims));
}

}  // namespace raw_observation_claims_test
