// The main loop of the network simplex, and the results it hands back.
//
// Each pass: the pricing picks an arc of negative reduced cost; the tree finds the cycle it
// closes (the join of its ends' paths to the root), the arc that leaves (strongly feasible
// rule), sends the flow round, re-hangs the cut-off subtree and shifts its potentials. No
// entering arc left: the tree is optimal; flow left on an artificial arc then means that no
// plan ships everything (see spanning_tree.hpp).
#include "engine/network_simplex.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <system_error>
#include <thread>
#include <numeric>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "engine/block_search.hpp"
#include "engine/monge.hpp"
#include "engine/shortlist.hpp"
#include "engine/max_flow.hpp"
#include "engine/spanning_tree.hpp"
#include "engine/spanning_tree_check.hpp"

namespace morvane::engine {
namespace {

// Work (cells priced, nodes shifted) between two polls of the cancellation check: a few
// milliseconds, so Ctrl-C is answered quickly while the poll (which takes the interpreter lock)
// costs nothing measurable.
constexpr std::uint64_t kPollWork = std::uint64_t{1} << 22;
// Debug builds check the whole tree after every pivot of a problem up to this many arcs.
constexpr Arc kCheckedArcs = 4096;

void fill_left_out_lines(const KeptLines& lines, const Output& out, const CancelCheck& cancel);

// The caller's u and v from the solved problem's node potentials pi(node): reduced cost
// c + pi[s] - pi[t] = c - u - v, so u = -pi on sources and v = pi on destinations (the other
// way round when the problem was solved transposed), placed at the kept lines' positions.
template <class Cost, class Potential>
void write_potentials(const Network<Cost>& net, const Output& out, const CancelCheck& cancel,
                      Potential&& pi) {
  const Node rows = net.transposed ? net.n : net.m;
  const Node cols = net.transposed ? net.m : net.n;
  auto row_u = [&](Node r) -> std::int64_t { return net.transposed ? pi(net.m + r) : -pi(r); };
  auto col_v = [&](Node c) -> std::int64_t { return net.transposed ? -pi(c) : pi(net.m + c); };
  const KeptLines& lines = net.lines;
  for (Node r = 0; r < rows; ++r) out.u[lines.active() ? lines.rows[r] : r] = row_u(r);
  for (Node c = 0; c < cols; ++c) out.v[lines.active() ? lines.cols[c] : c] = col_v(c);
  if (lines.active()) fill_left_out_lines(lines, out, cancel);
}

// Quantity q on output entry k.
template <class Cost>
void ship(const Network<Cost>&, const Output& out, Arc k, Quantity q) {
  if (out.flow != nullptr) out.flow[k] = q;
  if (out.cells != nullptr) out.cells->push_back(k);
  if (out.quantities != nullptr) out.quantities->push_back(q);
}

// One source on dense routes: the plan is forced, every destination served from it, and
// u = 0, v = cost are its potentials. (The simplex would take one pivot per destination.)
template <class Cost>
bool run_single_source(const Network<Cost>& net, const Output& out, const CancelCheck& cancel) {
  for (Node j = 0; j < net.n; ++j)
    if (net.demand[j] != 0) ship(net, out, net.output_index(j, 0, j), net.demand[j]);
  // u = 0 on the source, v = cost on each destination: pi = 0 and pi = cost.
  write_potentials(net, out, cancel, [&](Node u) {
    return u == 0 ? std::int64_t{0} : static_cast<std::int64_t>(net.cost[u - 1]);
  });
  return true;
}

// Two sources on dense routes, many destinations: destination j takes x_j from source 0 and
// the rest of its demand from source 1, so the cost is a constant plus the sum of
// x_j (c0j - c1j): source 0 fills the destinations in increasing order of c0j - c1j (ties by
// index) until its supply is spent. Potentials: u1 = 0 and u0 = c0k - c1k of the last
// destination source 0 reached; a destination source 0 reached has v = c0j - u0 (source 1's
// reduced cost u0 - (c0j - c1j) >= 0 by the order), the others v = c1j (source 0's reduced
// cost (c0j - c1j) - u0 >= 0); the one both serve has both reduced costs 0. The simplex took
// about one pivot per destination, each pricing a block of about sqrt(n) cells: 4.1 s CPU at
// 2 x 1 000 000, growing as n^1.5; this is one sort.
constexpr Node kTwoSourcesFrom = 1024;  // destinations; fewer take the simplex's few pivots

template <class Cost>
bool run_two_sources(const Network<Cost>& net, const Output& out, const CancelCheck& cancel) {
  const Node n = net.n;
  const Cost* cost = net.cost.data();  // cell (i, j) at 2 j + i
  auto delta = [&](Node j) {
    return std::int64_t{cost[2 * std::size_t(j)]} - std::int64_t{cost[2 * std::size_t(j) + 1]};
  };
  std::vector<std::int64_t> key(static_cast<std::size_t>(n));
  for (Node j = 0; j < n; ++j) key[j] = delta(j);
  std::vector<Node> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), Node{0});
  cancel.after(static_cast<std::size_t>(n));
  std::sort(order.begin(), order.end(),
            [&](Node a, Node b) { return key[a] < key[b] || (key[a] == key[b] && a < b); });
  cancel.after(static_cast<std::size_t>(n) * 8);
  std::vector<std::int64_t> v(static_cast<std::size_t>(n));
  Quantity left = net.supply[0];
  std::int64_t u0 = key[order[0]];
  std::size_t reached = 0;
  for (; reached < order.size() && left > 0; ++reached) {
    const Node j = order[reached];
    const Quantity q = std::min(left, net.demand[j]);
    left -= q;
    u0 = key[j];
    if (q != 0) ship(net, out, net.output_index(2 * Arc{j}, 0, j), q);
    if (net.demand[j] != q)
      ship(net, out, net.output_index(2 * Arc{j} + 1, 1, j), net.demand[j] - q);
  }
  for (std::size_t k = 0; k < reached; ++k)
    v[order[k]] = std::int64_t{cost[2 * std::size_t(order[k])]} - u0;
  for (std::size_t k = reached; k < order.size(); ++k) {
    const Node j = order[k];
    v[j] = cost[2 * std::size_t(j) + 1];
    if (net.demand[j] != 0) ship(net, out, net.output_index(2 * Arc{j} + 1, 1, j), net.demand[j]);
  }
  cancel.after(static_cast<std::size_t>(n) * 2);
  // pi = -u on sources, v on destinations.
  write_potentials(net, out, cancel, [&](Node u) -> std::int64_t {
    return u == 0 ? -u0 : u == 1 ? std::int64_t{0} : v[u - 2];
  });
  return true;
}

