#include "sim/navigation/quadratic_gps_clock_model.h"

namespace Navigation {

// The simulation's model fits over the last eight whole seconds; compiled once here.
template class QuadraticGpsClockModel<8>;

}  // namespace Navigation
