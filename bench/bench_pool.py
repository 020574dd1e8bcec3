"""When does a process pool pay off? A batch solved in a loop against the same in a pool.

    python3.12 bench/bench_pool.py

Each problem: solve_vam, then optimize_modi on its plan. The pool's time includes starting
its workers and sending the problems and results between processes, as a user pays them.
Medians of 5 runs; the machine's load changes the figures, so compare within one run.
"""

from __future__ import annotations

import os
import random
import statistics
from concurrent.futures import ProcessPoolExecutor
from time import perf_counter

import morvane

Problem = tuple[list[int], list[int], list[list[int]]]


def solve(problem: Problem) -> tuple[int, list[list[int]]]:
    supply, demand, costs = problem
    _, plan = morvane.solve_vam(supply, demand, costs)
    return morvane.optimize_modi(supply, demand, costs, plan)


def problems(count: int, size: int, seed: int) -> list[Problem]:
    rng = random.Random(seed)
    return [
        (
            [rng.randint(1, 1000) for _ in range(size)],
            [rng.randint(1, 1000) for _ in range(size + 1)],
            [[rng.randint(1, 1000) for _ in range(size + 1)] for _ in range(size)],
        )
        for _ in range(count)
    ]


def loop(batch: list[Problem], _chunksize: int) -> list[tuple[int, list[list[int]]]]:
    return [solve(p) for p in batch]


def pool(batch: list[Problem], chunksize: int) -> list[tuple[int, list[list[int]]]]:
    with ProcessPoolExecutor() as executor:
        return list(executor.map(solve, batch, chunksize=chunksize))


def median_time(fn, batch: list[Problem], chunksize: int) -> float:
    times = []
    for _ in range(5):
        start = perf_counter()
        fn(batch, chunksize)
        times.append(perf_counter() - start)
    return statistics.median(times)


def main() -> None:
    print(f"{os.cpu_count()} cores, load average {os.getloadavg()[0]:.2f}")
    for count, size in ((1000, 5), (40, 100), (8, 500), (4, 1000)):
        batch = problems(count, size, seed=size)
        assert loop(batch, 1) == pool(batch, 16)
        chunk = max(1, count // (4 * (os.cpu_count() or 1)))
        line = [f"{count} problems of {size} × {size + 1}:"]
        line.append(f"loop {median_time(loop, batch, 1) * 1e3:.0f} ms")
        line.append(f"pool {median_time(pool, batch, 1) * 1e3:.0f} ms")
        line.append(f"pool, chunksize={chunk} {median_time(pool, batch, chunk) * 1e3:.0f} ms")
        print("  ".join(line), flush=True)


if __name__ == "__main__":
    main()
