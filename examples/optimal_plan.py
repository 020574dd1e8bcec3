"""The optimum of a degenerate problem with `morvane_optimal`, and where plain MODI stops.

    python3.12 examples/optimal_plan.py

Quantities in tens, and more demand than supply: the balanced problem has a dummy source (the
last row), whose shipments are demand left unserved. Vogel's start is degenerate, and
`optimize_modi` from it cycles and stops above the optimum; `optimal_plan` solves the problem
with its own engine (a network simplex in 64-bit integers) and proves the plan it returns
optimal.
"""

import morvane
from morvane_optimal import optimal_solution

supply = [10, 60, 40]
demand = [50, 40, 50, 40]
costs = [[13, 10, 5, 14], [2, 6, 17, 14], [15, 16, 8, 1]]

vam_total, start = morvane.solve_vam(supply, demand, costs)
modi_total, _ = morvane.optimize_modi(supply, demand, costs, start)
solution = optimal_solution(supply, demand, costs)
print(f"solve_vam then optimize_modi: {modi_total}, {modi_total / solution.total - 1:.0%} above")
print(f"optimal_plan:                 {solution.total}, proved optimal")
for row in solution.allocation:
    print(" ".join(f"{q:4}" for q in row))
# The potentials are the certificate: every cell costs at least u[i] + v[j], and the shipping
# cells exactly that. They are not prices; what one more unit at one line changes in the
# optimal total is the marginal value (None where no route could take the unit).
print("u (sources):", solution.u)
print("v (destinations):", solution.v)
print("one more unit of supply at each source:", solution.marginal_supply)
print("one more unit of demand at each destination:", solution.marginal_demand)
