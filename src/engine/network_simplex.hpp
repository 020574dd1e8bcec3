// The engine: a primal network simplex on the transportation network (see spanning_tree.hpp
// for the basis, block_search.hpp for the pricing).
#pragma once

#include <cstdint>

#include "core/problem.hpp"
#include "engine/network.hpp"

namespace morvane::engine {

// Where the results go (the caller's zeroed arrays): one flow per cell (dense input) or per
// entry (sparse input), and the potentials u (m) and v (n).
struct Output {
  std::int64_t* flow;
  std::int64_t* u;
  std::int64_t* v;
};

// Solves the problem. Returns true with an optimal plan and its potentials (cost - u - v >= 0
// on every route, == 0 where the plan ships); false when no plan ships every supply and demand,
// with a maximum flow over the routes and zero potentials. The check is polled every few
// milliseconds of work (it throws Cancelled to stop); EngineFault reports a bug.
bool solve(const AnyNetwork& network, const Output& out, const CancelCheck& cancel);

}  // namespace morvane::engine
