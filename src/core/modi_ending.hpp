// Ending every MODI call.
//
// The plain method need not end: its loop search can circle a cycle of basic cells for
// ever, and its iterations can repeat a state for ever. The search is made to end by the
// literal route (modi_literal.hpp). The iterations end by three rules; the first two keep
// the result of every call that ends in the plain form:
//   - repeated states (Brent's cycle finding): the state of an iteration is the (basis,
//     allocation) pair it starts from, and the method is deterministic, so once a state
//     comes back the plain form repeats for ever. One state is kept: the state after 0
//     iterations, replaced by the current one after 1, 2, 4, 8, ... iterations. The
//     iterations stop as soon as the current state equals the kept one, which is then the
//     result. A cycle of states of length L entered after E iterations is so stopped after
//     at most 3 * max(E, L) iterations, with one state kept instead of a record of all;
//   - periodic runs (modi_periodic.hpp) are crossed in exact jumps, never past a round that
//     breaks the pattern, the next replacement of the kept state, or the first round in
//     which a state equals the kept one; so a run of billions of iterations costs a few;
//   - a work budget on the iterations actually stepped, proportional to the number of
//     cells (WorkBudget in modi_ending.cpp, its constants in modi_tuning.hpp), for the
//     inputs whose plain form neither ends nor comes back to a state within reach: when it
//     is spent, the current allocation is the result.
#pragma once

#include <cstddef>
#include <vector>

#include "core/modi_cells.hpp"
#include "core/modi_costs.hpp"
#include "core/problem.hpp"

namespace morvane::modi {

// Runs the iterations from the starting basis of `quantities` until one ends them, the
// state comes back to the kept one, or the work budget is spent; returns the final block.
Quantities run_iterations(const ModiCosts& costs, std::size_t m, std::size_t n,
                          Quantities quantities, const CancelCheck& cancel);

}  // namespace morvane::modi
