"""Solve a batch of problems on a Dask cluster: here a local one, in practice many machines.

    .venv/bin/python -m pip install ".[examples]"     # morvane with Dask's distributed
    .venv/bin/python examples/distributed_batch.py

The workers import morvane themselves, so it must be installed wherever they run. Each task
gets a chunk of problems rather than one: a task costs the scheduler about a millisecond,
while a small problem takes microseconds to solve. To use a real cluster, give Client the
scheduler's address instead of a LocalCluster.
"""

from __future__ import annotations

import random

import morvane

try:
    from distributed import Client, LocalCluster
except ModuleNotFoundError as missing:
    if missing.name != "distributed":
        raise
    raise SystemExit(
        "examples/distributed_batch.py needs Dask's distributed: install it with morvane's "
        'examples extra, `python -m pip install ".[examples]"` from the repository (or '
        "`python -m pip install distributed`)"
    ) from None

Problem = tuple[list[int], list[int], list[list[int]]]


def random_problem(rng: random.Random, size: int) -> Problem:
    supply = [rng.randint(10, 99) for _ in range(size)]
    demand = [rng.randint(10, 99) for _ in range(size + 1)]
    costs = [[rng.randint(1, 50) for _ in range(size + 1)] for _ in range(size)]
    return supply, demand, costs


def solve_chunk(problems: list[Problem]) -> list[int]:
    """Vogel's start, improved by MODI; the totals (not necessarily optimal: see optimal_plan)."""
    totals = []
    for supply, demand, costs in problems:
        _, plan = morvane.solve_vam(supply, demand, costs)
        totals.append(morvane.optimize_modi(supply, demand, costs, plan)[0])
    return totals


def main() -> None:
    rng = random.Random(7)
    problems = [random_problem(rng, rng.randint(5, 40)) for _ in range(2000)]
    chunks = [problems[k : k + 250] for k in range(0, len(problems), 250)]
    with (
        # distributed's constructors carry no annotations
        LocalCluster(  # type: ignore[no-untyped-call]
            n_workers=2, threads_per_worker=1, dashboard_address=None
        ) as cluster,
        Client(cluster) as client,  # type: ignore[no-untyped-call]
    ):
        futures = client.map(solve_chunk, chunks)
        totals = [total for chunk in client.gather(futures) for total in chunk]
    assert totals == solve_chunk(problems)  # the same results as in this process
    print(f"{len(totals)} problems on {len(chunks)} tasks; first totals {totals[:5]}")


if __name__ == "__main__":
    main()
