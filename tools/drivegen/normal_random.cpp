/*
 * Draws uniform pairs until one falls inside the unit circle, turns it into two independent normal
 * deviates, returns the first and keeps the second for the next call.
 */
#include "tools/drivegen/normal_random.h"

#include <cmath>

namespace drivegen {

double NormalRandom::uniform_symmetric() {
  const double u = static_cast<double>(engine_() >> 11) * 0x1.0p-53;  // [0, 1)
  return 2.0 * u - 1.0;
}

double NormalRandom::next() {
  if (has_spare_) {
    has_spare_ = false;
    return spare_;
  }
  double u = 0.0, v = 0.0, s = 0.0;
  do {
    u = uniform_symmetric();
    v = uniform_symmetric();
    s = u * u + v * v;
  } while (s >= 1.0 || s == 0.0);
  const double k = std::sqrt(-2.0 * std::log(s) / s);
  spare_ = v * k;
  has_spare_ = true;
  return u * k;
}

}  // namespace drivegen
