/*
 * Turns a filter state's number into words; the texts are string literals, so a caller may keep
 * the pointer and must not free it.
 */
#include "runner/filter_mode.h"

namespace runner {

const char* filter_mode_name(std::uint16_t state) {
    switch (state) {
        case 0:
            return "startup";
        case 1:
            return "initialising";
        case kVerticalGyro:
            return "vertical gyro";
        case 3:
            return "attitude and heading";
        case kFullNavigation:
            return "full navigation";
        default:
            return "unknown";
    }
}

}  // namespace runner
