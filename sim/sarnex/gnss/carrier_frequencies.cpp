/*
 * Gives slots their carrier frequency and shifts their phases by the sub-millisecond part of the
 * receiver clock bias. Signal ids map to nominal frequencies, which for GLONASS are then replaced
 * by the satellite's channel frequency. The phase shift reads the slot frequency, so channels have
 * to be assigned before it.
 */
#include "sim/sarnex/gnss/carrier_frequencies.h"

#include <cmath>

#include "sim/sarnex/gnss/engine_constants.h"

namespace sarnex {

double carrier_frequency_of_signal(std::uint8_t id) {
    switch (id) {
        case 1:
        case 2:
        case 3:
        case 64:
        case 65:
        case 66:
        case 67:
        case 68:
            return kL1Frequency_Hz;
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
            return kL2Frequency_Hz;
        case 32:
        case 33:
            return kGlonassG1_Hz;
        case 34:
        case 35:
            return kGlonassG2_Hz;
        case 74:
        case 75:
        case 76:
            return 1.20714e9;
        default:
            return 0.0;
    }
}

void assign_carrier_frequencies(RawObservationBlock& raw, const GlonassEphemerisTable& glonass) {
    for (std::size_t s = 0; s < kRawSlots; ++s) {
        const unsigned number = raw.satellite_id[s];
        if (raw.constellation[s] != kConstellationGlonass || raw.availability[s] == 0 ||
            number < 1 || number > 32)
            continue;
        // The nominal frequency only tells the band here, so repeating the call gives the same
        // result.
        const double channel = glonass.frequency_number[number - 1];
        if (raw.carrier_frequency[s] > kL1L2Split_Hz) {
            raw.carrier_frequency[s] = kGlonassG1_Hz + channel * kGlonassG1Step_Hz;
        } else if (raw.carrier_frequency[s] < kL1L2Split_Hz) {
            raw.carrier_frequency[s] = kGlonassG2_Hz + channel * kGlonassG2Step_Hz;
        }
    }
}

double millisecond_remainder(double bias) {
    if (!std::isfinite(bias)) return std::nan("");
    constexpr double step = 0.001;
    double a = 0.0;
    if (bias != 0.0) {
        a = std::fmod(bias, step);
        const double q = bias / step;
        // A quotient within rounding of a whole number counts as whole; otherwise fmod could leave
        // almost a full step.
        if (a == 0.0 || std::fabs(q - std::round(q)) <= std::ldexp(1.0, -52) * std::fabs(q)) {
            a = 0.0;
        } else if (bias < 0.0) {
            a += step;
        }
    }
    // Folds the upper half down: 2.7 ms leaves 0.7 and gives −0.3 ms, while −0.2 ms is first
    // raised to 0.8 and returns to −0.2 ms.
    if (a > 5e-4) a -= step;
    return a;
}

void align_to_receiver_millisecond(RawObservationBlock& raw, double clock_bias_s,
                                   const std::array<double, kRawSlots>& phase_in) {
    const double a = millisecond_remainder(clock_bias_s);
    for (std::size_t s = 0; s < kRawSlots; ++s) {
        if (raw.availability[s] == 0) continue;
        const double f = raw.carrier_frequency[s];
        double reference = 0.0;
        if (f > kL1L2Split_Hz) {
            reference = kL1Frequency_Hz;
        } else if (f < kL1L2Split_Hz) {
            reference = kL2Frequency_Hz;
        } else {
            raw.carrier_phase[s] = phase_in[s];
            continue;
        }
        // At the nominal frequency f and reference cancel and only a · Doppler remains; a GLONASS
        // channel adds its offset from L1 or L2. A NaN bias makes the phase NaN.
        raw.carrier_phase[s] = phase_in[s] + a * (raw.doppler[s] - f + reference);
    }
}

}  // namespace sarnex
