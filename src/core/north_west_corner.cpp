// North-West Corner Rule.
//
// One plain pass over all cells in row-major order: a cell ships min(remaining supply,
// remaining demand) when its row and its column are both open (> 0) at the moment it is
// visited. Only the costs of shipping cells are read, and the total is accumulated shipment
// by shipment. Whole rows are skipped once their supply is no longer positive: such a row
// can ship nothing more (its supply changes only when it ships), so skipping its remaining
// visits changes neither the allocation nor which costs are read.
#include "core/constructive.hpp"

namespace morvane {

Outcome north_west_corner(Problem problem, const CancelCheck& /*cancel*/) {
  Shipments frame(problem, 0);
  const Vector& supply = frame.supply;
  const Vector& demand = frame.demand;
  for (std::size_t i = 0; i < frame.m; ++i)
    for (std::size_t j = 0; j < frame.n && supply[i] > 0; ++j)
      if (demand[j] > 0) frame.ship(Cell{i, j}, checked_cost(frame.costs, i, j));
  return std::move(frame).finish(kNorthWestCornerFailure);
}

}  // namespace morvane
