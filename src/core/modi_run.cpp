// One MODI iteration at a time; see modi_run.hpp.
//
// A step: on the spanning-tree route (modi_tree.hpp) the tree kept from the last pivot, or
// one built afresh; the entering cell from the tree's pricing (modi_pricing.hpp); the loop,
// the tree path between the entering cell's ends. On the literal route (modi_literal.hpp)
// the plain sweeps, pricing and search. Then the pivot: theta and the leaving cell, the
// shift, the basis update (modi_state.hpp), and on the tree route the tree and the pricing
// follow it.
#include "core/modi_run.hpp"

#include <cstdint>
#include <utility>

namespace morvane::modi {

ModiRun::ModiRun(const ModiCosts* costs, std::size_t m, std::size_t n, Quantities quantities)
    : costs_(costs), state_(m, n, std::move(quantities)) {}

// The tree route applies when the costs cover the block and the basis is a spanning tree:
// the tree kept from the last pivot, or one built afresh.
bool ModiRun::tree_route_applies() {
  if (!costs_->is_flat() || state_.basic_count() != state_.rows() + state_.cols() - 1) {
    tree_.invalidate();
    pricing_.forget();
    return false;
  }
  return tree_.valid() || tree_.build(state_, *costs_);
}

StepKind ModiRun::step() {
  Cell entering{};
  const std::uint64_t lines = state_.rows() + state_.cols();
  const std::uint64_t cells = static_cast<std::uint64_t>(state_.rows()) * state_.cols();
  on_tree_ = tree_route_applies();
  if (on_tree_) {
    // The tree's upkeep, and a pass over every cell unless the pricing is kept.
    work_ = 2 * lines + (pricing_.kept() ? state_.rows() : cells);
    if (!pricing_.find_entering(*costs_, tree_, entering)) return StepKind::kEnded;
    tree_.find_loop(entering, loop_);
    work_ += loop_.size();
    return pivot(entering, true);
  }
  LiteralRoute& literal = literal_ ? *literal_ : literal_.emplace();
  work_ = lines + literal.compute_potentials(state_, *costs_, u_, v_) + cells;
  if (!literal.find_entering_cell(state_, *costs_, u_, v_, entering)) return StepKind::kEnded;
  const bool found = literal.find_loop(state_, entering, loop_);
  work_ += 2 * literal.searched();  // a search step costs about two cells of a sweep
  if (!found) return StepKind::kEnded;
  work_ += loop_.size();
  return pivot(entering, false);
}

// theta and the leaving cell, the shift, the basis update; on the tree route the tree and
// the pricing follow the pivot (a step in which no cell leaves ends the tree: the basis
// then holds m + n cells).
StepKind ModiRun::pivot(Cell entering, bool on_tree) {
  const std::int64_t reduced = on_tree ? tree_.reduced_cost(*costs_, entering) : 0;
  const auto [theta, leaving] = state_.shift_along(loop_);
  theta_ = theta;
  leaving_ = leaving;
  state_.update_basis(entering, leaving == kNone ? nullptr : &loop_[leaving]);
  if (!on_tree || leaving == kNone) {
    tree_.invalidate();
    pricing_.forget();
    return StepKind::kMoved;
  }
  tree_.pivot(state_, entering, leaving, loop_, reduced);
  pricing_.after_pivot(*costs_, tree_, reduced);
  tree_.check(state_, *costs_);
  return StepKind::kMoved;
}

// The basis stays as it is, and with it the tree, its potentials and the pricing.
void ModiRun::apply_drift(const Drift& drift, std::uint64_t s) { state_.apply_drift(drift, s); }

}  // namespace morvane::modi
