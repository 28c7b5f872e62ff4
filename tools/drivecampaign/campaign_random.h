#pragma once
// The campaign's draws: one stream per drive, the same on every machine for a seed (the
// standard library's distributions are not, so the draws are formed from the generator's bits).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <random>

namespace drivecampaign {

class Draw {
  public:
    Draw(std::uint64_t campaign_seed, std::uint64_t drive_index);

    double uniform(double low, double high);  // evenly in [low, high)
    int integer(int low, int high);           // evenly in [low, high]
    bool chance(double probability);
    double sign();  // -1 or +1
    template <typename T>
    T pick(std::initializer_list<T> choices) {
        const int k = integer(0, static_cast<int>(choices.size()) - 1);
        return *(choices.begin() + k);
    }
    std::uint64_t bits() { return engine_(); }

  private:
    std::mt19937_64 engine_;
};

}  // namespace drivecampaign
