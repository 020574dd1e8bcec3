/*
 * Implements the header's full scans over cost arrays. Each exported function is an
 * AVX2-and-baseline clone that forwards to one template in the anonymous namespace, instantiated
 * for 32-bit or 64-bit stored costs. The templates widen every element to 64 bits before adding,
 * subtracting or comparing, so sums of 32-bit costs cannot overflow. The minimum and maximum scans
 * seed both ends at 0, and larger_side turns that pair into an unsigned magnitude.
 */
#include "engine/lowest.hpp"

namespace morvane::engine {
namespace {

template <class Stored>
inline std::int64_t lowest_sum_of(const Stored* cost, const std::int64_t* pi, std::int32_t count) {
  // count must be at least 1, because cost[0] and pi[0] are read unconditionally to seed the
  // minimum. Example: cost {3, 1} and pi {0, 5} give sums 3 and 6, so the result is 3.
  std::int64_t lowest = std::int64_t{cost[0]} + pi[0];
  for (std::int32_t i = 1; i < count; ++i) {
    const std::int64_t sum = std::int64_t{cost[i]} + pi[i];
    lowest = sum < lowest ? sum : lowest;
  }
  return lowest;
}

// The larger of |low| and high, for low <= 0 <= high.
std::uint64_t larger_side(std::int64_t low, std::int64_t high) {
  // Negating in unsigned arithmetic yields 2^63 for INT64_MIN without signed overflow. Example:
  // low -5 and high 3 give 5.
  const std::uint64_t below = std::uint64_t{0} - static_cast<std::uint64_t>(low);
  const std::uint64_t above = static_cast<std::uint64_t>(high);
  return below > above ? below : above;
}

template <class Stored>
std::uint64_t largest_magnitude_of(const Stored* values, std::size_t count) {
  // Seeding both ends at 0 makes an empty range return 0 and keeps larger_side's precondition low
  // <= 0 <= high.
  Stored low = 0, high = 0;
  for (std::size_t i = 0; i < count; ++i) {
    low = values[i] < low ? values[i] : low;
    high = values[i] > high ? values[i] : high;
  }
  return larger_side(low, high);
}

template <class Stored>
std::uint64_t copy_of(const std::int64_t* from, Stored* to, std::size_t count) {
  std::int64_t low = 0, high = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t c = from[i];
    // When Stored is int32_t, the cast keeps only the low 32 bits. The bound comes from the 64-bit
    // value c, so a result above INT32_MAX tells the caller the copy was inexact.
    to[i] = static_cast<Stored>(c);
    low = c < low ? c : low;
    high = c > high ? c : high;
  }
  return larger_side(low, high);
}

template <class Stored>
void monge_differences_of(const Stored* a, const Stored* b, std::size_t count,
                          std::int64_t& highest, std::int64_t& lowest) {
  // Starts from the caller's values, so results accumulate across calls. With count below 2,
  // highest and lowest come back unchanged.
  std::int64_t high = highest, low = lowest;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    // Example: a = {1, 4} and b = {2, 3} give d = 1 + 3 - 2 - 4 = -2, which counts against the
    // inverse order.
    const std::int64_t d = std::int64_t{a[i]} + b[i + 1] - std::int64_t{b[i]} - a[i + 1];
    high = d > high ? d : high;
    low = d < low ? d : low;
  }
  highest = high;
  lowest = low;
}

}  // namespace

__attribute__((target_clones("avx2", "default"))) std::uint64_t largest_magnitude(
    const std::int32_t* values, std::size_t count) {
  return largest_magnitude_of(values, count);
}

__attribute__((target_clones("avx2", "default"))) std::uint64_t largest_magnitude(
    const std::int64_t* values, std::size_t count) {
  return largest_magnitude_of(values, count);
}

__attribute__((target_clones("avx2", "default"))) std::uint64_t copy_narrow(
    const std::int64_t* from, std::int32_t* to, std::size_t count) {
  return copy_of(from, to, count);
}

__attribute__((target_clones("avx2", "default"))) std::uint64_t copy_wide(const std::int64_t* from,
                                                                          std::int64_t* to,
                                                                          std::size_t count) {
  return copy_of(from, to, count);
}

__attribute__((target_clones("avx2", "default"))) void monge_differences(const std::int32_t* a,
                                                                         const std::int32_t* b,
                                                                         std::size_t count,
                                                                         std::int64_t& highest,
                                                                         std::int64_t& lowest) {
  monge_differences_of(a, b, count, highest, lowest);
}

__attribute__((target_clones("avx2", "default"))) void monge_differences(const std::int64_t* a,
                                                                         const std::int64_t* b,
                                                                         std::size_t count,
                                                                         std::int64_t& highest,
                                                                         std::int64_t& lowest) {
  monge_differences_of(a, b, count, highest, lowest);
}

__attribute__((target_clones("avx2", "default"))) std::int64_t lowest_sum(const std::int32_t* cost,
                                                                          const std::int64_t* pi,
                                                                          std::int32_t count) {
  return lowest_sum_of(cost, pi, count);
}

__attribute__((target_clones("avx2", "default"))) std::int64_t lowest_sum(const std::int64_t* cost,
                                                                          const std::int64_t* pi,
                                                                          std::int32_t count) {
  return lowest_sum_of(cost, pi, count);
}

}  // namespace morvane::engine
