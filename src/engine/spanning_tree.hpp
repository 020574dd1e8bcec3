// The basis of the primal network simplex: a spanning tree of all nodes and the artificial root,
// with the flow of each tree arc and the node potentials. The layout and the pivot steps are
// LEMON's (network_simplex.h):
//
//   parent[u], pred[u]  the parent node and the arc joining u to it (the root has neither)
//   up[u]               whether pred[u] points from u to its parent (true) or down to u
//   thread[u]           the next node in a depth-first preorder (a cycle through all nodes)
//   rev_thread[u]       the previous one
//   succ_num[u]         the number of nodes in u's subtree, u included
//   last_succ[u]        the last node of u's subtree in thread order
//   flow[u]             the flow on pred[u]: kept per node, so no per-arc array exists at all
//   pi[u]               the potential; reduced cost of arc s->t is cost + pi[s] - pi[t]
//
// A pivot changes the tree along the two paths from the entering arc's ends to their join, and
// the potentials of the subtree that moves: the work per pivot is the path lengths plus that
// subtree's size. Subtree sizes (not depths) steer the join search, so no depth needs fixing
// in the moved subtree.
//
// Leaves (chosen for shapes with far more destinations than sources, see network.cpp): a
// destination that hangs from the tree by one arc is kept out of the thread, and its potential
// is not stored but follows from its parent's (cost + pi[parent] over a real arc). On a tree
// of a few sources and many destinations nearly every destination is such a leaf, so a pivot
// shifts the potentials of a few sources and linking destinations instead of tens of thousands
// of nodes. A leaf at an end of the entering arc joins the thread for the pivot (promote); a
// destination left without children afterwards leaves it again (demote). Both cost the depth
// of the node, which is small on such trees.
//
// The tree stays strongly feasible (Cunningham): every tree arc with no flow points up, towards
// the root. The leaving arc is the last blocking arc met going round the cycle in the direction
// of flow from the join, which keeps that property; so degenerate pivots cannot cycle and the
// loop ends without any work bound.
//
// Capacities (bounded networks, Network::bounded): an arc out of the tree rests at 0 or at its
// capacity (at_capacity), the latter carrying its capacity and priced by the opposite sign of
// its reduced cost (it enters when that is positive, sending flow back). The leaving rule is
// LEMON's with bounds: the cycle is oriented the way the entering arc's flow goes, each arc
// blocks by what it can still take in that direction (its flow, or its capacity less its flow),
// and the entering arc itself may block first, moving to its other bound without changing the
// tree. Strong feasibility then reads: every tree arc can still pass flow towards the root
// (no empty arc points down, no full arc points up). The plain network takes none of this:
// each step tests `bounded_` once, outside its loops.
//
// Starting tree: every node hangs from the root by its artificial arc. A source u sends its
// supply up on u->root (cost 0); a destination with demand receives it down on root->v (cost
// A); a destination without demand gets an up arc v->root of cost A, so that no zero-flow arc
// points down. A = (C + 1) * N exceeds the cost of any simple path of real arcs (at most N*C),
// so an optimal tree sends as much as can be sent over real arcs: when some artificial arc
// keeps flow, no plan exists and the real flow is a maximum flow.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/assert.hpp"
#include "core/memory.hpp"
#include "engine/network.hpp"

namespace morvane::engine {

// A bug in the engine (a walk longer than the tree, say): reported instead of looping.
struct EngineFault {
  const char* what;
};

// Stored: the network's cost type (32 or 64 bits); every potential and reduced cost is 64-bit.
template <class Stored>
class SpanningTree {
 public:
  using Cost = std::int64_t;

  // The entering arc as the pivot sees it: its ends and cost; `full` when it rests at its
  // capacity (bounded networks), so that it enters sending flow back from target to source.
  struct Entering {
    Arc arc;
    Node source;
    Node target;
    Cost cost;
    bool full = false;
  };

