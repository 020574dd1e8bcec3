// Ending every MODI call.
//
// The plain method need not end. The search is made to end by the literal route
// (modi_literal.hpp). The iterations stop when one would start from a (basis, allocation)
// state already seen: the method is deterministic, so the plain form would repeat for
// ever. States are hashed incrementally (ModiState::hash); a hash match is confirmed
// exactly by replaying the iterations from the start up to the earlier state and
// comparing. Wrapping can make the first repetition come only after some 2^31 iterations,
// in runs where a few iterations repeat with the same steps and add the same change to the
// same cells each time; such runs are crossed in exact jumps (see modi_ending.cpp). A step
// budget ends the rare runs that the jumps cannot cross.
#pragma once

#include <cstddef>
#include <vector>

#include "core/modi_state.hpp"

namespace morvane::modi {

// Runs the iterations from the starting basis of `quantities` until one ends them or a
// state repeats (or the step budget is spent); returns the final block.
std::vector<Value> run_iterations(const ModiCosts& costs, std::size_t m, std::size_t n,
                                  std::vector<Value> quantities, const CancelCheck& cancel);

}  // namespace morvane::modi
