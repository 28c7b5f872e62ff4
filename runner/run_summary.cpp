// simrunner_summary: what a simulated recording says the filter reached, in a few lines, for
// the demo and for a user who wants a first look without a plotting tool.
#include <cstdio>
#include <cstring>
#include <string>

#include "safe_files/input_file.h"
#include "zebdata/zeb_data.h"

namespace {

const char* mode_name(std::uint16_t state) {
    switch (state) {
        case 1:
            return "initialising";
        case 2:
            return "vertical gyro";
        case 3:
            return "attitude and heading";
        case 4:
            return "full navigation";
        default:
            return "unknown";
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* usage = "Usage: simrunner_summary RECORDING.bin";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("%s\nPrints what a simulated recording says the filter reached.\n", usage);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "Error: %s. %s\n",
                     argc < 2 ? "no recording given" : "more than one argument given", usage);
        return 1;
    }
    // A device or a pipe would be read without end.
    const std::string problem = safe_files::input_file_problem(argv[1]);
    if (!problem.empty()) {
        std::fprintf(stderr, "Error: %s: %s\n", argv[1], problem.c_str());
        return 1;
    }
    ZEB_Data store;
    if (!store.load_binary_file(argv[1], nullptr)) {
        std::fprintf(stderr, "Error: %s: cannot be opened\n", argv[1]);
        return 1;
    }
    const auto& status = store.filter_status.samples;
    if (status.empty()) {
        std::fprintf(stderr, "Error: %s: holds no filter output\n", argv[1]);
        return 1;
    }
    std::size_t full = 0;
    const double* first_full = nullptr;
    for (const auto& [time, s] : status) {
        if (s.filter_state != 4) continue;
        ++full;
        if (first_full == nullptr) first_full = &time;
    }
    const auto& last = status.back().second;
    std::printf("Filter outputs: %zu\n", status.size());
    std::printf("Final filter state: %u (%s)\n", static_cast<unsigned>(last.filter_state),
                mode_name(last.filter_state));
    if (first_full != nullptr) {
        std::printf("Full navigation from GPS time %.2f s, in %zu of %zu outputs\n", *first_full,
                    full, status.size());
    }
    for (auto it = store.filter_position_llh.samples.rbegin();
         it != store.filter_position_llh.samples.rend(); ++it) {
        if (it->second.valid_flags == 0) continue;
        std::printf("Last position: latitude %.7f deg, longitude %.7f deg, height %.2f m\n",
                    it->second.latitude, it->second.longitude, it->second.ellipsoid_height);
        break;
    }
    return 0;
}
