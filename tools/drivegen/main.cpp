// drivegen: turns a drive scenario into a ZEB recording and a truth file.
//
//   drivegen SCENARIO.json RECORDING.bin TRUTH.csv [--seed N]
//
// Errors go to standard error as one line naming the file and the problem; the exit code is 1
// for a failed run and 2 for a wrong command line. Partly written outputs are removed.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/drivegen/drive_generator.h"
#include "tools/drivegen/scenario.h"
#include "tools/drivegen/truth_file.h"
#include "tools/drivegen/zeb_recording_writer.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: drivegen SCENARIO.json RECORDING.bin TRUTH.csv [--seed N]\n");
    return 2;
}

bool parse_seed(const char* text, std::uint64_t& seed) {
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0') return false;
    seed = value;
    return true;
}

// Removes a partly written output, but only a regular file: the path given may name a device,
// a pipe or a link (/dev/null, /dev/stdout), which is not the program's to delete.
void remove_partial_output(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) std::remove(path.c_str());
}

int fail(const std::string& message) {
    std::fprintf(stderr, "drivegen: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 6) return usage();
    const std::string scenario_path = argv[1], recording_path = argv[2], truth_path = argv[3];
    drivegen::ScenarioLoad load = drivegen::load_scenario_file(scenario_path);
    if (!load.ok) return fail(load.error);
    if (argc == 6) {
        if (std::string(argv[4]) != "--seed") return usage();
        if (!parse_seed(argv[5], load.scenario.seed))
            return fail(std::string("--seed: not a whole number of 0 or more: ") + argv[5]);
    }
    if (recording_path == truth_path)
        return fail(recording_path + ": the recording and the truth file must differ");

    drivegen::ZebRecordingWriter recording(recording_path);
    if (!recording.ok()) return fail(recording.error());
    drivegen::TruthWriter truth(truth_path, load.scenario);
    if (!truth.ok()) {
        recording.close();
        remove_partial_output(recording_path);
        return fail(truth.error());
    }
    recording.write_device_filter(load.scenario.device_filter.rate_hz);
    std::string drive_error;
    const bool generated =
        drivegen::generate_drive(load.scenario, {&recording, &truth}, &drive_error);
    const bool recording_ok = recording.close();
    const bool truth_ok = truth.close();
    if (!generated || !recording_ok || !truth_ok) {
        remove_partial_output(recording_path);
        remove_partial_output(truth_path);
        if (!recording_ok) return fail(recording.error());
        if (!truth_ok) return fail(truth.error());
        return fail(scenario_path + ": " + drive_error);
    }
    std::printf("drivegen: %s: %lld sensor packets, %lld + %lld GNSS packets; truth in %s\n",
                recording_path.c_str(), static_cast<long long>(recording.sensor_packets()),
                static_cast<long long>(recording.gnss_packets(1)),
                static_cast<long long>(recording.gnss_packets(2)), truth_path.c_str());
    if (load.scenario.gnss.raw.enabled) {
        std::printf("drivegen: %lld + %lld raw observation packets, %lld ephemeris packets\n",
                    static_cast<long long>(recording.raw_packets(1)),
                    static_cast<long long>(recording.raw_packets(2)),
                    static_cast<long long>(recording.ephemeris_packets()));
    }
    return 0;
}
