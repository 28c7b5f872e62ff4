#include "sim/brantel_gnss_ins/adapter/standing_in_solution.h"

#include "sim/brantel_gnss_ins/aiding/aiding_update.h"
#include "sim/brantel_gnss_ins/filter/filter_status.h"
#include "sim/brantel_gnss_ins/updates/gnss_position_update.h"
#include "sim/navigation/geodesy.h"

namespace brantel_gnss_ins {

namespace {

// Receivers 1 and 2 are aiding frames 6 and 7, the antennas.
std::uint8_t antenna_frame(std::uint8_t receiver) {
    return static_cast<std::uint8_t>(receiver + 5);
}

// Position and heading are both needed: the heading turns the antenna's lever arm, so without it
// the predicted antenna position would be arbitrary by up to the arm's length.
bool navigating(const NavFilterOrvaneGnssIns& filter) {
    const NavState& state = filter.solution.state;
    return filter.solution.filter_state == filter_mode_full_nav && state.position.valid &&
           state.heading_valid;
}

// The receiver's fix, with its claimed accuracy; not valid without a fix.
Llh fixed_position(const GnssReceiverRecord& record) {
    const zeb::data_gnss::PosLlh& p = record.pos_llh;
    const double horizontal_m = static_cast<double>(p.horizontal_accuracy);
    // The record claims one horizontal accuracy, so it serves as the sigma of both horizontal
    // axes.
    Llh llh = llh_from_degrees(p.latitude, p.longitude, p.ellipsoid_height, horizontal_m,
                               horizontal_m, static_cast<double>(p.vertical_accuracy),
                               record.has(GnssReceiverRecord::pos_llh_part) && position_fixed(p));
    // A NaN or infinity counts as no fix, which keeps it out of the aided mark as well as the
    // residual.
    llh.valid = llh.valid && all_finite(llh);
    return llh;
}

}  // namespace

void judge_standing_in(NavFilterOrvaneGnssIns& filter, std::uint8_t receiver,
                       const GnssReceiverRecord& record, std::int64_t local_ns) {
    const std::uint8_t aided = filter.settings.aiding_source_mode;
    if (aided != 1 && aided != 2) return;  // external aiding: no receiver is aided
    StandingInReceiver& monitor = filter.standing_in_receiver;
    const double time_s = static_cast<double>(local_ns) * 1e-9;
    const Llh measured = fixed_position(record);
    // A receiver that lost its fix records on without one: it is heard by its fixes alone.
    if (receiver == aided) {
        if (measured.valid) monitor.aided_solution(time_s);
        return;
    }
    if (!monitor.judging(time_s) || !measured.valid || !navigating(filter)) return;
    const NavState& state = filter.solution.state;
    // The state is older or newer than the fix; without this increment the vehicle's travel
    // between the two times would show up as receiver error.
    const DeltaState delta = filter.state_at_time(state.time, Timestamp{local_ns, 0, true});
    const Vector3 lever_arm =
        aiding_frame_lever_arm(filter.settings, filter.solution, antenna_frame(receiver));
    const GnssPositionModel model = gnss_position_llh_model(state, delta, lever_arm, measured);
    // The sign is turned to give measured minus predicted: predicted 10 and measured 12 make -2 in
    // the model and +2 here.
    monitor.add(time_s, -model.predicted_minus_measured, rms_on_each_axis(measured.sigma),
                rms_on_each_axis(NavFilterOrvaneGnssIns::position_one_sigma_m(state)));
}

}  // namespace brantel_gnss_ins
