// drivecompare as a user meets it: its command line, the inputs it refuses and the comparisons
// it cannot make, each with the exit code and what it prints. The recordings are written here
// from the truth of a short generated drive, with known offsets and flags.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/truth_file.h"
#include "zebdata/zeb_data.h"

namespace {

namespace df = zeb::data_filter;

struct ProgramRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// ctest runs each case as a process of its own, side by side: every file of a case carries its
// process's number so that two cases never read each other's.
std::string scratch(const std::string& name) {
    return testing::TempDir() + "drivecompare_" + std::to_string(::getpid()) + "_" + name;
}

std::string text_of(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

ProgramRun run_drivecompare(const std::string& arguments) {
    const std::string out = scratch("out.txt");
    const std::string err = scratch("err.txt");
    const int status = std::system((std::string(DRIVECOMPARE_PROGRAM) + " " + arguments + " >" +
                                    out + " 2>" + err + " </dev/null")
                                       .c_str());
    ProgramRun r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, text_of(out), text_of(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

TEST(DrivecompareProgram, RefusesWhatItCannotReadAndWrongCommandLines) {
    const std::string pipe = scratch("truth.pipe");
    std::remove(pipe.c_str());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string csv = scratch("not_truth.csv");
    std::ofstream(csv) << "not a truth file\n";
    struct Case {
        std::string arguments;
        int exit_code;
        std::string out_start;
        std::string err_start;
    };
    const std::string usage =
        "\nusage: drivecompare SIMULATED.bin TRUTH.csv [FROM_S [TO_S]] [--position-sigmas N] "
        "[--csv FILE.csv]\n";
    const Case cases[] = {
        {"--help", 0, usage.substr(1), ""},
        {"a.bin b.csv 1 2 extra", 1, "", "drivecompare: unexpected argument \"extra\"" + usage},
        {"a.bin", 1, "", "drivecompare: needs a simulated recording and a truth file" + usage},
        {"a.bin b.csv --colour 3", 1, "", "drivecompare: unknown option \"--colour\"" + usage},
        // The argument at fault is named.
        {"a.bin b.csv abc", 1, "",
         "drivecompare: FROM_S: not a number of seconds: \"abc\" (the stretch is given in "
         "seconds after the drive's start)" +
             usage},
        {"a.bin b.csv 60 1e999", 1, "",
         "drivecompare: TO_S: not a number of seconds: \"1e999\" (the stretch is given in "
         "seconds after the drive's start)" +
             usage},
        {"a.bin b.csv 1 0.5", 1, "",
         "drivecompare: the stretch starts at 1 s, after its end at 0.5 s" + usage},
        // No end given: the message reads no argument that is not there.
        {"a.bin b.csv 1e308", 1, "",
         "drivecompare: the stretch starts at 1e308 s, after the end of any drive" + usage},
        {"a.bin b.csv --position-sigmas 0", 1, "",
         "drivecompare: --position-sigmas: not a number above 0: 0" + usage},
        // A device or a pipe would be read for ever.
        {"/dev/zero " + csv, 1, "", "Error: /dev/zero: is not a regular file"},
        {csv + " " + pipe, 1, "", "Error: " + pipe + ": is not a regular file"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = run_drivecompare(c.arguments);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.arguments;
        EXPECT_EQ(r.out.rfind(c.out_start, 0), 0U) << c.arguments << ": " << r.out;
        EXPECT_EQ(r.err.rfind(c.err_start, 0), 0U) << c.arguments << ": " << r.err;
    }
    std::remove(pipe.c_str());
    std::remove(csv.c_str());
}

constexpr double kDeg = std::numbers::pi / 180.0;

// The truth of a 3-s still drive, written by the generator's own truth writer.
drivegen::TruthFile write_truth(const std::string& path) {
    const drivegen::ScenarioLoad load = drivegen::parse_scenario_text(
        R"({"start": {"latitude_deg": 45, "longitude_deg": 10, "gps_week": 2300,
                      "time_of_week_s": 1000},
            "segments": [{"type": "static", "duration_s": 3}]})");
    EXPECT_TRUE(load.ok) << load.error;
    drivegen::TruthWriter writer(path, load.scenario);
    std::string error;
    EXPECT_TRUE(drivegen::generate_drive(load.scenario, {&writer}, &error)) << error;
    EXPECT_TRUE(writer.close()) << writer.error();
    const drivegen::TruthLoad truth = drivegen::read_truth_file(path);
    EXPECT_TRUE(truth.ok) << truth.error;
    return truth.truth;
}

struct Output {
    double time_s;  // GPS seconds
    const drivegen::TruthRow& row;
};

// A recording with one output every 0.1 s of the truth, shifted by `shift_s`; `fill` writes
// the series of each output beside its status and time stamp. Without the status it is what a
// device filter's own output holds (drivegen's "device_filter").
void write_recording(const std::string& path, const drivegen::TruthFile& truth, double shift_s,
                     const std::function<void(ZEB_Data&, const Output&)>& fill,
                     bool with_status = true) {
    ZEB_Data store;
    for (std::size_t k = 0; k < truth.rows.size(); k += 10) {
        const drivegen::TruthRow& row = truth.rows[k];
        const double tow = row.time_of_week_s + shift_s;
        const double t = row.gps_week * 604800.0 + tow;
        store.filter_gps_timestamp.add_entry(t, {tow, static_cast<std::uint16_t>(row.gps_week), 3});
        if (with_status) store.filter_status.add_entry(t, df::Status{4, 2, 0});
        fill(store, {t, row});
    }
    ASSERT_TRUE(store.save_binary_file(path, nullptr));
}

// Position 3 m north of the truth with a north sigma of 4 m; velocity and attitude exact.
void solution(ZEB_Data& store, const Output& o, std::uint16_t valid) {
    const double metres_per_degree = 6378137.0 * kDeg;
    store.filter_position_llh.add_entry(o.time_s, {o.row.latitude_deg + 3.0 / metres_per_degree,
                                                   o.row.longitude_deg, o.row.height_m, valid});
    store.filter_position_llh_uncertainty.add_entry(o.time_s, {4.0f, 1.0f, 1.0f, valid});
    const auto& v = o.row.velocity_ned_m_s;
    store.filter_velocity_ned.add_entry(o.time_s, {static_cast<float>(v.x), static_cast<float>(v.y),
                                                   static_cast<float>(v.z), valid});
    store.filter_euler_angles.add_entry(
        o.time_s,
        {static_cast<float>(o.row.roll_deg * kDeg), static_cast<float>(o.row.pitch_deg * kDeg),
         static_cast<float>(o.row.yaw_deg * kDeg), valid});
}

// The solution of an output overwritten with what no filter outputs: NaN, 3e38, a latitude
// beyond the pole.
void damage(ZEB_Data& store) {
    const float huge = 3e38f;
    const double nan = std::nan("");
    store.filter_position_llh.samples.back().second = {2.2e307, nan, 1e300, 1};
    store.filter_position_llh_uncertainty.samples.back().second = {huge, -1.0f, huge, 1};
    store.filter_velocity_ned.samples.back().second = {huge, huge, huge, 1};
    store.filter_euler_angles.samples.back().second = {static_cast<float>(nan), 0.0f, huge, 1};
}

// The generator's truth file, damaged as a copy or an edit might: a row twice, rows missing,
// nothing but the header, or Windows line ends (which are still the same truth).
void write_truth_variants() {
    std::vector<std::string> lines;
    std::istringstream text(text_of(scratch("truth.csv")));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    std::size_t header = 0;
    while (header < lines.size() && lines[header].rfind("# ", 0) == 0) ++header;
    const auto write = [&](const std::string& name, const std::function<bool(std::size_t)>& keep,
                           std::size_t twice, const char* end) {
        std::ofstream out(scratch(name), std::ios::binary);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!keep(i)) continue;
            out << lines[i] << end;
            if (i == twice) out << lines[i] << end;
        }
    };
    const std::size_t none = lines.size();
    write(
        "truth_duplicated.csv", [](std::size_t) { return true; }, header + 5, "\n");
    write(
        "truth_gap.csv", [&](std::size_t i) { return i < header + 50 || i > header + 60; }, none,
        "\n");
    write(
        "truth_header_only.csv", [&](std::size_t i) { return i <= header; }, none, "\n");
    write(
        "truth_crlf.csv", [](std::size_t) { return true; }, none, "\r\n");
}

class DrivecompareComparison : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const drivegen::TruthFile truth = write_truth(path("truth.csv"));
        write_recording(path("brantel.bin"), truth, 0.0,
                        [](ZEB_Data& s, const Output& o) { solution(s, o, 1); });
        // The SARNEX builds record the GNSS aiding status of each receiver.
        write_recording(path("sarnex.bin"), truth, 0.0, [](ZEB_Data& s, const Output& o) {
            solution(s, o, 1);
            std::vector<df::GnssPosAidStatus> aid(2);
            aid[0].status = df::GnssAidStatusFlags::tight_coupling;
            s.filter_gnss_pos_aid_status.add_entry(o.time_s, aid);
        });
        write_recording(
            path("device_output.bin"), truth, 0.0,
            [](ZEB_Data& s, const Output& o) { solution(s, o, 1); }, false);
        write_recording(path("never_valid.bin"), truth, 0.0,
                        [](ZEB_Data& s, const Output& o) { solution(s, o, 0); });
        // Another drive's outputs: an hour later.
        write_recording(path("other_drive.bin"), truth, 3600.0,
                        [](ZEB_Data& s, const Output& o) { solution(s, o, 1); });
        // Values overwritten under their valid flags: every output, or all but the first.
        write_recording(path("damaged.bin"), truth, 0.0, [](ZEB_Data& s, const Output& o) {
            solution(s, o, 1);
            damage(s);
        });
        write_recording(path("damaged_late.bin"), truth, 0.0,
                        [&truth](ZEB_Data& s, const Output& o) {
                            solution(s, o, 1);
                            if (&o.row != &truth.rows.front()) damage(s);
                        });
        write_truth_variants();
        write_recording(path("differential.bin"), truth, 0.0, [](ZEB_Data& s, const Output& o) {
            s.filter_ecef_pos.add_entry(o.time_s, {{0.1, 0.2, 0.3}, 1});
            s.filter_velocity_ned.add_entry(o.time_s, {0.01f, 0.02f, 0.03f, 1});
        });
    }
    static std::string path(const std::string& name) { return scratch(name); }
};

