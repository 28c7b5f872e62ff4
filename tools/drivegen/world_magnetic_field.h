#pragma once
// The Earth's main field as the World Magnetic Model gives it: the 2025 release the filters
// carry, evaluated with the release's own conventions (reference radius 6371200 m, time in
// decimal calendar years), so that the field stands for the real Earth and each filter's own
// conventions show as what they are. The synthesis is the filters' library, not a copy.

#include "sim/brantel_gnss_ins/geomagnetic/world_magnetic_model.h"
#include "tools/drivegen/earth_model.h"
#include "tools/drivegen/geometry.h"

namespace drivegen {

inline constexpr double published_wmm_reference_radius_m = 6371200.0;

// Decimal calendar year (UTC) of a GPS time given as seconds since the GPS epoch.
double decimal_year_of_gps_seconds(double gps_seconds);

class WorldMagneticField {
  public:
    WorldMagneticField();

    // North, east, down in gauss. Dates outside the model's window (2024.0 to 2031.0) give the
    // field at the nearer end. Within 0.6 degrees of a pole the model leaves out its horizontal
    // terms; scenarios keep drives a degree away from the poles.
    Vec3 ned_gauss(const Geodetic& position, double gps_seconds);

  private:
    WorldMagneticModel model_;
};

}  // namespace drivegen
