#include "runner/receiver_standing_in.h"

#include "sim/monitors/standing_in_receiver.h"

namespace runner {

namespace {

// A geodetic solution with the flags of a fix, as the build takes one: a receiver without a fix
// records zeros with its flags clear.
bool fixed(const zeb::data_gnss::PosLlh& p) {
    using Flags = zeb::data_gnss::PosLlh::ValidFlags;
    constexpr std::uint16_t required =
        Flags::lat_lon | Flags::ellipsoid_height | Flags::horizontal_accuracy |
        Flags::vertical_accuracy;
    return (p.valid_flags & required) == required;
}

// The last fix of receiver `index` (0-based) in [from_s, to_s].
std::optional<double> last_fix_s(const ZEB_Data& in, int index, double from_s, double to_s) {
    std::optional<double> last;
    for (const auto& [t, p] : in.gnss_pos_llh[index].samples) {
        if (t < from_s) continue;
        if (t > to_s) break;
        if (fixed(p)) last = t;
    }
    return last;
}

}  // namespace

std::optional<ReceiverStandingIn> receiver_2_judging_at_end(const ZEB_Data& in, double start_s,
                                                            double stop_s) {
    ReceiverStandingIn standing_in;
    standing_in.receiver_1_last_fix_s = last_fix_s(in, 0, start_s, stop_s);
    standing_in.judging_from_s = standing_in.receiver_1_last_fix_s.value_or(start_s) +
                                 Navigation::StandingInReceiver::silent_after_s;
    if (standing_in.judging_from_s >= stop_s) return std::nullopt;
    if (!last_fix_s(in, 1, standing_in.judging_from_s, stop_s)) return std::nullopt;
    return standing_in;
}

}  // namespace runner
