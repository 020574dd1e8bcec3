// Block-search pricing (LEMON's BlockSearchPivotRule): the arcs are scanned in a fixed cyclic
// order in blocks of about sqrt(arcs); the arc of most negative reduced cost in the first
// block that has one enters, and the next search continues where this one stopped. A tree
// arc has reduced cost exactly 0 and so never enters; no per-arc state is kept.
//
// The order, dense: destination by destination (the costs read front to back, the
// destination's potential held in a register; network.hpp says why by destination), then the
// artificial arcs of every node as one last unit. A block ends at the end of a destination, so
// a scan never stops inside one: with few sources a destination is a handful of cells, and the
// scan stays a plain loop over them.
// Sparse: the arcs in their order (source by source), then the artificial arcs; a block may
// end anywhere.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <utility>

#include "engine/lowest.hpp"
#include "engine/network.hpp"
#include "engine/spanning_tree.hpp"

namespace morvane::engine {

template <class Stored>
class BlockSearch {
 public:
  using Cost = std::int64_t;
  using Entering = typename SpanningTree<Stored>::Entering;

  // `hub`: the tree started with the sources hung from a hub (SpanningTree::has_hub).
  explicit BlockSearch(const Network<Stored>& net, bool hub = false)
      : net_(net), bounded_(net.bounded()) {
    const Arc arcs = net.arcs + net.nodes();
    // LEMON's sqrt(arcs); with leaves (few sources, each destination a few cells) a third of
    // it measured a third faster: more pivots, each found sooner.
    double factor = net.leaves ? 0.3 : 1.0;
    // Sparse routes, at least kWideFrom per node, no hub: kWide times as long. There a pivot
    // moves large subtrees (each moved node a dependent step along the thread), and a longer
    // block finds an arc whose pivot moves fewer: on geographic 50 000^2 networks with 10 and
    // 20 routes per shop the nodes moved halved (214M -> 108M, 393M -> 221M) for three times
    // the arcs priced, 3.4 s -> 2.7 s and 5.6 s -> 3.9 s CPU; on a random 30 000^2 one with
    // 15 routes per destination 2.9 s -> 1.8 s. With 5 routes per shop (2.2 per node) it
    // gained nothing measurable; from a hub the moved subtrees are small and the longer blocks
    // only cost.
    if (!net.dense && !net.leaves && !hub && net.arcs >= kWideFrom * Arc{net.nodes()})
      factor = kWide;
    block_ = std::max<Arc>(10, static_cast<Arc>(factor * std::sqrt(static_cast<double>(arcs))));
    // Dense without leaves: destinations visited at a stride of about 0.618 n (coprime with n,
    // so every one is visited), so that blocks one after another look at distant destinations.
    // On structured costs neighbouring destinations offer nearly the same arcs; the i*j
    // assignment took a third fewer pivots, the other families as many. With leaves a
    // destination is a few cells and the stride cost more in memory traffic than it saved.
    if (net.dense && !net.leaves && net.n > 2) {
      step_ = static_cast<Node>(0.618 * net.n);
      while (step_ > 1 && std::gcd(step_, net.n) != 1) --step_;
    }
  }

  // Cells looked at since the last call to take_work (for the cancellation check).
  std::uint64_t take_work() noexcept { return std::exchange(work_, 0); }

  // Finds an arc of negative reduced cost; false when there is none (the tree is optimal).
  // With capacities, an arc resting at its capacity enters when its reduced cost is positive.
  bool find(const SpanningTree<Stored>& tree, Entering& in) {
    return bounded_ ? find_priced<true>(tree, in) : find_priced<false>(tree, in);
  }

 private:
  template <bool kBounded>
  bool find_priced(const SpanningTree<Stored>& tree, Entering& in) {
    best_ = 0;
    best_arc_ = -1;
    if (!(net_.dense ? find_dense<kBounded>(tree) : find_sparse<kBounded>(tree)) &&
        !find_artificial(tree))
      return false;
    if (best_arc_ >= net_.arcs) {
      in = tree.artificial_entering(static_cast<Node>(best_arc_ - net_.arcs));
    } else if (net_.dense) {
      const Node source = static_cast<Node>(best_arc_ - Arc{best_column_} * net_.m);
      in = Entering{best_arc_, source, net_.m + best_column_, net_.cost[best_arc_]};
    } else {
      in = Entering{best_arc_, best_row_, net_.m + net_.column[best_arc_], net_.cost[best_arc_]};
    }
    if (kBounded && best_arc_ < net_.arcs) in.full = tree.at_capacity(best_arc_);
    return true;
  }

  // Dense: whole destinations from where the last search stopped, until a block has found an
  // arc or every destination has been seen.
  template <bool kBounded>
  bool find_dense(const SpanningTree<Stored>& tree) {
    const Node n = net_.n;
    Node pos = next_;
    Arc cells = 0;
    for (Node k = 0; k < n; ++k) {
      const Arc scanned =
          kBounded ? scan_destination_bounded(tree, pos) : scan_destination(tree, pos);
      cells += scanned;
      work_ += static_cast<std::uint64_t>(scanned);
      pos = pos + step_ >= n ? pos + step_ - n : pos + step_;
      if (cells >= block_) {
        if (best_ < 0) break;
        cells = 0;
      }
    }
    next_ = pos;
    return best_ < 0;
  }

