// Given a 41-minute drive (figure-8 and serpentine stretches around a five-minute stop, 2-Hz
// receivers with 2-cm noise, examples/scenarios/antcal_long_drive.json), when it is calibrated
// from start to end, then the covariance stays sound for the whole drive: the run completes,
// the lever arms lie within 3 cm of the truth across the ground and within three of their own
// sigmas. The along-track check takes off the minor cycle's documented lag (speed x 5 ms). Each
// case generates its own recording (ctest runs them as separate processes, side by side).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "antcal/api/antcal_api.h"
#include "antcal_fixtures.h"
#include "calibration_drive.h"
#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/zeb_recording_writer.h"

namespace AntCal {
namespace {

constexpr double kSpeed_m_s = 4.0;
constexpr double kMinorCycleLag_s = 0.005;

struct LongDrive {
    std::string path;
    drivegen::Scenario scenario;
    const double* arm(int k) const { return &scenario.gnss.antennas[k].lever_arm_m.x; }
};

const LongDrive& long_drive() {
    static const LongDrive drive = [] {
        LongDrive d;
        const drivegen::ScenarioLoad load =
            drivegen::load_scenario_file(std::string(ZEB_SCENARIO_DIR) + "/antcal_long_drive.json");
        if (!load.ok) throw std::runtime_error(load.error);
        d.scenario = load.scenario;
        d.path = (std::filesystem::temp_directory_path() /
                  ("antcal_long_drive_" + std::to_string(getpid()) + ".bin"))
                     .string();
        drivegen::ZebRecordingWriter writer(d.path);
        writer.write_device_filter(d.scenario.device_filter.rate_hz);
        std::string error;
        if (!drivegen::generate_drive(d.scenario, {&writer}, &error) || !writer.close())
            throw std::runtime_error(error + writer.error());
        return d;
    }();
    return drive;
}

class LongDriveRun : public ::testing::Test {
  protected:
    static void TearDownTestSuite() { std::filesystem::remove(long_drive().path); }

    // The whole run through the worker, on this thread.
    AntLeverCal::Settings run(bool both_receivers) {
        AntLeverCal::Settings s = antcal_test::settings_near_the_drive();
        s.source = long_drive().path.c_str();
        s.gnss2_enabled = both_receivers ? 1 : 0;
        AntCalWorker(&s);
        return s;
    }

    // Error of arm k (0 or 1) against the truth.
    static void arm_error(const AntLeverCal::Settings& s, int k, double e[3]) {
        const double* estimate = k == 0 ? s.arm1 : s.arm2;
        for (int i = 0; i < 3; ++i) e[i] = estimate[i] - long_drive().arm(k)[i];
    }

    static void expect_within_three_sigma(const double e[3], const double sigma[3], int k,
                                          int axes) {
        for (int i = 0; i < axes; ++i) {
            const double lag = i == 0 ? kSpeed_m_s * kMinorCycleLag_s : 0.0;
            EXPECT_GT(sigma[i], 0.0) << "arm " << k + 1 << " axis " << i;
            EXPECT_LT(std::abs(e[i] - lag), 3.0 * sigma[i]) << "arm " << k + 1 << " axis " << i;
        }
    }

    antcal_test::ScopedWorkingDirectory directory;
};

TEST_F(LongDriveRun, BothReceiversStayWithinThreeCentimetresAndThreeSigma) {
    const AntLeverCal::Settings s = run(true);
    ASSERT_EQ(s.state, 0) << s.status_text;
    EXPECT_STREQ(s.status_text, kTextStreamEnded);
    ASSERT_EQ(s.arm1_valid, 1);
    ASSERT_EQ(s.arm2_valid, 1);
    double e[2][3];
    for (int k = 0; k < 2; ++k) {
        arm_error(s, k, e[k]);
        EXPECT_LT(std::hypot(e[k][0], e[k][1]), 0.03) << "arm " << k + 1;
        expect_within_three_sigma(e[k], k == 0 ? s.arm1_sigma : s.arm2_sigma, k, 3);
    }
    EXPECT_LT(std::abs(e[0][2] - e[1][2]), 0.03);
}

TEST_F(LongDriveRun, OneReceiverStaysWithinThreeCentimetresAndThreeSigmaAcrossTheGround) {
    const AntLeverCal::Settings s = run(false);
    ASSERT_EQ(s.state, 0) << s.status_text;
    ASSERT_EQ(s.arm1_valid, 1);
    EXPECT_EQ(s.arm2_valid, 0);
    double e[3];
    arm_error(s, 0, e);
    EXPECT_LT(std::hypot(e[0], e[1]), 0.03);
    expect_within_three_sigma(e, s.arm1_sigma, 0, 2);
    // With one antenna the down component is seen only through the body's roll in the turns,
    // and the lag's yaw error on the forward arm looks just like it: the antenna ends a few
    // centimetres high, well outside its sigma (README, what the system does not do yet).
    EXPECT_GT(e[2], 0.0);
    EXPECT_LT(e[2], 0.10);
}

}  // namespace
}  // namespace AntCal
