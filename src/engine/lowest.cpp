#include "engine/lowest.hpp"

namespace morvane::engine {
namespace {

template <class Stored>
inline std::int64_t lowest_sum_of(const Stored* cost, const std::int64_t* pi, std::int32_t count) {
  std::int64_t lowest = std::int64_t{cost[0]} + pi[0];
  for (std::int32_t i = 1; i < count; ++i) {
    const std::int64_t sum = std::int64_t{cost[i]} + pi[i];
    lowest = sum < lowest ? sum : lowest;
  }
  return lowest;
}

}  // namespace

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
