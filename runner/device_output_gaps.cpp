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

// What the recording holds of one quantity at an output's time, as the build takes it.
enum class DeviceOutput { valid, flagged_not_valid, missing };

template <class T>
DeviceOutput device_output_at(const Timeseries<T>& series, double t) {
    const T* recorded = sim_frame::recorded_sample_near(series, t);
    if (recorded == nullptr) return DeviceOutput::missing;
    return recorded->valid_flags != 0 ? DeviceOutput::valid : DeviceOutput::flagged_not_valid;
}

// Bit k set: quantity k of quantity_names is in that state at t.
unsigned quantities_at(const ZEB_Data& in, double t, DeviceOutput state) {
    const std::array<DeviceOutput, compared_quantities> states = {
        device_output_at(in.filter_euler_angles, t), device_output_at(in.filter_ecef_pos, t),
        device_output_at(in.filter_ecef_vel, t), device_output_at(in.filter_velocity_ned, t),
        device_output_at(in.filter_rel_pos_ned, t)};
    unsigned mask = 0;
    for (std::size_t k = 0; k < compared_quantities; ++k)
        if (states[k] == state) mask |= 1U << k;
    return mask;
}

unsigned absent_from(const ZEB_Data& in) {
    const std::array<bool, compared_quantities> empty = {
        in.filter_euler_angles.empty(), in.filter_ecef_pos.empty(), in.filter_ecef_vel.empty(),
        in.filter_velocity_ned.empty(), in.filter_rel_pos_ned.empty()};
    unsigned mask = 0;
    for (std::size_t k = 0; k < compared_quantities; ++k)
        if (empty[k]) mask |= 1U << k;
    return mask;
}

// Consecutive outputs at which the same quantities are in one state.
struct Stretch {
    double from_s = 0.0;
    double to_s = 0.0;
    std::size_t outputs = 0;
    unsigned quantities = 0;
};

// The stretches of `out`'s outputs at which quantities of `judged` are in `state`.
std::vector<Stretch> stretches_where(const ZEB_Data& in, const ZEB_Data& out, unsigned judged,
                                     DeviceOutput state) {
    std::vector<Stretch> stretches;
    unsigned open = 0;
    for (const auto& [t, status] : out.filter_status.samples) {
        const unsigned quantities = quantities_at(in, t, state) & judged;
        if (quantities != 0 && quantities == open) {
            stretches.back().to_s = t;
            ++stretches.back().outputs;
        } else if (quantities != 0) {
            stretches.push_back({t, t, 1, quantities});
        }
        open = quantities;
    }
    return stretches;
}

// "device filter output", or "device filter output of the attitude and NED velocity" where not
// all that the recording holds (`judged`) are meant.
std::string device_output_of(unsigned quantities, unsigned judged) {
    std::string text = "device filter output";
    if (quantities == judged) return text;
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

// The recording holds none of these quantities: every output is a stretch without them.
std::string absent_warning(unsigned absent, const ZEB_Data& out, double recording_start_s) {
    const auto& outputs = out.filter_status.samples;
    const Stretch run{outputs.front().first, outputs.back().first, outputs.size(), absent};
    return "the recording holds no " + device_output_of(absent, all_quantities) +
           " to take differences from: the differential output holds the simulated values " +
           outputs_between(run, recording_start_s) + ", not differences, flagged not valid";
}

std::string in_stretch(const Stretch& s, double recording_start_s) {
    return "in the recording " + outputs_between(s, recording_start_s);
}

// `where` is in_stretch, or the stretches left over from a long list.
std::string missing_warning(unsigned quantities, unsigned judged, const std::string& where) {
    return "no " + device_output_of(quantities, judged) + " " + where +
           ": the differential output holds the simulated values there, not differences, "
           "flagged not valid";
}

std::string not_valid_warning(unsigned quantities, unsigned judged, const std::string& where) {
    return "the recorded " + device_output_of(quantities, judged) + " is flagged not valid " +
           where + ": the differential output's differences from it are flagged not valid";
}

// Warning(quantities, where) words one; the stretches past the first few are counted in one.
template <class Warning>
void warn_of_stretches(const std::vector<Stretch>& stretches, unsigned judged,
                       double recording_start_s, Warning warning,
                       std::vector<std::string>& warnings) {
    for (std::size_t k = 0; k < stretches.size() && k < stretches_named; ++k) {
        warnings.push_back(
            warning(stretches[k].quantities, judged, in_stretch(stretches[k], recording_start_s)));
    }
    if (stretches.size() <= stretches_named) return;
    std::size_t outputs = 0;
    for (std::size_t k = stretches_named; k < stretches.size(); ++k)
        outputs += stretches[k].outputs;
    warnings.push_back(warning(judged, judged,
                               "in " + std::to_string(stretches.size() - stretches_named) +
                                   " further stretches of the recording after those (" +
                                   std::to_string(outputs) + " outputs)"));
}

}  // namespace

std::vector<std::string> missing_device_output_warnings(const ZEB_Data& in, const ZEB_Data& out,
                                                        double recording_start_s) {
    std::vector<std::string> warnings;
    if (!holds_output_differences(out)) return warnings;
    const unsigned absent = absent_from(in);
    if (absent != 0) warnings.push_back(absent_warning(absent, out, recording_start_s));
    const unsigned judged = all_quantities & ~absent;
    warn_of_stretches(stretches_where(in, out, judged, DeviceOutput::missing), judged,
                      recording_start_s, missing_warning, warnings);
    warn_of_stretches(stretches_where(in, out, judged, DeviceOutput::flagged_not_valid), judged,
                      recording_start_s, not_valid_warning, warnings);
    return warnings;
}

}  // namespace runner