  // The artificial arcs are priced only when no real arc has a negative reduced cost (any
  // arc of negative reduced cost may enter; the real ones are the many). They matter at the
  // end: an optimal tree must price them too, or flow could stay on a destination's up arc.
  bool find_artificial(const SpanningTree<Stored>& tree) {
    const Node nodes = net_.nodes();
    for (Node u = 0; u < nodes; ++u) {
      const Cost r = tree.artificial_reduced_cost(u);
      if (r < best_) {
        best_ = r;
        best_arc_ = net_.arcs + u;
      }
    }
    work_ += static_cast<std::uint64_t>(nodes);
    return best_ < 0;
  }

  // Destination j's arcs (dense); returns the number scanned.
  Arc scan_destination(const SpanningTree<Stored>& tree, Node j) {
    const Cost* pi = tree.potentials();
    const Arc first = Arc{j} * net_.m;
    const Stored* cost = net_.cost.data() + first;
    const Node m = net_.m;
    const Node owner = tree.owners()[j];
    const Cost vj = owner >= 0 ? Cost{cost[owner]} + pi[owner] : tree.potential(m + j);
    // The smallest cost + u first (a vectorised loop; a handful of sources inline); the cell
    // only when it beats the best so far, which is rare.
    Cost lowest = Cost{cost[0]} + pi[0];
    if (m >= kVectorRun) {
      lowest = lowest_sum(cost, pi, m);
    } else {
      for (Node i = 1; i < m; ++i) lowest = std::min<Cost>(lowest, Cost{cost[i]} + pi[i]);
    }
    if (lowest - vj < best_) {
      Node i = 0;
      while (Cost{cost[i]} + pi[i] != lowest) ++i;
      best_ = lowest - vj;
      best_arc_ = first + i;
      best_column_ = j;
    }
    return m;
  }

  // The same with capacities: an arc resting at its capacity is priced by the opposite sign.
  Arc scan_destination_bounded(const SpanningTree<Stored>& tree, Node j) {
    const Cost* pi = tree.potentials();
    const Arc first = Arc{j} * net_.m;
    const Stored* cost = net_.cost.data() + first;
    const Node m = net_.m;
    const Node owner = tree.owners()[j];
    const Cost vj = owner >= 0 ? Cost{cost[owner]} + pi[owner] : tree.potential(m + j);
    for (Node i = 0; i < m; ++i) {
      const Cost r = Cost{cost[i]} + pi[i] - vj;
      const Cost priced = tree.at_capacity(first + i) ? -r : r;
      if (priced < best_) {
        best_ = priced;
        best_arc_ = first + i;
        best_column_ = j;
      }
    }
    return m;
  }

  // Sparse: runs of one source's arcs, a block ending anywhere.
  template <bool kBounded>
  bool find_sparse(const SpanningTree<Stored>& tree) {
    const Arc total = net_.arcs;
    Arc pos = sparse_next_;
    Arc left = total;
    Arc block_left = block_;
    while (left > 0) {
      while (net_.row_start[row_ + 1] <= pos) ++row_;
      const Arc end = std::min({net_.row_start[row_ + 1], pos + left, pos + block_left});
      if (kBounded)
        scan_row_bounded(tree, pos, end);
      else
        scan_row(tree, pos, end);
      const Arc done = end - pos;
      left -= done;
      block_left -= done;
      work_ += static_cast<std::uint64_t>(done);
      pos = end;
      if (pos == total) {
        pos = 0;
        row_ = 0;
      }
      if (block_left == 0) {
        if (best_ < 0) break;
        block_left = block_;
      }
    }
    sparse_next_ = pos;
    return best_ < 0;
  }

  // Arcs [begin, end) of source row_.
  void scan_row(const SpanningTree<Stored>& tree, Arc begin, Arc end) {
    const Cost ui = tree.potentials()[row_];
    const Stored* cost = net_.cost.data();
    const std::int32_t* column = net_.column.data();
    for (Arc e = begin; e < end; ++e) {
      const Cost r = Cost{cost[e]} + ui - tree.potential(net_.m + column[e]);
      if (r < best_) {
        best_ = r;
        best_arc_ = e;
        best_row_ = row_;
      }
    }
  }

  // The same with capacities (see scan_destination_bounded).
  void scan_row_bounded(const SpanningTree<Stored>& tree, Arc begin, Arc end) {
    const Cost ui = tree.potentials()[row_];
    for (Arc e = begin; e < end; ++e) {
      const Cost r = Cost{net_.cost[e]} + ui - tree.potential(net_.m + net_.column[e]);
      const Cost priced = tree.at_capacity(e) ? -r : r;
      if (priced < best_) {
        best_ = priced;
        best_arc_ = e;
        best_row_ = row_;
      }
    }
  }

  static constexpr double kWide = 4.0;
  static constexpr Arc kWideFrom = 3;

  // From this many sources on, a destination's minimum goes through lowest_sum.
  static constexpr Node kVectorRun = 32;

  const Network<Stored>& net_;
  bool bounded_;  // the network has capacities (the tree's arcs at capacity are priced)
  Arc block_ = 0;
  Node next_ = 0;  // where the next search starts
  Node step_ = 1;  // the stride between destinations (see the constructor)
  Cost best_ = 0;
  Arc best_arc_ = -1;
  Node best_column_ = 0;
  Arc sparse_next_ = 0;
  Node row_ = 0;  // the source of sparse_next_'s run: a cursor moved forward
  Node best_row_ = 0;
  std::uint64_t work_ = 0;
};

}  // namespace morvane::engine
