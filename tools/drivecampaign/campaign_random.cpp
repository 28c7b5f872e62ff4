/*
 * Forms a campaign's random draws straight from the bits of a 64-bit generator seeded per drive.
 */
#include "tools/drivecampaign/campaign_random.h"

#include <cmath>

namespace drivecampaign {

namespace {

// splitmix64: spreads neighbouring drive numbers over the generator's seeds.
std::uint64_t mixed(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

}  // namespace

Draw::Draw(std::uint64_t campaign_seed, std::uint64_t drive_index)
    : engine_(mixed(mixed(campaign_seed) ^ drive_index)) {}

double Draw::uniform(double low, double high) {
    // The top 53 of 64 bits fill a double's precision, giving a unit in [0, 1).
    const double unit = static_cast<double>(engine_() >> 11) * 0x1.0p-53;
    return low + (high - low) * unit;
}

int Draw::integer(int low, int high) {
    // Needs low <= high; -1 to 1 gives a span of 3.
    const auto span = static_cast<std::uint64_t>(high - low) + 1;
    return low + static_cast<int>(engine_() % span);
}

bool Draw::chance(double probability) { return uniform(0.0, 1.0) < probability; }

double Draw::sign() { return chance(0.5) ? 1.0 : -1.0; }

}  // namespace drivecampaign