TEST_F(DrivecompareComparison, SaysWhatItComparedOrWhyItCouldNot) {
    struct Case {
        std::string arguments;
        int exit_code;
        std::string out_has;  // standard output contains this
        std::string out_lacks;
        std::string err_start;
    };
    // Appended rather than " " + path(...): GCC 12 at -O2 and above warns (-Wrestrict) on a
    // literal added to a temporary string.
    const std::string truth = std::string(" ").append(path("truth.csv"));
    const Case cases[] = {
        // A build that records no GNSS aiding status says nothing about raw ranges.
        {path("brantel.bin") + truth, 0,
         "Errors against the truth, 31 outputs from 0.0 s:\n"
         "  horizontal position  rms    3.000",
         "raw GNSS ranges", ""},
        {path("sarnex.bin") + truth + " 1", 0,
         "Errors against the truth, 21 outputs from 1.0 s (21 with raw GNSS ranges):", "", ""},
        // An error of 3 m with a recorded sigma of 4 m: within one sigma read as one sigma,
        // within three but not one when the 4 m are three sigma.
        {path("sarnex.bin") + truth, 0, "north 100.0 / 100.0 %", "", ""},
        {path("sarnex.bin") + truth + " --position-sigmas 3", 0,
         "position within 1 / 3 sigma (recorded sigmas read as 3-sigma): north   0.0 / 100.0 %", "",
         ""},
        {path("sarnex.bin") + truth + " --position-sigmas=3", 0, "north   0.0 / 100.0 %", "", ""},
        {path("sarnex.bin") + truth + " 5", 1, "", "",
         "Error: " + path("sarnex.bin") +
             ": no filter output lies within the truth file's drive from 5 s on"},
        {path("sarnex.bin") + truth + " 0.01 0.05", 1, "", "",
         "Error: " + path("sarnex.bin") +
             ": no filter output lies within the truth file's drive from 0.01 s to 0.05 s"},
        {path("other_drive.bin") + truth, 1, "", "",
         "Error: " + path("other_drive.bin") + ": no filter output lies within"},
        // A device filter's output without the status series the outputs are read by.
        {path("device_output.bin") + truth, 1, "", "",
         "Error: " + path("device_output.bin") +
             ": holds 31 filter outputs but no filter status series (the filter state of each "
             "output), which drivecompare reads the outputs by"},
        {path("never_valid.bin") + truth, 1, "", "",
         "Error: " + path("never_valid.bin") +
             ": none of the 31 outputs compared holds a valid position, velocity or attitude"},
        // Values that cannot be what they claim are counted, never shown.
        {path("damaged.bin") + truth, 1, "", "",
         "Error: " + path("damaged.bin") +
             ": none of the 31 outputs compared holds a valid position, velocity or attitude (93 "
             "samples flagged valid hold values they cannot hold: not finite, or beyond the "
             "pole, light speed or a turn)\n"},
        {path("damaged_late.bin") + truth, 0,
         "  not compared: 30 positions, 30 velocities, 30 attitudes and 0 position sigmas "
         "flagged valid hold values they cannot hold",
         "nan", ""},
        // A damaged truth file is named as such; Windows line ends are read.
        {path("brantel.bin") + " " + path("truth_duplicated.csv"), 1, "", "",
         "Error: " + path("truth_duplicated.csv") +
             ": truth row 6 (GPS time of week 1000.04 s) repeats the time of the row before it; "
             "a drive's truth has a row every 0.01 s\n"},
        {path("brantel.bin") + " " + path("truth_gap.csv"), 1, "", "",
         "Error: " + path("truth_gap.csv") +
             ": truth row 50 (GPS time of week 1000.60 s) leaves a gap of 0.12 s after the row "
             "before it"},
        {path("brantel.bin") + " " + path("truth_header_only.csv"), 1, "", "",
         "Error: " + path("truth_header_only.csv") + ": holds only its header: no truth rows\n"},
        {path("brantel.bin") + " " + path("truth_crlf.csv"), 0,
         "Errors against the truth, 31 outputs from 0.0 s:\n"
         "  horizontal position  rms    3.000",
         "", ""},
        {path("differential.bin") + truth, 1, "", "",
         "Error: " + path("differential.bin") +
             ": the filter output holds differences from the recorded device output"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = run_drivecompare(c.arguments);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.arguments << "\n" << r.err;
        EXPECT_NE(r.out.find(c.out_has), std::string::npos) << c.arguments << ":\n" << r.out;
        if (!c.out_lacks.empty()) {
            EXPECT_EQ(r.out.find(c.out_lacks), std::string::npos) << c.arguments << ":\n" << r.out;
        }
        EXPECT_EQ(r.err.rfind(c.err_start, 0), 0U) << c.arguments << ":\n" << r.err;
    }
}

}  // namespace
