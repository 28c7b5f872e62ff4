#pragma once
// Reproducible Gaussian noise: the Mersenne Twister's output sequence is fixed by the C++
// standard, but std::normal_distribution is not, so the normal transform is our own.

#include <cstdint>
#include <random>

#include "tools/drivegen/geometry.h"

namespace drivegen {

class NormalRandom {
 public:
  explicit NormalRandom(std::uint64_t seed) : engine_(seed) {}

  // A standard normal deviate (Marsaglia's polar method).
  double next();
  double next(double sigma) { return sigma == 0.0 ? 0.0 : sigma * next(); }
  Vec3 next_vec3(double sigma) { return {next(sigma), next(sigma), next(sigma)}; }

 private:
  // Uniform in (-1, 1) from the top 53 bits of one engine draw.
  double uniform_symmetric();

  std::mt19937_64 engine_;
  double spare_ = 0.0;
  bool has_spare_ = false;
};

}  // namespace drivegen