  explicit SpanningTree(const Network<Stored>& net) : net_(net) {
    const Node nodes = net.nodes();
    root_ = nodes;
    const std::size_t all = static_cast<std::size_t>(nodes) + 1;
    Footprint()
        .add(all, 5 * sizeof(Node) + sizeof(Arc) + sizeof(Quantity) + sizeof(Cost) + 1)
        .ensure_fits();
    parent_.resize(all);
    pred_.resize(all);
    up_.resize(all);
    thread_.resize(all);
    rev_thread_.resize(all);
    succ_num_.resize(all);
    last_succ_.resize(all);
    flow_.resize(all);
    pi_.resize(all);
    art_cost_ = static_cast<Cost>((static_cast<std::int64_t>(net.max_abs_cost) + 1) * nodes);
    drift_limit_ = art_cost_;
    leaves_ = net.leaves;
    bounded_ = net.bounded();
    if (bounded_) {
      Footprint().add(static_cast<std::size_t>(net.arcs), 1).ensure_fits();
      full_.assign(static_cast<std::size_t>(net.arcs), 0);
    }
    leaf_.assign(all, 0);
    owner_.assign(static_cast<std::size_t>(net.n), -1);
    for (Node u = 0; u < nodes; ++u) {
      parent_[u] = root_;
      pred_[u] = artificial_arc(u);
      if (leaves_ && u >= net.m) leaf_[u] = 1;
      if (u < net.m) {
        up_[u] = true;
        flow_[u] = net.supply[u];
        pi_[u] = 0;
      } else if (net.demand[u - net.m] > 0) {
        up_[u] = false;
        flow_[u] = net.demand[u - net.m];
        pi_[u] = art_cost_;
      } else {
        up_[u] = true;
        flow_[u] = 0;
        pi_[u] = -art_cost_;
      }
    }
    parent_[root_] = -1;
    pred_[root_] = -1;
    up_[root_] = false;
    flow_[root_] = 0;
    pi_[root_] = 0;
    hang_sources_from_hub();
    thread_tree();
  }

  Node root() const noexcept { return root_; }
  // Whether the starting tree hung the sources from a hub (hang_sources_from_hub).
  bool has_hub() const noexcept { return hub_ >= 0; }
  bool has_leaves() const noexcept { return leaves_; }
  bool bounded() const noexcept { return bounded_; }
  // The stored potentials: every node's, but a leaf's is stale (use potential()).
  const Cost* potentials() const noexcept { return pi_.data(); }
  Cost potential(Node u) const noexcept { return leaf_[u] ? leaf_potential(u) : pi_[u]; }
  // For destination j: the source a leaf hangs from by a real arc, or -1 (a leaf on the root,
  // or a destination in the thread). Its potential is then cost(owner, j) + pi[owner], which
  // the dense pricing reads from the destination's own costs.
  const Node* owners() const noexcept { return owner_.data(); }
  // A leaf's potential from its parent's: reduced cost 0 on its one arc.
  Cost leaf_potential(Node u) const noexcept {
    if (is_artificial(pred_[u]))
      return up_[u] ? pi_[root_] - artificial_cost(u) : pi_[root_] + artificial_cost(u);
    return net_.cost[pred_[u]] + pi_[parent_[u]];
  }
  Arc artificial_arc(Node u) const noexcept { return net_.arcs + u; }
  bool is_artificial(Arc e) const noexcept { return e >= net_.arcs; }
  // Bounded networks: whether real arc e, out of the tree, rests at its capacity.
  bool at_capacity(Arc e) const noexcept { return full_[static_cast<std::size_t>(e)] != 0; }

