// The iterating part of MODI: the state of one run and one iteration at a time, on the
// spanning-tree route when the basis is a tree, on the literal route otherwise (see
// ModiRun::step in modi_run.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/modi_cells.hpp"
#include "core/modi_costs.hpp"
#include "core/modi_literal.hpp"
#include "core/modi_pricing.hpp"
#include "core/modi_state.hpp"
#include "core/modi_tree.hpp"

namespace morvane::modi {

enum class StepKind { kEnded, kMoved };

class ModiRun {
 public:
  ModiRun(const ModiCosts* costs, std::size_t m, std::size_t n, Quantities quantities);

  // One iteration: kEnded when the iterations end (no cell enters, or no loop is found),
  // kMoved otherwise.
  StepKind step();

  const ModiState& state() const { return state_; }
  // The final block, moved out: the run is spent after.
  Quantities take_quantities() { return state_.take_quantities(); }
  // What the last step that moved did: its loop (entering cell first), theta, and the
  // position in the loop of the cell that left (kNone when none left).
  const Loop& loop() const { return loop_; }
  Value theta() const { return theta_; }
  std::size_t leaving_position() const { return leaving_; }
  // What the last step cost: the cells it visited (traversal or sweeps, pricing, search,
  // loop), for the work budget of the ending rules.
  std::uint64_t work() const { return work_; }
  // Whether the last step ran on the spanning-tree route.
  bool on_tree() const { return on_tree_; }

  // Adds s times the drift to its cells (wrapping): the state after s rounds of a periodic
  // run whose rounds change the allocation by the drift and leave the basis as it is.
  void apply_drift(const Drift& drift, std::uint64_t s);

 private:
  bool tree_route_applies();
  StepKind pivot(Cell entering, bool on_tree);

  const ModiCosts* costs_;
  ModiState state_;
  SpanningTree tree_;
  TreePricing pricing_;
  // Made at first use: a run on the tree route never needs it.
  std::optional<LiteralRoute> literal_;
  // Scratch of one iteration and what the last step did.
  Potentials u_, v_;
  Loop loop_;
  Value theta_ = 0;
  std::size_t leaving_ = kNone;
  std::uint64_t work_ = 0;
  bool on_tree_ = false;
};

}  // namespace morvane::modi
