#pragma once
// The broadcast (Klobuchar) ionosphere parameters of one rover, as the adapter keeps them and
// hands the newer of the two to the GNSS engine.

#include <array>

namespace sarnex {

struct IonosphereParameters {
    double time_of_week = 0.0;      // s
    double unused_before = 0.0;     // nothing writes it
    std::array<double, 4> alpha{};  // s, s/semicircle, s/semicircle², s/semicircle³
    std::array<double, 4> beta{};   // s, s/semicircle, s/semicircle², s/semicircle³
    double unused_after = 0.0;      // nothing writes it
};

}  // namespace sarnex
