#include "runner/device_output_gaps.h"

#include <array>
#include <cstddef>

#include "runner/differential_output.h"
#include "runner/time_words.h"
#include "sim/frame/recorded_sample_near.h"
#include "zebdata/zeb_data.h"

namespace runner {

namespace {

constexpr std::size_t compared_quantities = 5;
constexpr unsigned all_quantities = (1U << compared_quantities) - 1;

// A longer list of stretches is cut short: the first ones show where the device output fails.
constexpr std::size_t stretches_named = 5;

const std::array<const char*, compared_quantities> quantity_names = {
    "attitude", "ECEF position", "ECEF velocity", "NED velocity",
    "position relative to the reference origin"};

// Consecutive outputs that lack the same quantities (bit k: quantity k of quantity_names).
struct Stretch {
    double from_s = 0.0;
    double to_s = 0.0;
    std::size_t outputs = 0;
    unsigned missing = 0;
};

unsigned mask_of(const std::array<bool, compared_quantities>& lacking) {
    unsigned mask = 0;
    for (std::size_t k = 0; k < compared_quantities; ++k)
        if (lacking[k]) mask |= 1U << k;
    return mask;
}

unsigned absent_from(const ZEB_Data& in) {
    return mask_of({in.filter_euler_angles.empty(), in.filter_ecef_pos.empty(),
                    in.filter_ecef_vel.empty(), in.filter_velocity_ned.empty(),
                    in.filter_rel_pos_ned.empty()});
}

unsigned missing_at(const ZEB_Data& in, double t) {
    using sim_frame::holds_sample_near;
    return mask_of(
        {!holds_sample_near(in.filter_euler_angles, t), !holds_sample_near(in.filter_ecef_pos, t),
         !holds_sample_near(in.filter_ecef_vel, t), !holds_sample_near(in.filter_velocity_ned, t),
         !holds_sample_near(in.filter_rel_pos_ned, t)});
}

// The stretches of `out`'s outputs lacking device output of the quantities in `judged`.
std::vector<Stretch> stretches_without(const ZEB_Data& in, const ZEB_Data& out, unsigned judged) {
    std::vector<Stretch> stretches;
    unsigned open = 0;
    for (const auto& [t, status] : out.filter_status.samples) {
        const unsigned missing = missing_at(in, t) & judged;
        if (missing != 0 && missing == open) {
            stretches.back().to_s = t;
            ++stretches.back().outputs;
        } else if (missing != 0) {
            stretches.push_back({t, t, 1, missing});
        }
        open = missing;
    }
    return stretches;
}

// "no device filter output", or "... of the attitude and NED velocity" for some quantities.
std::string device_output_of(unsigned quantities) {
    std::string text = "no device filter output";
    if (quantities == all_quantities) return text;
    std::vector<const char*> names;
    for (std::size_t k = 0; k < compared_quantities; ++k)
        if ((quantities & (1U << k)) != 0) names.push_back(quantity_names[k]);
    text += " of the ";
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k > 0) text += k + 1 == names.size() ? " and " : ", ";
        text += names[k];
    }
    return text;
}

std::string outputs_between(const Stretch& s, double recording_start_s) {
    return between_places(s.from_s, s.to_s, recording_start_s) + " (" + std::to_string(s.outputs) +
           (s.outputs == 1 ? " output" : " outputs") + ")";
}

const char* const not_differences = "not differences, flagged not valid";

// The recording holds none of these quantities: every output is a stretch without them.
std::string absent_warning(unsigned absent, const ZEB_Data& out, double recording_start_s) {
    const auto& outputs = out.filter_status.samples;
    const Stretch run{outputs.front().first, outputs.back().first, outputs.size(), absent};
    return "the recording holds " + device_output_of(absent) +
           " to take differences from: the differential output holds the simulated values " +
           outputs_between(run, recording_start_s) + ", " + not_differences;
}

// `judged`: the quantities the recording holds; lacking all of them is lacking its output.
std::string stretch_warning(const Stretch& s, unsigned judged, double recording_start_s) {
    return device_output_of(s.missing == judged ? all_quantities : s.missing) +
           " in the recording " + outputs_between(s, recording_start_s) +
           ": the differential output holds the simulated values there, " + not_differences;
}

std::string further_stretches_warning(const std::vector<Stretch>& stretches) {
    std::size_t outputs = 0;
    for (std::size_t k = stretches_named; k < stretches.size(); ++k)
        outputs += stretches[k].outputs;
    return "no device filter output in " + std::to_string(stretches.size() - stretches_named) +
           " further stretches of the recording after those (" + std::to_string(outputs) +
           " outputs): the differential output holds the simulated values there, " +
           not_differences;
}

}  // namespace

std::vector<std::string> missing_device_output_warnings(const ZEB_Data& in, const ZEB_Data& out,
                                                        double recording_start_s) {
    std::vector<std::string> warnings;
    if (!holds_output_differences(out)) return warnings;
    const unsigned absent = absent_from(in);
    if (absent != 0) warnings.push_back(absent_warning(absent, out, recording_start_s));
    const unsigned judged = all_quantities & ~absent;
    const std::vector<Stretch> stretches = stretches_without(in, out, judged);
    for (std::size_t k = 0; k < stretches.size() && k < stretches_named; ++k)
        warnings.push_back(stretch_warning(stretches[k], judged, recording_start_s));
    if (stretches.size() > stretches_named)
        warnings.push_back(further_stretches_warning(stretches));
    return warnings;
}

}  // namespace runner