// Lines left out for having no quantity (KeptLines): the largest potentials that keep every
// reduced cost of theirs non-negative. A source's u against the kept destinations' v first,
// then a destination's v against every source's u, so the cells where both lines were left
// out are covered too. A line without any route keeps 0.
void fill_left_out_lines(const KeptLines& lines, const Output& out, const CancelCheck& cancel) {
  if (lines.sparse) {
    // The same over each left-out line's own routes (copy_left_out_routes).
    auto lowest = [&](const std::vector<std::size_t>& start, const std::vector<std::int64_t>& costs,
                      const std::vector<Node>& other, std::size_t k, const std::int64_t* pot) {
      cancel.after(start[k + 1] - start[k] + 1);
      std::int64_t low = 0;
      for (std::size_t at = start[k]; at < start[k + 1]; ++at) {
        const std::int64_t bound = costs[at] - pot[other[at]];
        low = at == start[k] ? bound : std::min(low, bound);
      }
      return low;
    };
    for (std::size_t k = 0; k < lines.left_rows.size(); ++k)
      out.u[lines.left_rows[k]] =
          lowest(lines.left_row_start, lines.left_row_costs, lines.left_row_other, k, out.v);
    for (std::size_t k = 0; k < lines.left_cols.size(); ++k)
      out.v[lines.left_cols[k]] =
          lowest(lines.left_col_start, lines.left_col_costs, lines.left_col_other, k, out.u);
    return;
  }
  const std::size_t m = lines.m, n = lines.n;
  for (std::size_t k = 0; k < lines.left_rows.size(); ++k) {
    cancel.after(lines.cols.size());
    const std::int64_t* costs = lines.left_row_costs.data() + k * n;
    const std::uint8_t* routes =
        lines.left_row_routes.empty() ? nullptr : lines.left_row_routes.data() + k * n;
    bool any = false;
    std::int64_t u = 0;
    for (const Node col : lines.cols) {
      const std::size_t j = static_cast<std::size_t>(col);
      if (routes != nullptr && !routes[j]) continue;
      const std::int64_t bound = costs[j] - out.v[j];
      u = any ? std::min(u, bound) : bound;
      any = true;
    }
    out.u[lines.left_rows[k]] = u;
  }
  for (std::size_t k = 0; k < lines.left_cols.size(); ++k) {
    cancel.after(m);
    const std::int64_t* costs = lines.left_col_costs.data() + k * m;
    const std::uint8_t* routes =
        lines.left_col_routes.empty() ? nullptr : lines.left_col_routes.data() + k * m;
    bool any = false;
    std::int64_t v = 0;
    for (std::size_t i = 0; i < m; ++i) {
      if (routes != nullptr && !routes[i]) continue;
      const std::int64_t bound = costs[i] - out.u[i];
      v = any ? std::min(v, bound) : bound;
      any = true;
    }
    out.v[lines.left_cols[k]] = v;
  }
}

