#include "runner/imu_rate_stretches.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "runner/imu_times.h"

namespace runner {

namespace {

constexpr std::size_t spacings_per_block = 100;
// Periods this close (a ratio under 1.2) are one rate: a jitter of 4 ms about 10 ms moves the
// middle of a block's spacings by a fraction of a millisecond, and the rates devices switch
// between (100, 125, 200, 250, 400 Hz) lie further apart.
constexpr double same_rate_ratio = 1.2;

bool same_rate(double a_s, double b_s) {
    return a_s > 0.0 && b_s > 0.0 && std::fabs(std::log(a_s / b_s)) < std::log(same_rate_ratio);
}

// Spacing i lies between times[i] and times[i + 1].
double spacing(const std::vector<double>& times, std::size_t i) { return times[i + 1] - times[i]; }

struct Block {
    std::size_t first = 0;  // first spacing
    std::size_t end = 0;    // one past its last spacing
    double period_s = 0.0;  // the mean of the middle half of its spacings
};

double middle_half_mean(const std::vector<double>& times, std::size_t first, std::size_t end) {
    std::vector<double> d;
    for (std::size_t i = first; i < end; ++i) d.push_back(spacing(times, i));
    std::sort(d.begin(), d.end());
    const std::size_t quarter = d.size() / 4;
    double sum = 0.0;
    for (std::size_t i = quarter; i < d.size() - quarter; ++i) sum += d[i];
    return sum / static_cast<double>(d.size() - 2 * quarter);
}

// Blocks of spacings_per_block spacings; a short remainder joins the block before it.
std::vector<Block> blocks_of(const std::vector<double>& times) {
    const std::size_t spacings = times.size() - 1;
    std::vector<Block> blocks;
    for (std::size_t first = 0; first < spacings; first += spacings_per_block)
        blocks.push_back({first, std::min(first + spacings_per_block, spacings), 0.0});
    if (blocks.size() > 1 && blocks.back().end - blocks.back().first < spacings_per_block / 2) {
        blocks[blocks.size() - 2].end = blocks.back().end;
        blocks.pop_back();
    }
    for (Block& b : blocks) b.period_s = middle_half_mean(times, b.first, b.end);
    return blocks;
}

// A run of blocks at one rate: block indices [first, end).
struct BlockRun {
    std::size_t first = 0;
    std::size_t end = 0;
};

// Runs of blocks that each agree with a neighbour; a block that agrees with neither (where the
// rate changes inside it) belongs to no run.
std::vector<BlockRun> steady_runs(const std::vector<Block>& blocks) {
    const auto agrees = [&](std::size_t a, std::size_t b) {
        return same_rate(blocks[a].period_s, blocks[b].period_s);
    };
    std::vector<BlockRun> runs;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const bool with_before = b > 0 && agrees(b, b - 1);
        const bool with_after = b + 1 < blocks.size() && agrees(b, b + 1);
        if (!with_before && !with_after && blocks.size() > 1) continue;
        if (with_before && !runs.empty() && runs.back().end == b)
            ++runs.back().end;
        else
            runs.push_back({b, b + 1});
    }
    return runs;
}

double period_of(const std::vector<double>& times, std::size_t first_spacing,
                 std::size_t end_spacing) {
    const auto from = times.begin() + static_cast<std::ptrdiff_t>(first_spacing);
    const auto to = times.begin() + static_cast<std::ptrdiff_t>(end_spacing + 1);
    return most_common_spacing(std::vector<double>(from, to));
}

// The first spacing at the later period between [first, end): the one that leaves the fewest
// seconds of spacings off the period of their side.
std::size_t change_point(const std::vector<double>& times, std::size_t first, std::size_t end,
                         double before_s, double after_s) {
    double cost = 0.0;
    for (std::size_t i = first; i < end; ++i) cost += std::fabs(spacing(times, i) - after_s);
    double best_cost = cost;
    std::size_t best = first;
    for (std::size_t c = first + 1; c <= end; ++c) {
        const double d = spacing(times, c - 1);
        cost += std::fabs(d - before_s) - std::fabs(d - after_s);
        if (cost < best_cost) {
            best_cost = cost;
            best = c;
        }
    }
    return best;
}

}  // namespace

std::vector<ImuRateStretch> imu_rate_stretches(const std::vector<double>& times) {
    const ImuRateStretch whole{0, times.size(), most_common_spacing(times)};
    if (times.size() < 2 * spacings_per_block) return {whole};
    const std::vector<Block> blocks = blocks_of(times);
    std::vector<BlockRun> runs = steady_runs(blocks);
    if (runs.size() < 2) return {whole};

    std::vector<ImuRateStretch> stretches;
    double period_before = 0.0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::size_t first_spacing = blocks[runs[r].first].first;
        const std::size_t end_spacing = blocks[runs[r].end - 1].end;
        const double period = period_of(times, first_spacing, end_spacing);
        if (!stretches.empty() && same_rate(period, period_before)) continue;
        if (stretches.empty()) {
            stretches.push_back({0, times.size(), period});
        } else {
            // Between the last block of the run before and the first of this one.
            const std::size_t from = blocks[runs[r - 1].end - 1].first;
            const std::size_t c =
                change_point(times, from, blocks[runs[r].first].end, period_before, period);
            stretches.back().end = c + 1;
            stretches.push_back({c + 1, times.size(), period});
        }
        period_before = period;
    }
    if (stretches.size() < 2) return {whole};
    return stretches;
}

}  // namespace runner