  // The artificial arc of node u as the pricing sees it (only arcs out of the tree are priced;
  // a tree arc's reduced cost is 0 and never enters).
  Cost artificial_cost(Node u) const noexcept { return u < net_.m ? Cost{0} : art_cost_; }
  // Whether u's artificial arc points up (u -> root): sources, and destinations without demand.
  bool artificial_up(Node u) const noexcept {
    return u < net_.m || u == hub_ || net_.demand[u - net_.m] == 0;
  }
  Cost artificial_reduced_cost(Node u) const noexcept {
    const Cost pu = potential(u);
    return artificial_up(u) ? artificial_cost(u) + pu - pi_[root_]
                            : artificial_cost(u) + pi_[root_] - pu;
  }
  Entering artificial_entering(Node u) const noexcept {
    if (artificial_up(u)) return {artificial_arc(u), u, root_, artificial_cost(u)};
    return {artificial_arc(u), root_, u, artificial_cost(u)};
  }

  // One pivot on an arc of negative reduced cost (found by the pricing): the arc enters, the
  // leaving arc of the cycle it closes goes (strongly feasible rule), the flow goes round, the
  // cut-off subtree is re-hung and its potentials shifted. Every walk is bounded by the tree's
  // size and throws EngineFault past it (a bug, reported instead of looping).
  void pivot(const Entering& in) {
    if (bounded_) {
      pivot_bounded(in);
      return;
    }
    enter(in);
    find_join();
    if (!find_leaving()) throw EngineFault{"a cycle without a blocking arc"};
    change_flow();
    update_tree();
    update_potentials();
    settle_leaves();
  }

  // The last pivot's work beyond the pricing: the nodes whose potentials it shifted, and the
  // cycle's length (each walk of the pivot is along it or the moved stem).
  std::uint64_t moved() const noexcept {
    return static_cast<std::uint64_t>(succ_num_[u_in_]) + 4 * static_cast<std::uint64_t>(cycle_);
  }

  // After the last pivot: whether some artificial arc still carries flow (no plan exists).
  bool artificial_flow_left() const noexcept {
    for (Node u = 0; u < root_; ++u)
      if (is_artificial(pred_[u]) && flow_[u] != 0) return true;
    return false;
  }

  // Visits every tree arc that is real: f(node, parent, arc, flow).
  template <class F>
  void for_each_real_tree_arc(F&& f) const {
    for (Node u = 0; u < root_; ++u)
      if (!is_artificial(pred_[u])) f(u, parent_[u], pred_[u], flow_[u]);
  }

  // Visits every arc out of the tree that rests at its capacity (bounded networks): f(arc).
  template <class F>
  void for_each_full_arc(F&& f) const {
    for (std::size_t e = 0; e < full_.size(); ++e)
      if (full_[e]) f(static_cast<Arc>(e));
  }

  // Debug builds: the whole tree against its definition (slow; for small problems). Defined
  // in spanning_tree_check.hpp.
  void check() const;

 private:
  // A pivot of a bounded network: the same steps with the bounded leaving rule, and the
  // states of the arcs that enter and leave.
  void pivot_bounded(const Entering& in) {
    enter(in);
    find_join();
    if (!find_leaving_bounded()) {
      if (delta_ == kInfinite) throw EngineFault{"a cycle without a blocking arc"};
      // The entering arc blocks first: it moves to its other bound, the tree stays.
      change_flow();
      full_[static_cast<std::size_t>(in_.arc)] ^= 1;
      u_out_ = v_out_ = in_.source;
      settle_leaves();
      return;
    }
    change_flow();
    const Arc out = pred_[u_out_];
    const bool out_full = flow_[u_out_] != 0;  // a blocking arc ends empty or full
    update_tree();
    update_potentials();
    if (!is_artificial(in_.arc)) full_[static_cast<std::size_t>(in_.arc)] = 0;
    if (!is_artificial(out)) full_[static_cast<std::size_t>(out)] = out_full ? 1 : 0;
    settle_leaves();
  }

  // The steps of a pivot, in the order pivot() takes them. find_join bounds its walk; the
  // walks of find_leaving and change_flow follow the same two paths to the join it found.

