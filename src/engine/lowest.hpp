// The smallest cost[i] + pi[i] over a destination's sources: the inner loop of the dense
// pricing (costs stored in 32 or 64 bits, potentials 64-bit). Built for AVX2 as well as the
// baseline and chosen once when the module loads (GCC's target_clones): 64-bit minima have no
// SSE2 instruction, and AVX2 measured the scan about twice as fast.
#pragma once

#include <cstdint>

namespace morvane::engine {

std::int64_t lowest_sum(const std::int32_t* cost, const std::int64_t* pi, std::int32_t count);
std::int64_t lowest_sum(const std::int64_t* cost, const std::int64_t* pi, std::int32_t count);

}  // namespace morvane::engine
