// How honest the calibration's sigmas are over long drives: the 41-minute drive of
// examples/scenarios/antcal_long_drive.json under five noise seeds, calibrated with both
// receivers and with receiver 1 alone, each run through the worker from loading to the final
// state. A table per seed goes to the standard output; the counters summarise: the share of arm
// components within three reported sigmas once the minor cycle's documented lag (speed x 5 ms
// along the track) is taken off, the largest error in sigmas, the largest horizontal error and
// the largest error of the down difference. These are accuracy figures, not speed: one
// iteration.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "antcal/api/antcal_api.h"
#include "bench/calibration_recording.h"

namespace {

constexpr double kSpeed_m_s = 4.0;          // the drive's speed on its loops and serpentines
constexpr double kMinorCycleLag_s = 0.005;  // half an IMU period
constexpr double kTrueArm[2][3] = {{1.2, -0.5, -1.6}, {-0.9, 0.6, -1.5}};
constexpr std::uint64_t kSeeds[] = {4001, 4002, 4003, 4004, 4005};

AntCal::AntLeverCalSettings settings_for(const std::string& path, bool both) {
    AntCal::AntLeverCalSettings s;
    std::memset(&s, 0, sizeof s);
    s.source = path.c_str();
    s.gnss1_enabled = 1;
    s.gnss2_enabled = both ? 1 : 0;
    s.init_mode = AntCal::AntLeverCalSettings::InitMode::UserAttitude;
    s.user_attitude[2] = 30.0;
    // Priors 20 to 30 cm off the truth.
    const double off[2][3] = {{0.3, -0.2, 0.25}, {-0.25, 0.2, -0.2}};
    for (int i = 0; i < 3; ++i) {
        s.user_attitude_sigma[i] = 2.0;
        s.arm1_prior[i] = kTrueArm[0][i] + off[0][i];
        s.arm2_prior[i] = kTrueArm[1][i] + off[1][i];
        s.arm1_prior_sigma[i] = s.arm2_prior_sigma[i] = 0.5;
        s.accel_bias_prior_sigma[i] = 0.05;
        s.gyro_bias_prior_sigma[i] = 0.0005;
    }
    return s;
}

struct Tally {
    int components = 0;
    int inside = 0;
    double worst_sigmas = 0.0;
    double worst_horizontal_m = 0.0;
    double worst_down_difference_m = 0.0;
};

void tally_run(const AntCal::AntLeverCalSettings& s, int arms, std::uint64_t seed, Tally& t) {
    const double* arm[2] = {s.arm1, s.arm2};
    const double* sigma[2] = {s.arm1_sigma, s.arm2_sigma};
    double down_error[2] = {0.0, 0.0};
    for (int k = 0; k < arms; ++k) {
        double e[3], ratio[3];
        for (int i = 0; i < 3; ++i) {
            e[i] = arm[k][i] - kTrueArm[k][i];
            const double lag = i == 0 ? kSpeed_m_s * kMinorCycleLag_s : 0.0;
            ratio[i] = (e[i] - lag) / sigma[k][i];
            ++t.components;
            if (std::abs(ratio[i]) <= 3.0) ++t.inside;
            t.worst_sigmas = std::max(t.worst_sigmas, std::abs(ratio[i]));
        }
        down_error[k] = e[2];
        t.worst_horizontal_m = std::max(t.worst_horizontal_m, std::hypot(e[0], e[1]));
        std::printf(
            "seed %llu, %s, arm %d: error %6.2f %6.2f %6.2f cm, sigma %5.2f %5.2f %5.2f cm, "
            "lag off %5.1f %5.1f %5.1f sigma\n",
            static_cast<unsigned long long>(seed), arms == 2 ? "both receivers" : "receiver 1",
            k + 1, 100 * e[0], 100 * e[1], 100 * e[2], 100 * sigma[k][0], 100 * sigma[k][1],
            100 * sigma[k][2], ratio[0], ratio[1], ratio[2]);
    }
    if (arms == 2)
        t.worst_down_difference_m =
            std::max(t.worst_down_difference_m, std::abs(down_error[0] - down_error[1]));
}

void BM_LongDriveSigmaHonesty(benchmark::State& state) {
    const bool both = state.range(0) == 2;
    Tally t;
    for (auto _ : state) {
        t = Tally{};
        for (const std::uint64_t seed : kSeeds) {
            const bench_support::TemporaryFile recording{
                bench_support::generate_calibration_recording("antcal_long_drive.json", false,
                                                              seed)};
            if (recording.path.empty()) {
                state.SkipWithError("the drive could not be generated");
                return;
            }
            AntCal::AntLeverCalSettings s = settings_for(recording.path, both);
            if (AntCal::AntCalWorker(&s) != 0) {
                state.SkipWithError(s.status_text);
                return;
            }
            tally_run(s, both ? 2 : 1, seed, t);
        }
    }
    state.counters["inside_3_sigma_share"] = static_cast<double>(t.inside) / t.components;
    state.counters["worst_sigmas"] = t.worst_sigmas;
    state.counters["worst_horizontal_cm"] = 100.0 * t.worst_horizontal_m;
    if (both) state.counters["worst_down_difference_cm"] = 100.0 * t.worst_down_difference_m;
}
BENCHMARK(BM_LongDriveSigmaHonesty)
    ->ArgName("receivers")
    ->Arg(2)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