  // The entering arc (negative reduced cost); its ends join the thread if they were leaves.
  void enter(const Entering& in) {
    in_ = in;
    if (leaves_) {
      if (leaf_[in_.source]) promote(in_.source);
      if (leaf_[in_.target]) promote(in_.target);
    }
  }

  // The node where the paths from the entering arc's ends to the root meet.
  void find_join() {
    Node u = in_.source, v = in_.target;
    Node steps = 0;
    for (; u != v; ++steps) {
      if (steps > 2 * walk_limit()) throw EngineFault{"join search did not end"};
      if (succ_num_[u] < succ_num_[v])
        u = parent_[u];
      else
        v = parent_[v];
    }
    join_ = u;
    cycle_ = steps;
  }

  // The leaving arc: the last blocking arc met going round the cycle from the join in the
  // direction of flow (down from the join to the entering arc's source, across it, up from its
  // target to the join). On the first path a tie keeps the earlier arc (strict <), on the
  // second the later one (<=): that is what keeps the tree strongly feasible. False if nothing
  // blocks (impossible for a bounded problem: the caller reports a fault).
  bool find_leaving() {
    const Node first = first_ = in_.source, second = second_ = in_.target;
    delta_ = kInfinite;
    int result = 0;
    for (Node u = first; u != join_; u = parent_[u]) {
      // Flow runs parent -> u here: an up arc (u -> parent) loses flow.
      const Quantity d = up_[u] ? flow_[u] : kInfinite;
      if (d < delta_) {
        delta_ = d;
        u_out_ = u;
        result = 1;
      }
    }
    for (Node u = second; u != join_; u = parent_[u]) {
      // Flow runs u -> parent here: a down arc (parent -> u) loses flow.
      const Quantity d = up_[u] ? kInfinite : flow_[u];
      if (d <= delta_) {
        delta_ = d;
        u_out_ = u;
        result = 2;
      }
    }
    if (result == 1) {
      u_in_ = first;
      v_in_ = second;
    } else {
      u_in_ = second;
      v_in_ = first;
    }
    return result != 0;
  }

  // The same with capacities (LEMON's findLeavingArc): the cycle runs the way the entering
  // arc's flow goes (from first_ to second_ across it), each arc blocks by what it can still
  // take that way, and the entering arc by its capacity. False when the entering arc blocks
  // first (delta_ its capacity; kInfinite if it has none, which the caller reports).
  bool find_leaving_bounded() {
    const Node first = first_ = in_.full ? in_.target : in_.source;
    const Node second = second_ = in_.full ? in_.source : in_.target;
    delta_ = is_artificial(in_.arc) ? kInfinite : net_.cap[in_.arc];
    int result = 0;
    for (Node u = first; u != join_; u = parent_[u]) {
      // Flow runs parent -> u: an up arc loses flow, a down arc gains up to its capacity.
      const Quantity d = up_[u] ? flow_[u] : tree_capacity(u) - flow_[u];
      if (d < delta_) {
        delta_ = d;
        u_out_ = u;
        result = 1;
      }
    }
    for (Node u = second; u != join_; u = parent_[u]) {
      // Flow runs u -> parent: an up arc gains up to its capacity, a down arc loses flow.
      const Quantity d = up_[u] ? tree_capacity(u) - flow_[u] : flow_[u];
      if (d <= delta_) {
        delta_ = d;
        u_out_ = u;
        result = 2;
      }
    }
    if (result == 1) {
      u_in_ = first;
      v_in_ = second;
    } else {
      u_in_ = second;
      v_in_ = first;
    }
    return result != 0;
  }
  // The capacity of u's tree arc (bounded networks; artificial arcs have none).
  Quantity tree_capacity(Node u) const noexcept {
    return is_artificial(pred_[u]) ? kInfinite : net_.cap[pred_[u]];
  }

