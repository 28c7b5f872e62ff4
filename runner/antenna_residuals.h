#pragma once

// A receiver's solution held against the filter's output moved to the receiver's antenna: what
// the runner's checks of the receivers against the filter share (the comeback after a gap, the
// receivers' scatter against the accuracy they claim).

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "sim/monitors/agreement_span.h"
#include "zebdata/zeb_data.h"

namespace runner {

using NedVector = std::array<double, 3>;

// One solution held against the filter: the residual (solution minus the filter's output moved
// to the antenna) and both sigmas, on north, east and down.
using AntennaResidual = Navigation::AgreementResidual;

// Receiver `receiver`'s antenna (1 or 2) in the IMU's axes as the settings place it
// ("Sensor Configuration", "GNSS Antenna 1" or "GNSS Antenna 2", forward, right, down, m); zero
// where they give none.
NedVector antenna_arm_m(const nlohmann::json& simulation_settings, int receiver);
// The settings place that antenna somewhere (an arm left at zero places it nowhere).
bool arm_given(const NedVector& arm);
// A length of the antennas' placing as a message says it: "1.40 m".
std::string arm_metres(double value);

// Which output a solution is held against: the nearest, or the last before it, which the
// solution cannot have moved (the filter's error then owes nothing to the solution's noise);
// the last before it whether flagged valid or not, where what the filter carries counts even
// after it or a pass has flagged it (the error an outage left, as the receivers' return sees it).
enum class Pairing { nearest, before, before_flagged_too };

class FilterAtAntenna {
  public:
    // `antenna_m`: the antenna in the IMU's axes (forward, right, down); `position_sigmas`: how
    // many standard deviations the build's position uncertainty output stands for.
    FilterAtAntenna(const ZEB_Data& out, const NedVector& antenna_m, double position_sigmas,
                    Pairing pairing = Pairing::nearest)
        : out_(out), antenna_m_(antenna_m), position_sigmas_(position_sigmas), pairing_(pairing) {}

    // The receiver's solution at `t` against the filter's valid output nearest it (within
    // pairing_s); nothing when there is none.
    std::optional<AntennaResidual> position(double t, const zeb::data_gnss::PosLlh& r) const;
    std::optional<AntennaResidual> velocity(double t, const zeb::data_gnss::VelNed& r) const;

    // A receiver solution is paired with the filter output within this time of it (outputs come
    // every 0.01-0.2 s on the builds' step grid); the output's position is carried to the
    // solution's time by its velocity, so that a vehicle at speed does not show the offset.
    static constexpr double pairing_s = 0.06;
    // The last output before a solution lies at most this far before it: outputs of 10 Hz.
    static constexpr double before_s = 0.15;

  private:
    NedVector lever_velocity(const std::pair<double, zeb::data_filter::EulerAngles>& a) const;

    template <class T>
    const std::pair<double, T>* paired(const Timeseries<T>& series, double t) const;
    NedVector velocity_at(double t) const;

    const ZEB_Data& out_;
    NedVector antenna_m_;
    double position_sigmas_;
    Pairing pairing_;
};

}  // namespace runner
