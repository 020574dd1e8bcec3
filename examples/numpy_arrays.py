"""NumPy integer arrays work wherever sequences do, with the same results as lists.

python3.12 examples/numpy_arrays.py
"""

import numpy as np

import morvane
from morvane_optimal import optimal_plan

rng = np.random.default_rng(2024)
supply = rng.integers(10, 60, size=40)
demand = rng.integers(10, 60, size=50)
costs = rng.integers(1, 100, size=(40, 50), dtype=np.int32)

total, plan = morvane.solve_vam(supply, demand, costs)
assert (total, plan) == morvane.solve_vam(supply.tolist(), demand.tolist(), costs.tolist())
# Vogel's start is degenerate here, so MODI stops early: improved, but not optimal.
after_modi, improved = morvane.optimize_modi(supply, demand, costs, plan)
optimum, _ = optimal_plan(supply, demand, costs)

shipped = np.array(improved)  # the balanced shape: one extra row or column for the dummy line
print(f"Vogel: {total}, after MODI: {after_modi}, optimum (optimal_plan): {optimum}")
print(f"rows ship {shipped.sum(axis=1)[:5]}..., columns receive {shipped.sum(axis=0)[:5]}...")