  // delta more units round the cycle (from first_ across the entering arc to second_).
  void change_flow() {
    if (delta_ == 0) return;
    for (Node u = first_; u != join_; u = parent_[u]) flow_[u] += up_[u] ? -delta_ : delta_;
    for (Node u = second_; u != join_; u = parent_[u]) flow_[u] += up_[u] ? delta_ : -delta_;
  }
  // The entering arc's flow once it is in the tree.
  Quantity entering_flow() const noexcept { return in_.full ? net_.cap[in_.arc] - delta_ : delta_; }

  // Destinations left without children after the pivot become leaves again: only the leaving
  // arc's ends and the entering arc's can have lost their last child.
  void settle_leaves() {
    if (!leaves_) return;
    for (const Node u : {u_out_, v_out_, in_.source, in_.target})
      if (u >= net_.m && u < root_ && !leaf_[u] && succ_num_[u] == 1) demote(u);
  }

  // Re-hangs the subtree cut off by the leaving arc under the entering arc: the stem (the path
  // from u_in to u_out) is reversed, the thread re-spliced, and subtree sizes and last
  // successors fixed along the two paths to the join.
  void update_tree() {
    const Node old_rev_thread = rev_thread_[u_out_];
    const Node old_succ_num = succ_num_[u_out_];
    const Node old_last_succ = last_succ_[u_out_];
    const Node v_out = v_out_ = parent_[u_out_];
    const bool in_up = u_in_ == in_.source;

    if (u_in_ == u_out_) {
      parent_[u_in_] = v_in_;
      pred_[u_in_] = in_.arc;
      up_[u_in_] = in_up;
      flow_[u_in_] = entering_flow();
      if (thread_[v_in_] != u_out_) {
        Node after = thread_[old_last_succ];
        thread_[old_rev_thread] = after;
        rev_thread_[after] = old_rev_thread;
        after = thread_[v_in_];
        thread_[v_in_] = u_out_;
        rev_thread_[u_out_] = v_in_;
        thread_[old_last_succ] = after;
        rev_thread_[after] = old_last_succ;
      }
    } else {
      // When old_rev_thread is v_in, the join is v_out.
      const Node thread_continue =
          old_rev_thread == v_in_ ? thread_[old_last_succ] : thread_[v_in_];

      // Walk the stem from u_in up to u_out, re-parenting each node to the previous one and
      // moving its subtree (less the next stem node's) into the new thread order.
      Node stem = u_in_;
      Node par_stem = v_in_;
      Node last = last_succ_[u_in_];
      Node after = thread_[last];
      thread_[v_in_] = u_in_;
      dirty_revs_.clear();
      dirty_revs_.push_back(v_in_);
      for (Node steps = 0; stem != u_out_; ++steps) {
        if (steps > walk_limit()) throw EngineFault{"stem walk did not end"};
        const Node next_stem = parent_[stem];
        thread_[last] = next_stem;
        dirty_revs_.push_back(last);
        const Node before = rev_thread_[stem];
        thread_[before] = after;
        rev_thread_[after] = before;
        parent_[stem] = par_stem;
        par_stem = stem;
        stem = next_stem;
        last = last_succ_[stem] == last_succ_[par_stem] ? rev_thread_[par_stem] : last_succ_[stem];
        after = thread_[last];
      }
      parent_[u_out_] = par_stem;
      thread_[last] = thread_continue;
      rev_thread_[thread_continue] = last;
      last_succ_[u_out_] = last;

      if (old_rev_thread != v_in_) {
        thread_[old_rev_thread] = after;
        rev_thread_[after] = old_rev_thread;
      }
      for (const Node u : dirty_revs_) rev_thread_[thread_[u]] = u;

      // Along the stem from u_out down to u_in: each node takes over the arc (reversed), the
      // flow of its new parent's old arc; subtree sizes and last successors follow.
      Node tmp_sc = 0;
      const Node tmp_ls = last_succ_[u_out_];
      for (Node u = u_out_, p = parent_[u]; u != u_in_; u = p, p = parent_[u]) {
        pred_[u] = pred_[p];
        up_[u] = !up_[p];
        flow_[u] = flow_[p];
        tmp_sc += succ_num_[u] - succ_num_[p];
        succ_num_[u] = tmp_sc;
        last_succ_[p] = tmp_ls;
      }
      pred_[u_in_] = in_.arc;
      up_[u_in_] = in_up;
      flow_[u_in_] = entering_flow();
      succ_num_[u_in_] = old_succ_num;
    }

    // Last successors from v_in towards the root, then from v_out.
    const Node up_limit_out = last_succ_[join_] == v_in_ ? join_ : -1;
    const Node last_succ_out = last_succ_[u_out_];
    for (Node u = v_in_; u != -1 && last_succ_[u] == v_in_; u = parent_[u])
      last_succ_[u] = last_succ_out;
    if (join_ != old_rev_thread && v_in_ != old_rev_thread) {
      for (Node u = v_out; u != up_limit_out && last_succ_[u] == old_last_succ; u = parent_[u])
        last_succ_[u] = old_rev_thread;
    } else if (last_succ_out != old_last_succ) {
      for (Node u = v_out; u != up_limit_out && last_succ_[u] == old_last_succ; u = parent_[u])
        last_succ_[u] = last_succ_out;
    }
    for (Node u = v_in_; u != join_; u = parent_[u]) succ_num_[u] += old_succ_num;
    for (Node u = v_out; u != join_; u = parent_[u]) succ_num_[u] -= old_succ_num;
  }

