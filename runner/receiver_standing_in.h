#pragma once

#include <optional>

#include "zebdata/zeb_data.h"

namespace runner {

// A build that judges its filter by receiver 2's positions while receiver 1, the one it aids
// with, has no fix (brantel_gnss_ins_dev: sim/monitors/standing_in_receiver.h) ends a run with
// receiver 2 judging where receiver 1 fell silent before the end and receiver 2 went on fixing:
// a disagreement at the end is then receiver 2's to tell, which the end of the run must say.
struct ReceiverStandingIn {
    // Receiver 1's last fix in the run (GPS s); nothing where it gave none.
    std::optional<double> receiver_1_last_fix_s;
    // From when receiver 2 judged (GPS s): receiver 1 silent for the monitor's 2.5 s.
    double judging_from_s = 0.0;
};

// Over the run's span [`start_s`, `stop_s`]: receiver 2 judging at its end, or nothing where
// receiver 1 fixed within 2.5 s of the end or receiver 2 gave no fix once receiver 1 had fallen
// silent (both silent: an outage, which no receiver judges).
std::optional<ReceiverStandingIn> receiver_2_judging_at_end(const ZEB_Data& in, double start_s,
                                                            double stop_s);

}  // namespace runner