// A flow over sparse routes (one quantity per arc) into the output.
template <class Cost>
void ship_flow(const Network<Cost>& net, const Output& out, const std::vector<Quantity>& flow) {
  for (Node i = 0; i < net.m; ++i)
    for (Arc e = net.row_start[i]; e < net.row_start[i + 1]; ++e)
      if (flow[e] != 0) ship(net, out, net.output_index(e, i, net.column[e]), flow[e]);
}

// False when no plan exists over sparse routes, with a maximum flow in the output; true when
// one exists or the search stopped at its budget (the simplex then decides).
template <class Cost>
bool has_plan(const Network<Cost>& net, const Output& out, const CancelCheck& cancel) {
  std::vector<Quantity> flow;
  if (maximum_flow(net, flow, cancel) != Shipping::kShort) return true;
  ship_flow(net, out, flow);
  return false;
}

// The same search on a second thread while the simplex pivots on this one: on a network with
// a plan the search only costs time (a tight one pays its whole budget, a third of the
// simplex's time at 50 000^2 with 5 routes per shop), and the simplex needs nothing from it.
// The simplex asks at each of its polls whether the search has proved that no plan exists,
// and then stops; when the simplex ends first its own answer stands (with no plan, its flow is
// a maximum flow too) and the search is stopped at its next poll. The search reads only the
// network, which nothing writes while both run.
template <class Cost>
class PlanSearch {
 public:
  explicit PlanSearch(const Network<Cost>& net) : net_(net), thread_([this] { search(); }) {}
  PlanSearch(const PlanSearch&) = delete;
  PlanSearch& operator=(const PlanSearch&) = delete;
  ~PlanSearch() {
    stop_.store(true, std::memory_order_relaxed);
    thread_.join();
  }

  // Whether the search has proved that no plan exists; flow() is then a maximum flow.
  bool no_plan() const noexcept { return short_.load(std::memory_order_acquire); }
  const std::vector<Quantity>& flow() const noexcept { return flow_; }

 private:
  void search() noexcept {
    try {
      const CancelCheck stop{
          [](void* flag) {
            return static_cast<std::atomic<bool>*>(flag)->load(std::memory_order_relaxed);
          },
          &stop_};
      if (maximum_flow(net_, flow_, stop, kFlowBudgetBeside) == Shipping::kShort)
        short_.store(true, std::memory_order_release);
    } catch (...) {
      // Stopped, or out of memory: the simplex decides alone.
    }
  }

