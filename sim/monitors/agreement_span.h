#pragma once

#include <array>
#include <cmath>
#include <vector>

// Whether a filter that was off shows itself back against its receivers, judged as the
// receiver-agreement monitor judges an end of a disagreement: every position and velocity
// solution over the last agreement_span_s has lain within three combined sigmas (the filter's
// and the receiver's) on every axis, and the mean of those residuals within three sigmas of that
// mean (the filter's own, the receivers' shrunk by their count). A filter several of its own
// sigmas off keeps each solution within the receiver's wider ones, but not their mean: a span
// long enough for the mean to show it is what it takes. Header only: the runner judges a run's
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
    std::array<double, 3> value{}, filter_sigma{}, receiver_sigma{};

    bool within_combined_sigmas() const {
        for (int i = 0; i < 3; ++i) {
            const double c = std::hypot(filter_sigma[i], receiver_sigma[i]);
            if (!(std::fabs(value[i]) <= sigmas * c)) return false;
        }
        return true;
    }
};

// What a span asks of the residuals besides their mean.
enum class SpanAsks {
    // Each within its combined sigmas: one beyond starts the span afresh.
    each_within_sigmas,
    // Their spread: squared in their combined sigmas, their average on each axis within three of
    // its own standard deviations of one (sqrt(2 / n) over n residuals), as a filter and
    // receivers true to their sigmas leave it, and the positions' mean within three of its
    // standard errors; or each within its combined sigmas as above. No lone residual starts the
    // span afresh. At 5 Hz a span tests some 600 residuals, and three
    // sigmas let each pass 997 times in 1,000: a filter and receivers true to them pass all 600
    // in a span one time in five, at 20 Hz one in 650.
    spread_within_sigmas,
};

class AgreementSpan {
  public:
    AgreementSpan() = default;
    explicit AgreementSpan(SpanAsks asks) : asks_(asks) {}

    // One epoch's position and velocity residuals; whether the span ending here shows the
    // filter back.
    bool add(double time_s, const AgreementResidual& position, const AgreementResidual& velocity) {
        if (asks_ == SpanAsks::each_within_sigmas &&
            (!position.within_combined_sigmas() || !velocity.within_combined_sigmas())) {
            restart();
            return false;
        }
        epochs_.push_back({time_s, position, velocity});
        while (time_s - epochs_.front().time_s > agreement_span_s) epochs_.erase(epochs_.begin());
        if (time_s - epochs_.front().time_s < agreement_span_s - 1e-6) return false;
        const Mean position_mean = mean_of(&Epoch::position);
        if (!mean_within_sigmas(position_mean) || !mean_within_sigmas(mean_of(&Epoch::velocity)))
            return false;
        return each_within_sigmas() ||
               (spread_within_sigmas(&Epoch::position) && spread_within_sigmas(&Epoch::velocity) &&
                mean_within_standard_error(position_mean));
    }
    // An epoch the filter cannot be held against breaks the span as a disagreement does.
    void restart() { epochs_.clear(); }

  private:
    struct Epoch {
        double time_s;
        AgreementResidual position, velocity;
    };
    SpanAsks asks_ = SpanAsks::each_within_sigmas;
    std::vector<Epoch> epochs_;

    bool each_within_sigmas() const {
        for (const Epoch& e : epochs_)
            if (!e.position.within_combined_sigmas() || !e.velocity.within_combined_sigmas())
                return false;
        return true;
    }

    bool spread_within_sigmas(AgreementResidual Epoch::*which) const {
        const double n = static_cast<double>(epochs_.size());
        for (int i = 0; i < 3; ++i) {
            double sum = 0.0;
            for (const Epoch& e : epochs_) {
                const AgreementResidual& r = e.*which;
                const double c = std::hypot(r.filter_sigma[i], r.receiver_sigma[i]);
                sum += r.value[i] * r.value[i] / (c * c);
            }
            if (!(sum / n <= 1.0 + AgreementResidual::sigmas * std::sqrt(2.0 / n))) return false;
        }
        return true;
    }

    // The residuals' mean on each axis and the average variances, the filter's and the
    // receivers', of one of them over the span's `count` epochs.
    struct Mean {
        std::array<double, 3> value{}, filter_variance{}, receiver_variance{};
        double count = 0.0;
    };

    Mean mean_of(AgreementResidual Epoch::*which) const {
        const double n = static_cast<double>(epochs_.size());
        Mean m;
        m.count = n;
        for (const Epoch& e : epochs_) {
            const AgreementResidual& r = e.*which;
            for (int i = 0; i < 3; ++i) {
                m.value[i] += r.value[i] / n;
                m.filter_variance[i] += r.filter_sigma[i] * r.filter_sigma[i] / n;
                m.receiver_variance[i] += r.receiver_sigma[i] * r.receiver_sigma[i] / n;
            }
        }
        return m;
    }

    // The filter's error carries over the span whole, the receivers' averages out.
    static bool mean_within_sigmas(const Mean& m) {
        for (int i = 0; i < 3; ++i)
            if (!(std::fabs(m.value[i]) <=
                  AgreementResidual::sigmas *
                      std::sqrt(m.filter_variance[i] + m.receiver_variance[i] / m.count)))
                return false;
        return true;
    }

    // The mean within three of its standard errors, as if the filter's error too were fresh at
    // each epoch. Where no lone residual breaks the span, its position mean is what shows a filter
    // a few of its sigmas off in tilt or yaw: within three of the filter's own sigmas it passed
    // campaign drives whose SARNEX outputs lay 3-4.5 of their sigmas off.
    static bool mean_within_standard_error(const Mean& m) {
        for (int i = 0; i < 3; ++i)
            if (!(std::fabs(m.value[i]) <=
                  AgreementResidual::sigmas *
                      std::sqrt((m.filter_variance[i] + m.receiver_variance[i]) / m.count)))
                return false;
        return true;
    }
};

}  // namespace Navigation