  // The moved subtree (u_in's) shifts by one constant so that the entering arc's reduced cost
  // becomes 0; nothing else changes. The walk takes the subtree's size in steps along the
  // thread and must then stand right after the subtree's last node. A subtree of more than
  // half the thread's nodes stays, and the rest of the tree, root included, shifts the other
  // way: reduced costs read differences of potentials, so they are the same, and the pivots
  // too. The root's potential then drifts from 0; recentre() takes it back.
  void update_potentials() {
    const Cost sigma = in_up_cost_shift();
    const Node size = succ_num_[u_in_];
    const Node rest = succ_num_[root_] - size;
    if (size <= rest) {
      Node u = u_in_;
      for (Node left = size; left > 0; --left, u = thread_[u]) pi_[u] += sigma;
      if (u != thread_[last_succ_[u_in_]]) throw EngineFault{"potential walk left the subtree"};
      return;
    }
    Node u = thread_[last_succ_[u_in_]];
    for (Node left = rest; left > 0; --left, u = thread_[u]) pi_[u] -= sigma;
    if (u != u_in_) throw EngineFault{"potential walk left the tree"};
    if (pi_[root_] > drift_limit_ || pi_[root_] < -drift_limit_) recentre();
  }

 public:
  // The root's potential back to 0 (every potential as if each pivot had shifted its moved
  // subtree): the bound on the engine's arithmetic holds with the root at 0 (network.cpp), and
  // the caller reads potentials relative to it.
  void recentre() {
    const Cost d = pi_[root_];
    if (d == 0) return;
    Node u = root_;
    for (Node left = succ_num_[root_]; left > 0; --left, u = thread_[u]) pi_[u] -= d;
  }

 private:
  Cost in_up_cost_shift() const noexcept {
    // u_in = source: cost + pi[u_in]' - pi[v_in] = 0; u_in = target: cost + pi[v_in] - pi[u_in]' =
    // 0.
    return up_[u_in_] ? pi_[v_in_] - pi_[u_in_] - in_.cost : pi_[v_in_] - pi_[u_in_] + in_.cost;
  }

  Node walk_limit() const noexcept { return root_ + 1; }

