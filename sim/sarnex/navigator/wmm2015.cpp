#include "sim/sarnex/navigator/geomagnetic_declination.h"

// The compiled-in table (generated from data/WMM2015.COF at build time).
const GeomagneticCoefficients& sarnex_wmm2015_table();

namespace sarnex {

const GeomagneticCoefficients& wmm2015_coefficients() { return sarnex_wmm2015_table(); }

}  // namespace sarnex
