"""Ship a week's production from four plants to six regional warehouses at least cost.

Runs every method of morvane on the same problem, prints the cost of each, improves the best
starting plan with MODI, proves the result optimal with morvane_optimal (and reads what one
more pallet at each plant or warehouse would cost), prints the final shipping plan as a table,
and shows the first Vogel steps as a class would work them with morvane_steps.

    python3.12 examples/supply_chain.py
"""

import morvane
import morvane_steps
from morvane_optimal import optimal_solution

PLANTS = ["Rotterdam", "Lyon", "Katowice", "Porto"]
WAREHOUSES = ["Hamburg", "Milan", "Madrid", "Vienna", "Paris", "Dublin"]

# pallets produced per plant and needed per warehouse this week
SUPPLY = [420, 380, 310, 290]
DEMAND = [240, 210, 260, 180, 250, 160]  # 1300 in all: 100 pallets stay at the plants

# cost in euros of moving one pallet from a plant (row) to a warehouse (column)
COSTS = [
    [38, 96, 142, 88, 46, 71],
    [92, 41, 87, 79, 44, 118],
    [74, 95, 173, 39, 101, 139],
    [168, 131, 35, 152, 97, 102],
]


def print_plan(allocation: list[list[int]]) -> None:
    """The plan as a table; the last column is what stays at the plant (the dummy warehouse)."""
    header = ["from \\ to"] + WAREHOUSES + ["(kept)"]
    width = max(len(h) for h in header) + 1
    print("".join(h.rjust(width) for h in header))
    for plant, row in zip(PLANTS, allocation):
        print(plant.rjust(width) + "".join(str(q).rjust(width) for q in row))


def main() -> None:
    print(f"{sum(SUPPLY)} pallets available, {sum(DEMAND)} needed\n")
    starts: dict[str, tuple[int, list[list[int]]]] = {}
    for name, solve in [
        ("North-West Corner", morvane.solve_nwcr),
        ("Least Cost", morvane.solve_least_cost),
        ("Vogel's Approximation", morvane.solve_vam),
    ]:
        total, allocation = solve(SUPPLY, DEMAND, COSTS)
        starts[name] = (total, allocation)
        print(f"{name:<24} {total:>8} EUR")

    best_name, (best_total, best_allocation) = min(starts.items(), key=lambda item: item[1][0])
    total, plan = morvane.optimize_modi(SUPPLY, DEMAND, COSTS, best_allocation)
    saved = best_total - total
    print(f"{'MODI from ' + best_name:<24} {total:>8} EUR  ({saved} EUR saved)")
    optimum = optimal_solution(SUPPLY, DEMAND, COSTS)
    verdict = "optimal" if optimum.total == total else f"the optimum is {optimum.total} EUR"
    print(f"{'optimal_plan':<24} {optimum.total:>8} EUR  (MODI's plan is {verdict})\n")
    print_plan(plan)

    # Marginal values: exactly how much the optimal cost changes with one more pallet at one
    # place, everything else unchanged (the certificate's potentials u, v do not say that).
    print("\nOne more pallet needed at a warehouse changes the optimal cost by:")
    for warehouse, change in zip(WAREHOUSES, optimum.marginal_demand):
        print(f"  {warehouse:<10} {change:+5} EUR")
    print("One more pallet made at a plant (100 are spare: it stays, or replaces a dearer one):")
    for plant, change in zip(PLANTS, optimum.marginal_supply):
        print(f"  {plant:<10} {change:+5} EUR")

    trace = morvane_steps.solve_vam(SUPPLY, DEMAND, COSTS)
    assert (trace.total, trace.allocation) == starts["Vogel's Approximation"]
    print("\nVogel's first steps: cell, pallets")
    shipments = [step for step in trace.steps if isinstance(step, morvane_steps.Shipment)]
    for step in shipments[:3]:
        row, column = step.cell
        print(f"  {PLANTS[row]} -> {[*WAREHOUSES, '(kept)'][column]}: {step.quantity}")


if __name__ == "__main__":
    main()