  const Network<Cost>& net_;
  std::vector<Quantity> flow_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> short_{false};
  std::thread thread_;  // last: it starts once everything it reads exists
};

// From this many routes on, the search runs beside the simplex (when two cores exist); below,
// it is over before a thread would have started.
constexpr Arc kSearchBesideFrom = Arc{1} << 16;

// LEMON's initial pivots, sparse routes without bounds: each destination with demand, in
// turn, takes its cheapest route into the tree when that route prices negative. From the
// all-artificial start most of them are cheap pivots on a shallow tree, and they bring in the
// routes an optimal plan mostly uses without any pricing pass: on balanced 50 000^2 networks
// (each shop linked to its 5 / 10 nearest depots) the main loop then took 71 000 / 110 000
// pivots instead of 110 000 / 148 000 (about as many as ot.emd's), for 3-10 % less CPU.
template <class Cost>
void initial_pivots(const Network<Cost>& net, SpanningTree<Cost>& tree, const CancelCheck& cancel) {
  const std::size_t n = static_cast<std::size_t>(net.n);
  std::vector<Arc> cheapest(n, -1);
  std::vector<Node> from(n, 0);
  for (Node i = 0; i < net.m; ++i)
    for (Arc e = net.row_start[i]; e < net.row_start[i + 1]; ++e) {
      const std::size_t j = static_cast<std::size_t>(net.column[e]);
      if (cheapest[j] < 0 || net.cost[e] < net.cost[cheapest[j]]) {
        cheapest[j] = e;
        from[j] = i;
      }
    }
  std::uint64_t work = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const Arc e = cheapest[j];
    if (e < 0 || net.demand[j] == 0) continue;
    const Node target = net.m + static_cast<Node>(j);
    const std::int64_t reduced =
        std::int64_t{net.cost[e]} + tree.potential(from[j]) - tree.potential(target);
    if (reduced >= 0) continue;
    tree.pivot({e, from[j], target, net.cost[e]});
    work += tree.moved() + 64;
    if (work >= kPollWork) {
      work = 0;
      cancel();
    }
#ifndef NDEBUG
    if (net.arcs <= kCheckedArcs) tree.check();
#endif
  }
}

// Pivots until the pricing finds no arc of negative reduced cost. Every pricing returns false
// only after a complete pass over every arc, real and artificial, found none.
// `give_up()`, asked at each poll, stops the loop early (false is returned then).
template <class Cost, class Pricing, class GiveUp>
bool pivot_to_optimum(const Network<Cost>& net, SpanningTree<Cost>& tree, Pricing& pricing,
                      const CancelCheck& cancel, GiveUp&& give_up) {
  typename SpanningTree<Cost>::Entering in{};
  std::uint64_t work = 0;
  while (pricing.find(tree, in)) {
    tree.pivot(in);
    // A sparse route priced reads its destination's potential at random (a cache miss where
    // a dense cell streams): it counts as 8 cells. The moved subtrees and the cycles count
    // too; with the pricing alone, 60 000^2 sparse solves went 50 ms and more between polls.
    work += pricing.take_work() * (net.dense ? 1 : 8) + tree.moved() + 64;
    if (work >= kPollWork) {
      work = 0;
      cancel();
      if (give_up()) return false;
    }
#ifndef NDEBUG
    if (net.arcs <= kCheckedArcs) tree.check();
#endif
  }
  tree.recentre();
#ifndef NDEBUG
  if (net.arcs <= kCheckedArcs * 16) tree.check();
#endif
  return true;
}

