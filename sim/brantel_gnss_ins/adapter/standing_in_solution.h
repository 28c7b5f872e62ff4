#pragma once

#include <cstdint>

#include "sim/brantel_gnss_ins/dual_antenna/gnss_receiver_record.h"
#include "sim/brantel_gnss_ins/filter/nav_filter.h"

namespace brantel_gnss_ins {

// A receiver's newest solution for the monitor of the receiver that stands in for the aided one
// (`StandingInReceiver`): the aided receiver's marks it heard; the other's, while the aided one
// is silent, is judged against the filter's solution carried to its time at that receiver's
// antenna. `local_ns`: the solution's time on the filter's clock.
void judge_standing_in(NavFilterOrvaneGnssIns& filter, std::uint8_t receiver,
                       const GnssReceiverRecord& record, std::int64_t local_ns);

}  // namespace brantel_gnss_ins
