// Block-search pricing (LEMON's BlockSearchPivotRule): the arcs are scanned in a fixed cyclic
// order in blocks of about sqrt(arcs); the arc of most negative reduced cost in the first
// block that has one enters, and the next search continues where this one stopped. A tree
// arc has reduced cost exactly 0 and so never enters; no per-arc state is kept.
//
// The order: the real arcs destination by destination (the cost block is read front to back,
// the potential of one destination held in a register; see network.hpp for why by
// destination), then the artificial arcs of every node.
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
        scan_real(tree, pi, pos, end);
      else
        scan_artificial(tree, pos, end);
      const Arc done = end - pos;
      left -= done;
      block_left -= done;
      work_ += static_cast<std::uint64_t>(done);
      pos = end == total_ ? 0 : end;
      if (pos == 0) column_ = 0;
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
      const Node source = net_.dense ? static_cast<Node>(best_arc_ - Arc{best_column_} * net_.m)
                                     : net_.row[best_arc_];
      in = Entering{best_arc_, source, net_.m + best_column_, net_.cost[best_arc_]};
    }
    return true;
  }

 private:
  // The end of the run that starts at pos: its destination's arcs, or the artificial arcs.
  Arc segment_end(Arc pos) {
    if (pos >= real_) return total_;
    if (net_.dense) {
      column_ = static_cast<Node>(pos / net_.m);
      return (Arc{column_} + 1) * net_.m;
    }
    while (net_.column_start[column_ + 1] <= pos) ++column_;
    return net_.column_start[column_ + 1];
  }

  void scan_real(const SpanningTree<Cost>& tree, const Cost* pi, Arc begin, Arc end) {
    const Node j = column_;
    const Cost vj = tree.potential(net_.m + j);
    const Cost* cost = net_.cost.data();
    Cost best = best_;
    Arc best_arc = -1;
    if (net_.dense) {
      const Cost* ui = pi - Arc{j} * net_.m;
      for (Arc e = begin; e < end; ++e) {
        const Cost r = cost[e] + ui[e] - vj;
        if (r < best) {
          best = r;
          best_arc = e;
        }
      }
    } else {
      const std::int32_t* row = net_.row.data();
      for (Arc e = begin; e < end; ++e) {
        const Cost r = cost[e] + pi[row[e]] - vj;
        if (r < best) {
          best = r;
          best_arc = e;
        }
      }
    }
    if (best_arc >= 0) {
      best_ = best;
      best_arc_ = best_arc;
      best_column_ = j;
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
  Node column_ = 0;  // the destination of the current position (sparse: a forward cursor)
  Cost best_ = 0;
  Arc best_arc_ = -1;
  Node best_column_ = 0;
  std::uint64_t work_ = 0;
};

}  // namespace morvane::engine