template <class Cost>
bool run(const Network<Cost>& net, const Output& out, const CancelCheck& cancel) {
  if (net.m == 0 || net.n == 0) {
    // Nothing to ship at all (every line was left out).
    if (net.lines.active()) fill_left_out_lines(net.lines, out, cancel);
    return true;
  }
  if (net.dense && !net.forbidden_cells && net.m == 1 && !net.bounded())
    return run_single_source(net, out, cancel);
  if (net.dense && !net.forbidden_cells && net.m == 2 && net.n >= kTwoSourcesFrom &&
      !net.bounded()) {
    // Proved by its construction, not by a pass over the routes: the caller checks them all.
    if (out.scanned != nullptr) *out.scanned = false;
    return run_two_sources(net, out, cancel);
  }
  // Monge costs (in either order of the destinations): the corner rule's plan, proved.
  if (!net.bounded()) {
    if (const int order = monge_order(net, cancel); order != 0) {
      auto to_output = [&](Arc e, Node i, Node j, Quantity q) {
        ship(net, out, net.output_index(e, i, j), q);
      };
      auto potentials = [&](auto&& pi) { write_potentials(net, out, cancel, pi); };
      if (solve_by_corner_rule(net, order, cancel, to_output, potentials)) return true;
    }
  }
  // Sparse routes without bounds may have no plan: a maximum flow (max_flow.hpp) decides that
  // within its budget, first or beside the simplex (PlanSearch).
  std::optional<PlanSearch<Cost>> search;
  if (!net.dense && !net.bounded()) {
    if (net.arcs >= kSearchBesideFrom && std::thread::hardware_concurrency() > 1) {
      try {
        search.emplace(net);
      } catch (const std::system_error&) {
        // No thread to be had: the search runs first.
      }
    }
    if (!search && !has_plan(net, out, cancel)) return false;
  }
  auto no_plan_found = [&] { return search && search->no_plan(); };
  SpanningTree<Cost> tree(net);
  bool optimal = false;
  if (shortlist_fits(net)) {
    ShortlistSearch<Cost> pricing(net);
    optimal = pivot_to_optimum(net, tree, pricing, cancel, no_plan_found);
  } else {
    if (!net.dense && !net.bounded()) initial_pivots(net, tree, cancel);
    BlockSearch<Cost> pricing(net, tree.has_hub());
    optimal = pivot_to_optimum(net, tree, pricing, cancel, no_plan_found);
  }
  if (!optimal) {
    ship_flow(net, out, search->flow());
    return false;
  }
  search.reset();

  const bool feasible = !tree.artificial_flow_left();
  tree.for_each_real_tree_arc([&](Node u, Node parent, Arc e, Quantity flow) {
    if (flow == 0) return;
    const Node source = u < parent ? u : parent;
    const Node destination = u < parent ? parent : u;
    ship(net, out, net.output_index(e, source, destination - net.m), flow);
  });
  if (net.bounded()) {
    // Arcs out of the tree resting at their capacity carry it.
    Node row = 0;
    tree.for_each_full_arc([&](Arc e) {
      Node source = 0, destination = 0;
      if (net.dense) {
        source = static_cast<Node>(e % net.m);
        destination = static_cast<Node>(e / net.m);
      } else {
        while (net.row_start[row + 1] <= e) ++row;  // arcs come in order
        source = row;
        destination = net.column[e];
      }
      ship(net, out, net.output_index(e, source, destination), net.cap[e]);
    });
  }
  if (feasible) write_potentials(net, out, cancel, [&](Node u) { return tree.potential(u); });
  return feasible;
}

}  // namespace

bool solve(const AnyNetwork& network, const Output& out, const CancelCheck& cancel) {
  if (out.scanned != nullptr) *out.scanned = true;
  const bool feasible = std::visit([&](const auto& net) { return run(net, out, cancel); }, network);
  if (out.cells != nullptr && out.quantities != nullptr) {
    std::vector<std::pair<std::int64_t, std::int64_t>> shipped(out.cells->size());
    for (std::size_t k = 0; k < shipped.size(); ++k)
      shipped[k] = {(*out.cells)[k], (*out.quantities)[k]};
    std::sort(shipped.begin(), shipped.end());
    for (std::size_t k = 0; k < shipped.size(); ++k)
      std::tie((*out.cells)[k], (*out.quantities)[k]) = shipped[k];
  } else if (out.cells != nullptr) {
    std::sort(out.cells->begin(), out.cells->end());
  }
  return feasible;
}

}  // namespace morvane::engine