  // A destination that most sources reach (the dummy column of an unbalanced
  // problem reaches them all) becomes a hub. Each such source sends its whole supply to it
  // (an up arc, as strong feasibility wants of a zero flow), and the hub sends the rest of it
  // up to the root on its artificial arc, pointing up whatever its demand: its flow, the
  // supply hung from it less its demand, is never negative. An artificial unit still costs A,
  // so the argument above holds. From the all-artificial start the hub (which ends up joined
  // to most sources) kept moving with the subtree of the source it last hung from, tens of
  // thousands of potentials per pivot: with a cost-0 dummy column, 300 million shifts in
  // 43 000 pivots; here it never leaves the root's side.
  void hang_sources_from_hub() {
    const Node m = net_.m;
    // A source's whole supply on one route may exceed its capacity: bounded networks start
    // from the root alone.
    if (m < 2 || net_.bounded()) return;
    std::vector<Node> reached(static_cast<std::size_t>(net_.n), 0);
    if (!net_.dense) {
      for (Arc e = 0; e < net_.arcs; ++e) ++reached[net_.column[e]];
    } else {
      // Dense: only a destination whose routes all cost the same (a dummy) is a candidate. On
      // balanced problems hanging every source from some other destination measured twice
      // the time; most columns are ruled out by their first two cells.
      for (Node j = 0; j < net_.n; ++j) {
        const Stored* col = net_.cost.data() + Arc{j} * m;
        Node count = 0;
        bool same = true;
        Stored first = net_.kForbidden;
        for (Node i = 0; i < m && same; ++i) {
          if (col[i] == net_.kForbidden) continue;
          if (count == 0) first = col[i];
          same = col[i] == first;
          ++count;
        }
        if (same) reached[j] = count;
      }
    }
    // Among the destinations reached most, the one with the largest demand.
    Node best = 0;
    for (Node j = 1; j < net_.n; ++j)
      if (reached[j] > reached[best] ||
          (reached[j] == reached[best] && net_.demand[j] > net_.demand[best]))
        best = j;
    if (2 * reached[best] < m) return;
    hub_ = m + best;
    leaf_[hub_] = 0;
    Quantity hung = 0;
    for (Node i = 0; i < m; ++i) {
      if (net_.dense) {
        const Arc e = Arc{best} * m + i;
        if (net_.cost[e] == net_.kForbidden) continue;
        parent_[i] = hub_;
        pred_[i] = e;
        hung += net_.supply[i];
        continue;
      }
      for (Arc e = net_.row_start[i]; e < net_.row_start[i + 1]; ++e) {
        if (net_.column[e] != best) continue;
        parent_[i] = hub_;
        pred_[i] = e;
        hung += net_.supply[i];
        break;
      }
    }
    up_[hub_] = true;
    flow_[hub_] = hung - net_.demand[hub_ - m];
    pi_[hub_] = -art_cost_;
    // Without any source hung from it, the hub would send less than its demand up: it is a
    // plain destination then (when most sources reach it, it has at least one).
    if (flow_[hub_] < 0) {
      up_[hub_] = false;
      flow_[hub_] = -flow_[hub_];
      pi_[hub_] = art_cost_;
      for (Node i = 0; i < m; ++i) {
        if (parent_[i] != hub_) continue;
        parent_[i] = root_;
        pred_[i] = artificial_arc(i);
      }
      flow_[hub_] = net_.demand[hub_ - m];
      leaf_[hub_] = leaves_ ? 1 : 0;  // as every destination starts
      hub_ = -1;
      return;
    }
    for (Node i = 0; i < m; ++i)
      if (parent_[i] == hub_) pi_[i] = pi_[hub_] - Cost{net_.cost[pred_[i]]};
  }

