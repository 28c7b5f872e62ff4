#pragma once

#include <array>
#include <cmath>
#include <vector>

// Whether a filter that was off shows itself back against its receivers, judged as the
// receiver-agreement monitor judges an end of a disagreement: the position and velocity
// solutions over the last agreement_span_s scatter about the filter as receivers do (on every
// axis their root mean square within `agreeing_rms` combined sigmas, the filter's and the
// receiver's), and the mean of those residuals lies within three sigmas of that mean (the
// filter's own, the receivers' shrunk by their count). A filter several of its own sigmas off
// keeps each solution within the receiver's wider ones, but not their mean: a span long enough
// for the mean to show it is what it takes. A single solution beyond three combined sigmas does
// not start the span afresh: a receiver somewhat noisier than it claims puts one there every few
// seconds, and over a span of 40 epochs that kept a filter back on the truth flagged to the end
// of the run. Header only: the runner judges a run's
// outputs with it after an IMU gap, and the SARNEX builds, which link nothing of the BRANTEL
// ones, judge their own innovations with it after they followed a contradicted fix.
namespace Navigation {

// Four of the agreement monitor's spans. With 10 s the filters came back on the 3-s gap of the
// condition matrix's five-minute drive with 5.2, 4.8 and 3.1 % of their outputs beyond three of
// their own sigmas; with 20 s 4.7, 0.2 and 3.4 %. After the jump of `jump_36m_10s` SARNEX gave
// 7.2 % of its valid outputs from 60 s beyond three sigmas with 10 s, 3.9 % with 20 s: on both
// its jump rows the span's mean passes at its first chance, and the span's length is what waits
// out the tilt the filter took from the jump.
inline constexpr double agreement_span_s = 20.0;

// One solution held against the filter: the residual (solution minus filter) and both sigmas,
// on three orthogonal axes (north, east, down).
struct AgreementResidual {
    static constexpr double sigmas = 3.0;
    // Receivers up to twice as noisy as they claim still show a filter on them back.
    static constexpr double agreeing_rms = 2.0;
    std::array<double, 3> value{}, filter_sigma{}, receiver_sigma{};

    // The residual in combined sigmas on an axis; without sigmas any residual but 0 is beyond.
    double normalised(int i) const {
        const double c = std::hypot(filter_sigma[i], receiver_sigma[i]);
        if (c > 0.0) return value[i] / c;
        return value[i] == 0.0 ? 0.0 : HUGE_VAL;
    }
    bool within_combined_sigmas() const {
        for (int i = 0; i < 3; ++i)
            if (!(std::fabs(normalised(i)) <= sigmas)) return false;
        return true;
    }
};

class AgreementSpan {
  public:
    // One epoch's position and velocity residuals; whether the span ending here shows the
    // filter back.
    bool add(double time_s, const AgreementResidual& position, const AgreementResidual& velocity) {
        epochs_.push_back({time_s, position, velocity});
        while (time_s - epochs_.front().time_s > agreement_span_s) epochs_.erase(epochs_.begin());
        if (time_s - epochs_.front().time_s < agreement_span_s - 1e-6) return false;
        return scatter_within_sigmas(&Epoch::position) && scatter_within_sigmas(&Epoch::velocity) &&
               mean_within_sigmas(&Epoch::position) && mean_within_sigmas(&Epoch::velocity);
    }
    // An epoch the filter cannot be held against breaks the span as a disagreement does.
    void restart() { epochs_.clear(); }

  private:
    struct Epoch {
        double time_s;
        AgreementResidual position, velocity;
    };
    std::vector<Epoch> epochs_;

    bool scatter_within_sigmas(AgreementResidual Epoch::*which) const {
        const double n = static_cast<double>(epochs_.size());
        for (int i = 0; i < 3; ++i) {
            double square_sum = 0.0;
            for (const Epoch& e : epochs_) {
                const double x = (e.*which).normalised(i);
                square_sum += x * x;
            }
            if (!(std::sqrt(square_sum / n) <= AgreementResidual::agreeing_rms)) return false;
        }
        return true;
    }
    bool mean_within_sigmas(AgreementResidual Epoch::*which) const {
        const double n = static_cast<double>(epochs_.size());
        for (int i = 0; i < 3; ++i) {
            double mean = 0.0, filter_variance = 0.0, receiver_variance = 0.0;
            for (const Epoch& e : epochs_) {
                const AgreementResidual& r = e.*which;
                mean += r.value[i] / n;
                filter_variance += r.filter_sigma[i] * r.filter_sigma[i] / n;
                receiver_variance += r.receiver_sigma[i] * r.receiver_sigma[i] / n;
            }
            if (!(std::fabs(mean) <=
                  AgreementResidual::sigmas * std::sqrt(filter_variance + receiver_variance / n)))
                return false;
        }
        return true;
    }
};

}  // namespace Navigation
