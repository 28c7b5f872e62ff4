#pragma once

// Gaussian noise of one sigma from a fixed seed (Box-Muller on a 64-bit LCG), so that a test's
// noisy fixture is the same on every machine and standard library.
#include <cmath>
#include <cstdint>

namespace test_support {

class SeededNoise {
  public:
    explicit SeededNoise(std::uint64_t seed) : state_(seed * 2862933555777941757ULL + 1) {}
    double operator()() {
        const double u = uniform(), v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * 3.141592653589793 * v);
    }

  private:
    double uniform() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return (static_cast<double>(state_ >> 11) + 0.5) / 9007199254740992.0;
    }
    std::uint64_t state_;
};

}  // namespace test_support
