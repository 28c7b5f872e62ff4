// drivecompare: what a simulated recording reached against the truth file of the generated drive
// it replayed, in a few lines.
//   drivecompare SIMULATED.bin TRUTH.csv [FROM_S [TO_S]]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runner/command_line.h"
#include "safe_files/input_file.h"
#include "tools/drivecompare/drive_comparison.h"
#include "zebdata/zeb_data.h"

namespace {

bool read_seconds(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == '\0';
}

constexpr const char* usage_line = "Usage: drivecompare SIMULATED.bin TRUTH.csv [FROM_S [TO_S]]\n";

// A device or a pipe given as an input would be read without end.
bool refuse_unreadable(const char* name) {
    const std::string problem = safe_files::input_file_problem(name);
    if (problem.empty()) return false;
    std::fprintf(stderr, "Error: %s: %s\n", name, problem.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (runner::asks_for_help(argc, argv)) {
        std::fputs(usage_line, stdout);
        std::fputs(
            "Compares a simulated recording with the truth file of the drive it replayed; "
            "FROM_S and TO_S are seconds after the drive's start.\n",
            stdout);
        return 0;
    }
    if (argc < 3 || argc > 5) {
        std::fputs(usage_line, stderr);
        return 1;
    }
    if (refuse_unreadable(argv[1]) || refuse_unreadable(argv[2])) return 1;
    drivecompare::Stretch stretch;
    if ((argc > 3 && !read_seconds(argv[3], stretch.from_s)) ||
        (argc > 4 && !read_seconds(argv[4], stretch.to_s))) {
        std::fprintf(stderr, "Error: the stretch is given in seconds after the drive's start\n");
        return 1;
    }
    const drivegen::TruthLoad truth = drivegen::read_truth_file(argv[2]);
    if (!truth.ok) {
        std::fprintf(stderr, "Error: %s\n", truth.error.c_str());
        return 1;
    }
    ZEB_Data out;
    if (!out.load_binary_file(argv[1], nullptr)) {
        std::fprintf(stderr, "Error: %s: cannot be opened\n", argv[1]);
        return 1;
    }
    if (out.filter_status.size() == 0) {
        std::fprintf(stderr, "Error: %s: holds no filter output\n", argv[1]);
        return 1;
    }
    const drivecompare::DriveErrors errors =
        drivecompare::compare_with_truth(out, truth.truth, stretch);
    std::printf("Errors against the truth, %zu outputs from %.1f s (%zu with raw GNSS ranges):\n%s",
                errors.outputs, stretch.from_s, errors.tightly_coupled,
                drivecompare::describe(errors).c_str());
    const drivecompare::BiasEstimate bias = drivecompare::last_bias_estimate(out, truth.truth);
    if (bias.valid) {
        const auto& a = bias.accel_m_s2;
        const auto& g = bias.gyro_rad_s;
        const auto& ta = truth.truth.imu.accel_bias_m_s2;
        const auto& tg = truth.truth.imu.gyro_bias_rad_s;
        const auto& as = bias.accel_sigma_m_s2;
        const auto& gs = bias.gyro_sigma_rad_s;
        std::printf("IMU bias estimate at %.1f s against the drive's:\n", bias.time_s);
        std::printf(
            "  accel  %9.5f %9.5f %9.5f  sigma %8.5f %8.5f %8.5f  drive %8.5f %8.5f %8.5f m/s2\n",
            a[0], a[1], a[2], as[0], as[1], as[2], ta.x, ta.y, ta.z);
        std::printf(
            "  gyro   %9.2e %9.2e %9.2e  sigma %8.1e %8.1e %8.1e  drive %8.1e %8.1e %8.1e rad/s\n",
            g[0], g[1], g[2], gs[0], gs[1], gs[2], tg.x, tg.y, tg.z);
    }
    return 0;
}
