// North-West Corner Rule.
//
// One plain pass over all cells in row-major order: a cell ships min(remaining supply,
// remaining demand) when its row and its column are both open (> 0) at the moment it is
// visited. Only the costs of shipping cells are read, and the total is accumulated shipment
// by shipment. Whole rows are skipped once their supply is no longer positive: such a row
// can ship nothing more (its supply changes only when it ships), so skipping its remaining
// visits changes neither the allocation nor which costs are read.
#include "core/methods.hpp"

namespace morvane {

Outcome north_west_corner(Problem problem, const CancelCheck& /*cancel*/) {
  Vector& supply = problem.supply;
  Vector& demand = problem.demand;
  balance_problem(supply, demand, problem.costs);
  const std::size_t m = supply.size();
  const std::size_t n = demand.size();

  SolveResult result{0, zero_matrix(m, n)};
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < n && supply[i] > 0; ++j) {
      if (demand[j] <= 0) continue;
      const Value q = supply[i] < demand[j] ? supply[i] : demand[j];
      result.allocation[i][j] = q;
      result.total = wrap_add(result.total, wrap_mul(q, checked_cost(problem.costs, i, j)));
      supply[i] = wrap_sub(supply[i], q);
      demand[j] = wrap_sub(demand[j], q);
    }
  }

  if (wrap_sum(supply) != 0 || wrap_sum(demand) != 0) return MethodFailure{kNorthWestCornerFailure};
  return result;
}

}  // namespace morvane
