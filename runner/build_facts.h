#pragma once

#include <optional>
#include <string>
#include <vector>

namespace runner {

// How a build reads "GNSS Outage Start Time" and "GNSS Outage Stop Time".
enum class OutageTimes {
    seconds_after_start,  // seconds after the run's start time, the window open at both ends
    gps_seconds,          // absolute GPS seconds
};

// What the runner knows of a simulation build before running it: the settings keys its reader
// looks up (every other key it passes over without a word), the GNSS epoch period it assumes
// and how it reads an outage window. The readers themselves live in the plug-ins, which the
// loader sees only through the plug-in interface.
struct BuildFacts {
    const char* name;  // the build name, as the plug-in's library is named
    struct Section {
        const char* name;
        std::vector<const char*> keys;
    };
    std::vector<Section> sections;
    // Seconds between the GNSS epochs the build expects, when its settings set them
    // ("Gnss Sampling Period ns"); empty for a build that follows the recording.
    std::optional<double> default_gnss_period_s;
    OutageTimes outage_times;
    // How many standard deviations its position uncertainty output stands for (docs/results.md).
    double position_uncertainty_sigmas = 3.0;
    // Whether its attitude rests on the receivers' velocities alone (no dual-antenna heading):
    // velocities noisier than their receivers claim leave its attitude sigmas too small as well.
    bool attitude_from_receiver_velocities = false;
    // Whether receiver 2's positions judge its filter while receiver 1, the one it aids with, has
    // no fix (sim/monitors/standing_in_receiver.h).
    bool receiver_2_judges_while_receiver_1_silent = false;
    // Whether the comeback after a gap holds its receivers to their claims however they scatter
    // (runner/filter_comeback.h). Under brantel_gnss_ins_dev reading their scatter instead gave
    // back fewer right outputs than it let out beyond three sigma (the roll and pitch of a drive
    // whose receivers scatter 2.9 times their claim, which no residual of theirs shows).
    bool comeback_holds_receivers_to_their_claims = false;
    // Whether the comeback after a gap asks each of the span's residuals to lie within its
    // combined sigmas (runner/filter_comeback.h) rather than their spread. On 70 campaign drives
    // (those with recorder gaps) asking their spread gave back under brantel_dev, whose sigmas
    // are a tenth of its receivers' and less, 11,222 right outputs and let out 21,004 beyond
    // three sigma; under brantel_gnss_ins_dev it gave back 4,258 and 3,236 (dual antenna,
    // course) and let out 3,004 and 3,077, its roll and pitch over the CI campaign's cap.
    bool comeback_asks_each_residual_within_sigmas = false;
    // Whether the yaw after a gap's comeback goes out valid before receiver 1's course has judged
    // it (runner/yaw_after_gap.h). Held until the course confirmed it, on the 35 campaign drives
    // with recorder gaps brantel_dev withheld 1,660 more right outputs (0030 and 0298: 10.7 and
    // 22.5 s after comebacks where its yaw was right) and caught 730 valid outputs beyond three
    // sigma; brantel_gnss_ins_dev withheld 13 and 0 (dual antenna, course) and caught 2,236 and
    // 716, sarnex_1103 withheld 1,428 and caught 2,471.
    bool comeback_gives_back_an_unconfirmed_yaw = false;

    bool reads_section(const std::string& section) const;
    bool reads(const std::string& section, const std::string& key) const;
};

// The facts of the build whose simulation gives `sim_name` (its build name in brackets, as in
// "SARNEX (sarnex_1103)"), or nothing for a build the runner does not know.
const BuildFacts* build_facts(const std::string& sim_name);

// Every build the runner knows, by name.
std::vector<std::string> known_build_names();

// The section of "simulation_settings" in which some known build reads `key` ("Simulation
// Configuration" for "Stop Time"), or nothing when no build reads it anywhere: for a message
// about a key put where a section was expected.
std::optional<std::string> section_of_key(const std::string& key);

}  // namespace runner
