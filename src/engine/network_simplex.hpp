// The engine: a primal network simplex on the transportation network (see spanning_tree.hpp
// for the basis, block_search.hpp for the pricing).
#pragma once

#include <cstdint>
#include <vector>

#include "core/problem.hpp"
#include "engine/network.hpp"

namespace morvane::engine {

// Where the results go (the caller's zeroed arrays): one flow per cell (dense input) or per
// entry (sparse input), and the potentials u (m) and v (n). `cells`, when given, receives the
// indices of the flow entries that ship, in increasing order (every other entry stays 0), and
// `quantities`, when given, what each of them ships (in the same order); `flow` may then be
// null (no dense flow is written). `scanned`, when given, says whether the potentials were
// proved by a pass over every route (below).
struct Output {
  std::int64_t* flow;
  std::int64_t* u;
  std::int64_t* v;
  std::vector<std::int64_t>* cells = nullptr;
  bool* scanned = nullptr;
  std::vector<std::int64_t>* quantities = nullptr;
};

// Solves the problem. Returns true with an optimal plan and its potentials (cost - u - v >= 0
// on every route, == 0 where the plan ships); false when no plan ships every supply and demand,
// with a maximum flow over the routes and zero potentials. Where `scanned` says so, the "every
// route" part was proved by the engine's own last pass: the pricing ends only after a complete
// pass over every arc, real and artificial, found none of negative reduced cost, the corner
// rule's potentials are checked by one such pass, one source's are exact by construction (every
// reduced cost 0), and the lines left out get potentials that keep theirs non-negative; a
// caller need not read the costs again then. The check is polled every few milliseconds of
// work (it throws Cancelled to stop); EngineFault reports a bug.
bool solve(const AnyNetwork& network, const Output& out, const CancelCheck& cancel);

}  // namespace morvane::engine
