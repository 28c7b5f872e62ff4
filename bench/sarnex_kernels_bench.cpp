// Speed of the two largest SARNEX kernels, both run once per EKF epoch: the 48x48 SVD of the
// innovation factor and the pivoted QR of the 37x48 transposed observation matrix.

#include <benchmark/benchmark.h>

#include <array>
#include <random>

#include "sim/sarnex/kernels/factorisation/pivoted_qr.h"
#include "sim/sarnex/kernels/svd/svd.h"

namespace {

template <std::size_t N>
std::array<double, N> random_values(unsigned seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::array<double, N> values{};
    for (double& x : values) x = normal(rng);
    return values;
}

void BM_Svd48x48(benchmark::State& state) {
    static const auto a = random_values<48 * 48>(1);
    static std::array<double, 48 * 48> scratch{}, u{}, s{}, v{};
    for (auto _ : state) {
        const bool converged = sarnex::svd_48x48(scratch, a, u, s, v);
        benchmark::DoNotOptimize(converged);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_Svd48x48);

void BM_PivotedQr37x48(benchmark::State& state) {
    static const auto h_t = random_values<37 * 48>(2);
    static std::array<double, 37 * 48> scratch{}, t{};
    static std::array<double, 37 * 37> q{};
    static std::array<double, 48> pivots{};
    for (auto _ : state) {
        sarnex::qr_pivoted_37x48(scratch, h_t, q, t, pivots);
        benchmark::DoNotOptimize(q.data());
        benchmark::DoNotOptimize(t.data());
    }
}
BENCHMARK(BM_PivotedQr37x48);

}  // namespace
