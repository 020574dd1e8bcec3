// Block-search pricing (LEMON's BlockSearchPivotRule): the arcs are scanned in a fixed cyclic
// order in blocks of about sqrt(arcs); the arc of most negative reduced cost in the first
// block that has one enters, and the next search continues where this one stopped. A tree
// arc has reduced cost exactly 0 and so never enters; no per-arc state is kept.
//
// The order: the real arcs row by row (the cost block is read front to back, the potentials
// of one source held in a register), then the artificial arcs of every node.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/network.hpp"
#include "engine/spanning_tree.hpp"

namespace morvane::engine {

template <class Cost>
class BlockSearch {
 public:
  using Entering = typename SpanningTree<Cost>::Entering;

  explicit BlockSearch(const Network<Cost>& net)
      : net_(net), real_(net.arcs), total_(net.arcs + net.nodes()) {
    block_ = std::max<Arc>(10, static_cast<Arc>(std::sqrt(static_cast<double>(total_))));
  }

  // Cells looked at since the last call to take_work (for the cancellation check).
  std::uint64_t take_work() noexcept { return std::exchange(work_, 0); }

  // Finds an arc of negative reduced cost; false when there is none (the tree is optimal).
  bool find(const SpanningTree<Cost>& tree, Entering& in) {
    const Cost* pi = tree.potentials();
    best_ = 0;
    best_arc_ = -1;
    Arc pos = next_;
    Arc left = total_;
    Arc block_left = block_;
    while (left > 0) {
      const Arc end = std::min({segment_end(pos), pos + left, pos + block_left});
      if (pos < real_)
        scan_real(pi, pos, end);
      else
        scan_artificial(tree, pos, end);
      const Arc done = end - pos;
      left -= done;
      block_left -= done;
      work_ += static_cast<std::uint64_t>(done);
      pos = end == total_ ? 0 : end;
      if (pos == 0) row_ = 0;
      if (block_left == 0) {
        if (best_ < 0) break;
        block_left = block_;
      }
    }
    next_ = pos;
    if (best_arc_ < 0) return false;
    if (best_arc_ >= real_) {
      in = tree.artificial_entering(static_cast<Node>(best_arc_ - real_));
    } else {
      const Node column = net_.dense ? static_cast<Node>(best_arc_ - Arc{best_row_} * net_.n)
                                     : net_.column[best_arc_];
      in = Entering{best_arc_, best_row_, net_.m + column, net_.cost[best_arc_]};
    }
    return true;
  }

 private:
  // The end of the run that starts at pos: its row (real arcs) or the artificial arcs.
  Arc segment_end(Arc pos) {
    if (pos >= real_) return total_;
    if (net_.dense) {
      row_ = static_cast<Node>(pos / net_.n);
      return (Arc{row_} + 1) * net_.n;
    }
    while (net_.row_start[row_ + 1] <= pos) ++row_;
    return net_.row_start[row_ + 1];
  }

  void scan_real(const Cost* pi, Arc begin, Arc end) {
    const Node i = row_;
    const Cost ui = pi[i];
    const Cost* cost = net_.cost.data();
    Cost best = best_;
    Arc best_arc = -1;
    if (net_.dense) {
      const Cost* pj = pi + net_.m - Arc{i} * net_.n;
      for (Arc e = begin; e < end; ++e) {
        const Cost r = cost[e] + ui - pj[e];
        if (r < best) {
          best = r;
          best_arc = e;
        }
      }
    } else {
      const std::int32_t* column = net_.column.data();
      const Cost* pj = pi + net_.m;
      for (Arc e = begin; e < end; ++e) {
        const Cost r = cost[e] + ui - pj[column[e]];
        if (r < best) {
          best = r;
          best_arc = e;
        }
      }
    }
    if (best_arc >= 0) {
      best_ = best;
      best_arc_ = best_arc;
      best_row_ = i;
    }
  }

  void scan_artificial(const SpanningTree<Cost>& tree, Arc begin, Arc end) {
    for (Arc e = begin; e < end; ++e) {
      const Cost r = tree.artificial_reduced_cost(static_cast<Node>(e - real_));
      if (r < best_) {
        best_ = r;
        best_arc_ = e;
      }
    }
  }

  const Network<Cost>& net_;
  const Arc real_;
  const Arc total_;
  Arc block_ = 0;
  Arc next_ = 0;
  Node row_ = 0;  // the row of the current position (sparse: a cursor moved forward)
  Cost best_ = 0;
  Arc best_arc_ = -1;
  Node best_row_ = 0;
  std::uint64_t work_ = 0;
};

}  // namespace morvane::engine
