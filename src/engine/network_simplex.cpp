// The main loop of the network simplex, and the results it hands back.
//
// Each pass: the pricing picks an arc of negative reduced cost; the tree finds the cycle it
// closes (the join of its ends' paths to the root), the arc that leaves (strongly feasible
// rule), sends the flow round, re-hangs the cut-off subtree and shifts its potentials. No
// entering arc left: the tree is optimal; flow left on an artificial arc then means that no
// plan ships everything (see spanning_tree.hpp).
#include "engine/network_simplex.hpp"

#include <variant>

#include "engine/block_search.hpp"
#include "engine/spanning_tree.hpp"

namespace morvane::engine {
namespace {

// Work (cells priced, nodes shifted) between two polls of the cancellation check: a few
// milliseconds, so Ctrl-C is answered quickly while the poll (which takes the interpreter lock)
// costs nothing measurable.
constexpr std::uint64_t kPollWork = std::uint64_t{1} << 22;
// Debug builds check the whole tree after every pivot of a problem up to this many arcs.
constexpr Arc kCheckedArcs = 4096;

// One source on dense routes: the plan is forced, every destination served from it, and
// u = 0, v = cost are its potentials. (The simplex would take one pivot per destination.)
template <class Cost>
bool run_single_source(const Network<Cost>& net, const Output& out) {
  std::int64_t* u = net.transposed ? out.v : out.u;
  std::int64_t* v = net.transposed ? out.u : out.v;
  u[0] = 0;
  for (Node j = 0; j < net.n; ++j) {
    if (net.demand[j] != 0) out.flow[net.output_index(j, 0, j)] = net.demand[j];
    v[j] = net.cost[j];
  }
  return true;
}

template <class Cost>
bool run(const Network<Cost>& net, const Output& out, const CancelCheck& cancel) {
  if (net.dense && net.m == 1) return run_single_source(net, out);
  SpanningTree<Cost> tree(net);
  BlockSearch<Cost> pricing(net);
  typename SpanningTree<Cost>::Entering in{};
  std::uint64_t work = 0;
  while (pricing.find(tree, in)) {
    tree.enter(in);
    tree.find_join();
    if (!tree.find_leaving()) throw EngineFault{"a cycle without a blocking arc"};
    tree.change_flow();
    tree.update_tree();
    tree.update_potentials();
    tree.settle_leaves();
    work += pricing.take_work() + 64;
    if (work >= kPollWork) {
      work = 0;
      cancel();
    }
#ifndef NDEBUG
    if (net.arcs <= kCheckedArcs) tree.check();
#endif
  }
#ifndef NDEBUG
  if (net.arcs <= kCheckedArcs * 16) tree.check();
#endif

  const bool feasible = !tree.artificial_flow_left();
  tree.for_each_real_tree_arc([&](Node u, Node parent, Arc e, Quantity flow) {
    if (flow == 0) return;
    const Node source = u < parent ? u : parent;
    const Node destination = u < parent ? parent : u;
    out.flow[net.output_index(e, source, destination - net.m)] = flow;
  });
  if (feasible) {
    // Reduced cost c + pi[s] - pi[t] = c - u - v: u = -pi on sources, v = pi on destinations.
    std::int64_t* u = net.transposed ? out.v : out.u;
    std::int64_t* v = net.transposed ? out.u : out.v;
    for (Node i = 0; i < net.m; ++i) u[i] = -static_cast<std::int64_t>(tree.potential(i));
    for (Node j = 0; j < net.n; ++j) v[j] = static_cast<std::int64_t>(tree.potential(net.m + j));
  }
  return feasible;
}

}  // namespace

bool solve(const AnyNetwork& network, const Output& out, const CancelCheck& cancel) {
  return std::visit([&](const auto& net) { return run(net, out, cancel); }, network);
}

}  // namespace morvane::engine
