// The engine's full passes over the costs, built for AVX2 as well as the baseline and chosen
// once when the module loads (GCC's target_clones): 64-bit minima and maxima have no SSE2
// instruction. The smallest cost[i] + pi[i] over a destination's sources is the inner loop of
// the dense pricing (costs stored in 32 or 64 bits, potentials 64-bit); AVX2 measured that scan
// about twice as fast, and the bound and Monge passes below two to three times.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvane::engine {

std::int64_t lowest_sum(const std::int32_t* cost, const std::int64_t* pi, std::int32_t count);
std::int64_t lowest_sum(const std::int64_t* cost, const std::int64_t* pi, std::int32_t count);

// The largest |value| of `count` values (|INT64_MIN| is 2^63): the passes that bound the costs.
std::uint64_t largest_magnitude(const std::int32_t* values, std::size_t count);
std::uint64_t largest_magnitude(const std::int64_t* values, std::size_t count);

// The costs copied into 32 bits (each value's low 32 bits, exact when the largest |value|
// returned is at most INT32_MAX) in the pass that takes their bound.
std::uint64_t copy_narrow(const std::int64_t* from, std::int32_t* to, std::size_t count);
// The same into 64 bits (every value exact).
std::uint64_t copy_wide(const std::int64_t* from, std::int64_t* to, std::size_t count);

// The Monge test's pass over two neighbouring destinations a and b (their `count` sources'
// costs): `highest` and `lowest` take in every a[i] + b[i + 1] - b[i] - a[i + 1], in 64 bits.
void monge_differences(const std::int32_t* a, const std::int32_t* b, std::size_t count,
                       std::int64_t& highest, std::int64_t& lowest);
void monge_differences(const std::int64_t* a, const std::int64_t* b, std::size_t count,
                       std::int64_t& highest, std::int64_t& lowest);

}  // namespace morvane::engine
