"""Solve a batch of problems to the optimum on a Dask cluster: here a local one, in practice
many machines.

    .venv/bin/python -m pip install ".[examples]"     # morvane with Dask's distributed
    .venv/bin/python examples/distributed_batch.py

Each task gets a chunk of seeds, not of problems: the worker makes its problems as NumPy arrays
itself and solves them with `optimal_plan`, so only seeds go out and totals come back. Shipping
the problems as lists instead costs more than solving them. The workers import morvane
themselves, so it must be installed wherever they run; to use a real cluster, give Client the
scheduler's address instead of a LocalCluster.

Measured with `python3.12 examples/distributed_batch.py --time`, three runs on this 2-core
machine while other work kept its load average near 10 (so the figures are noisy): 2000
problems of 5 x 6 to 40 x 41, a plain loop in this process 1.76 / 2.16 / 2.28 s; two workers
7.3 / 8.3 / 10.4 s including the cluster's start, 2.3 / 3.1 / 4.3 s once it is up. At this
size and on two cores the plain loop wins: each problem takes about a millisecond, and a
cluster pays off only for larger problems or more machines. The same batch as lists of lists
shipped to the workers (the previous version of this example, with Vogel and MODI instead of
the optimum) took tens of seconds.
"""

from __future__ import annotations

import sys
import time

import numpy as np

from morvane_optimal import optimal_plan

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

PROBLEMS = 2000
CHUNK = 250


def problem(seed: int) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """A random m x (m + 1) problem, made from its seed wherever it is solved."""
    rng = np.random.default_rng(seed)
    size = int(rng.integers(5, 41))
    supply = rng.integers(10, 100, size)
    demand = rng.integers(10, 100, size + 1)
    costs = rng.integers(1, 51, (size, size + 1))
    return supply, demand, costs


def solve_chunk(seeds: list[int]) -> list[int]:
    """The optimal totals of the problems of these seeds."""
    return [optimal_plan(*problem(seed))[0] for seed in seeds]


def main() -> None:
    timed = "--time" in sys.argv
    seeds = list(range(PROBLEMS))
    chunks = [seeds[k : k + CHUNK] for k in range(0, PROBLEMS, CHUNK)]
    start = time.perf_counter()
    expected = solve_chunk(seeds)
    loop = time.perf_counter() - start
    start = time.perf_counter()
    with (
        # distributed's constructors carry no annotations
        LocalCluster(  # type: ignore[no-untyped-call]
            n_workers=2, threads_per_worker=1, dashboard_address=None
        ) as cluster,
        Client(cluster) as client,  # type: ignore[no-untyped-call]
    ):
        up = time.perf_counter()
        futures = client.map(solve_chunk, chunks)
        totals = [total for chunk in client.gather(futures) for total in chunk]
        solved = time.perf_counter()
    assert totals == expected  # the same optima as in this process
    print(f"{len(totals)} problems on {len(chunks)} tasks; first optimal totals {totals[:5]}")
    if timed:
        print(
            f"plain loop {loop:.2f} s; two workers {solved - start:.2f} s with the cluster's"
            f" start, {solved - up:.2f} s once it is up"
        )


if __name__ == "__main__":
    main()
