// The four transportation methods, as the Python shell sees them. Each takes its converted
// arguments by value (they belong to the call), balances the problem first, and returns a
// SolveResult or a MethodFailure. A read outside a vector throws InternalError; a pending
// cancellation throws Cancelled; running out of memory throws std::bad_alloc.
#pragma once

#include "core/problem.hpp"

namespace morvane {

inline constexpr const char* kNorthWestCornerFailure = "Supply dan Demand akhir belum 0";
inline constexpr const char* kLeastCostFailure = "Logic Error: Final Supply and Demand is not 0";
inline constexpr const char* kVogelFailure = "Logic Error: Supply dan Demand akhir belum 0";

Outcome north_west_corner(Problem problem, const CancelCheck& cancel);
Outcome least_cost_method(Problem problem, const CancelCheck& cancel);
Outcome vogel_approximation(Problem problem, const CancelCheck& cancel);
// Never returns a MethodFailure: MODI has no final check of its own.
Outcome modi_optimization(Problem problem, AllocationMatrix allocation, const CancelCheck& cancel);

}  // namespace morvane
