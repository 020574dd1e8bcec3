"""How often optimize_modi returns a dearer plan than it was given, on round-number problems.

A degenerate start (fewer than m + n - 1 positive cells, common when supplies and demands
are round numbers) is topped up by position; when the top-up closes a cycle, the basis is no
spanning tree, its potentials misprice some basic cells, and a pivot can raise the total.
For random problems with supplies and demands in multiples of 10 and costs 1..20, this counts
the runs from the three constructive starts that end dearer than they started, the largest
rise over the start's total, the starts whose basis is not a spanning tree, and how many runs
end above the optimum (morvane_optimal.optimal_plan). With --traces it also checks that no
morvane_steps trace that ends "optimal" is above the optimum.

    python3.12 bench/bench_modi_cycles.py [--problems 6000] [--seed 1] [--traces 500]
"""

from __future__ import annotations

import argparse
import random

import morvane
import morvane_optimal

STARTS = ("solve_nwcr", "solve_least_cost", "solve_vam")


def problem(rng: random.Random, m: int, n: int) -> tuple[list[int], list[int], list[list[int]]]:
    supply = [10 * rng.randint(1, 6) for _ in range(m)]
    demand = [10 * rng.randint(1, 6) for _ in range(n)]
    costs = [[rng.randint(1, 20) for _ in range(n)] for _ in range(m)]
    return supply, demand, costs


def spanning_tree(plan: list[list[int]]) -> bool:
    """Whether the positive cells, topped up by position as optimize_modi does, span a tree."""
    m, n = len(plan), len(plan[0])
    basis = [(i, j) for i in range(m) for j in range(n) if plan[i][j] > 0]
    for cell in ((i, j) for i in range(m) for j in range(n)):
        if len(basis) >= m + n - 1:
            break
        if cell not in basis:
            basis.append(cell)
    parent = list(range(m + n))

    def root(x: int) -> int:
        while parent[x] != x:
            x = parent[x]
        return x

    for i, j in basis:
        a, b = root(i), root(m + j)
        if a == b:
            return False
        parent[a] = b
    return True


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--problems", type=int, default=6000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--traces", type=int, default=0, help="problems to trace per size")
    args = parser.parse_args()
    print(
        f"{args.problems} random problems per size, supplies and demands 10..60 in tens, "
        f"costs 1..20, seed {args.seed}; runs from each start"
    )
    print(
        f"{'size':>6} {'start':>17} {'not a tree':>11} {'dearer':>7} {'worst rise':>11} "
        f"{'above optimum':>14}"
    )
    for m, n in ((3, 4), (5, 6)):
        rng = random.Random(args.seed * 1000 + m * 10 + n)
        problems = [problem(rng, m, n) for _ in range(args.problems)]
        optima = [morvane_optimal.optimal_plan(*p)[0] for p in problems]
        for start in STARTS:
            not_tree = dearer = above = 0
            worst = 0.0
            for (supply, demand, costs), optimum in zip(problems, optima):
                before, plan = getattr(morvane, start)(supply, demand, costs)
                after, _ = morvane.optimize_modi(supply, demand, costs, plan)
                not_tree += not spanning_tree(plan)
                above += after > optimum
                if after > before:
                    dearer += 1
                    worst = max(worst, (after - before) / before)
            print(f"{m}x{n:<4} {start:>17} {not_tree:>11} {dearer:>7} {worst:>11.0%} {above:>14}")
    if args.traces:
        import morvane_steps

        called_optimal = above = 0
        rng = random.Random(args.seed)
        for _ in range(args.traces):
            supply, demand, costs = problem(rng, 3, 4)
            optimum = morvane_optimal.optimal_plan(supply, demand, costs)[0]
            for start in STARTS:
                plan = getattr(morvane, start)(supply, demand, costs)[1]
                trace = morvane_steps.optimize_modi(supply, demand, costs, plan)
                if trace.steps[-1].reason is morvane_steps.Ending.OPTIMAL:
                    called_optimal += 1
                    above += trace.total > optimum
        print(
            f"morvane_steps, 3x4, {3 * args.traces} traces: {called_optimal} end 'optimal', "
            f"{above} of them above the optimum"
        )


if __name__ == "__main__":
    main()