  // Thread, subtree sizes and last successors of the starting tree, a preorder from the root;
  // leaves stay out of the thread. (Hanging each destination from its cheapest source that
  // could serve it instead measured more pivots on every family, five times more with few
  // sources.)
  void thread_tree() {
    const std::size_t all = static_cast<std::size_t>(root_) + 1;
    // Children by parent (a counting sort, in node order), then a depth-first walk.
    std::vector<Node> start(all + 1, 0);
    for (Node u = 0; u < root_; ++u)
      if (!leaf_[u]) ++start[static_cast<std::size_t>(parent_[u]) + 1];
    for (std::size_t k = 0; k < all; ++k) start[k + 1] += start[k];
    std::vector<Node> children(static_cast<std::size_t>(start[all]));
    std::vector<Node> next(start.begin(), start.end() - 1);
    for (Node u = 0; u < root_; ++u)
      if (!leaf_[u]) children[static_cast<std::size_t>(next[parent_[u]]++)] = u;
    std::vector<Node> order, stack{root_};
    order.reserve(all);
    while (!stack.empty()) {
      const Node u = stack.back();
      stack.pop_back();
      order.push_back(u);
      for (Node k = start[u + 1]; k > start[u]; --k) stack.push_back(children[k - 1]);
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
      const Node u = order[k], after = order[(k + 1) % order.size()];
      thread_[u] = after;
      rev_thread_[after] = u;
    }
    // Subtree sizes and last successors, children before parents (reverse preorder).
    for (std::size_t k = order.size(); k-- > 0;) {
      const Node u = order[k];
      succ_num_[u] = 1;
      last_succ_[u] = u;
      if (start[u + 1] > start[u]) {
        for (Node c = start[u]; c < start[u + 1]; ++c) succ_num_[u] += succ_num_[children[c]];
        last_succ_[u] = last_succ_[children[start[u + 1] - 1]];
      }
    }
  }

  // A leaf joins the thread right after its parent, with its potential.
  void promote(Node u) {
    const Node p = parent_[u];
    owner_[u - net_.m] = -1;
    pi_[u] = leaf_potential(u);
    leaf_[u] = 0;
    const Node after = thread_[p];
    thread_[p] = u;
    rev_thread_[u] = p;
    thread_[u] = after;
    rev_thread_[after] = u;
    succ_num_[u] = 1;
    last_succ_[u] = u;
    for (Node a = p; a != -1 && last_succ_[a] == p; a = parent_[a]) last_succ_[a] = u;
    for (Node a = p; a != -1; a = parent_[a]) ++succ_num_[a];
  }

  // A destination without children leaves the thread.
  void demote(Node u) {
    const Node before = rev_thread_[u], after = thread_[u];
    thread_[before] = after;
    rev_thread_[after] = before;
    for (Node a = parent_[u]; a != -1 && last_succ_[a] == u; a = parent_[a]) last_succ_[a] = before;
    for (Node a = parent_[u]; a != -1; a = parent_[a]) --succ_num_[a];
    leaf_[u] = 1;
    owner_[u - net_.m] = is_artificial(pred_[u]) ? -1 : parent_[u];
  }

  const Network<Stored>& net_;
  Node root_;
  Cost art_cost_;
  // How far the root's potential may drift before recentre(): with it, every potential stays
  // within 3 (C + 1) N of 0, and every sum the pricing forms within 2^63 (network.cpp).
  Cost drift_limit_ = 0;
  std::vector<Node> parent_, thread_, rev_thread_, succ_num_, last_succ_;
  std::vector<Arc> pred_;
  std::vector<std::uint8_t> up_;
  std::vector<Quantity> flow_;
  std::vector<Cost> pi_;
  std::vector<Node> dirty_revs_;

  Entering in_{};
  Node cycle_ = 0;  // the last cycle's length (arcs), for the work count
  Node join_ = 0, u_in_ = 0, v_in_ = 0, u_out_ = 0, v_out_ = 0;
  bool leaves_ = false;
  Node hub_ = -1;  // the destination the sources hang from at the start, or -1
  std::vector<std::uint8_t> leaf_;
  std::vector<Node> owner_;
  Quantity delta_ = 0;
  Node first_ = 0, second_ = 0;  // the cycle's ends at the entering arc, in the flow's direction
  bool bounded_ = false;
  std::vector<std::uint8_t> full_;  // bounded networks: per real arc, at_capacity
  static constexpr Quantity kInfinite = INT64_MAX;
};

}  // namespace morvane::engine
