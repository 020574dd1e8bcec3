"""Benchmark morvane against the solvers a user would reach for instead.

    python3.12 bench/bench_peers.py            full run: writes docs/bench.png and docs/bench.md
    python3.12 bench/bench_peers.py --quick    small subset in well under a minute (smoke/CI use);
                                               writes its plot and table to a temporary folder

Every method solves the same random instances (integer costs 1..1000, random supplies and
demands, fixed seeds), balanced and unbalanced, square from 10x10 to 2000x2000 and rectangular,
plus square instances that are non-degenerate by construction ("ND"), on which MODI always has
a spanning-tree basis and runs to the optimum (see `nondegenerate_instance`).

What is timed (median of repeated `time.perf_counter` samples, repeats adapted to the size):

* morvane's four functions from Python lists of lists, as a user calls them: argument conversion,
  balancing, the method and building the result are all inside the time. "solve_vam+optimize_modi"
  is the end-to-end job (VAM start, then MODI on it); "optimize_modi alone" starts from the VAM
  allocation. Two extra lines at 1000x1000 pass NumPy int64 arrays instead of lists.
* morvane_optimal's optimal_plan (its own network-simplex engine in 64-bit integers, then an
  exact check of optimality), from the same lists, and from NumPy int64 arrays at 1000x1000.
* the peers from their natural input, NumPy arrays of the problem already balanced the way
  morvane balances it (a dummy column or row of zero costs), so all totals compare:
  POT's `ot.emd` (network simplex, one thread), SciPy's `linprog(method="highs")` including
  building its sparse equality constraints (only up to 500x500 cells: its model grows with
  2*m*n nonzeros and gets slow), OR-Tools' `SimpleMinCostFlow` including adding the arcs.
* the pure-Python model of the tests (tests/model.py), only up to 30x30.

The optimum of an instance is ot.emd's cost, checked against OR-Tools (and SciPy) where they ran.
Besides the table, the 3x3 worked example is timed per call with `timeit`, and the conversion
throughput of a large cost matrix is measured through `solve_nwcr([1], [1], costs)`, which
converts the whole matrix but reads a single cost.
"""

from __future__ import annotations

import argparse
import datetime
import gc
import importlib.metadata
import os
import platform
import re
import statistics
import subprocess
import sys
import tempfile
import timeit
from dataclasses import dataclass, field
from pathlib import Path
from time import perf_counter

import numpy as np

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests"))

import peers  # noqa: E402

import model  # noqa: E402  (tests/model.py, the pure-Python model)
import morvane  # noqa: E402
from morvane_optimal import optimal_plan  # noqa: E402

if None in (peers.ot, peers.linprog, peers.min_cost_flow):
    sys.exit("bench_peers.py needs the bench extra (pip install '.[bench]'): POT, SciPy, OR-Tools")

# ---------------------------------------------------------------------------
# Instances
# ---------------------------------------------------------------------------

BALANCED = "bal"
MORE_SUPPLY = "S>D"  # a dummy destination (column) is appended
MORE_DEMAND = "S<D"  # a dummy source (row) is appended
NONDEGENERATE = "ND"  # balanced, and no partial sums of supplies and demands coincide


@dataclass
class Instance:
    m: int
    n: int
    kind: str
    seed: int
    supply: list[int]
    demand: list[int]
    costs: list[list[int]]
    costs_np: np.ndarray  # int64, m x n
    # balanced problem (what every solver actually solves), as NumPy arrays
    supply_b: np.ndarray = field(repr=False, default=None)
    demand_b: np.ndarray = field(repr=False, default=None)
    costs_b: np.ndarray = field(repr=False, default=None)

    @property
    def label(self) -> str:
        return f"{self.m}×{self.n} {self.kind}"

    @property
    def cells(self) -> int:
        return self.m * self.n


def random_partition(rng: np.random.Generator, total: int, parts: int) -> np.ndarray:
    """`parts` positive integers summing to `total` (uniform random cut points)."""
    cuts = np.sort(rng.choice(np.arange(1, total), size=parts - 1, replace=False))
    return np.diff(np.concatenate(([0], cuts, [total])))


def make_instance(m: int, n: int, kind: str, seed: int) -> Instance:
    """Costs 1..1000, supplies 1..1000, demands a random split of a total that depends on kind.

    Totals stay far from 32-bit overflow: at most 2000 x 1000 units shipped at cost <= 1000.
    """
    rng = np.random.default_rng(seed)
    costs = rng.integers(1, 1001, size=(m, n), dtype=np.int64)
    if kind == NONDEGENERATE:
        return nondegenerate_instance(rng, m, n, seed, costs)
    supply = rng.integers(1, 1001, size=m, dtype=np.int64)
    total = int(supply.sum())
    if kind == MORE_SUPPLY:
        total = total * 4 // 5
    elif kind == MORE_DEMAND:
        total = total * 5 // 4
    demand = random_partition(rng, max(total, n), n)
    inst = Instance(m, n, kind, seed, supply.tolist(), demand.tolist(), costs.tolist(), costs)
    s, d = int(supply.sum()), int(demand.sum())
    if s > d:
        inst.supply_b = supply
        inst.demand_b = np.append(demand, s - d)
        inst.costs_b = np.hstack([costs, np.zeros((m, 1), dtype=np.int64)])
    elif s < d:
        inst.supply_b = np.append(supply, d - s)
        inst.demand_b = demand
        inst.costs_b = np.vstack([costs, np.zeros((1, n), dtype=np.int64)])
    else:
        inst.supply_b, inst.demand_b, inst.costs_b = supply, demand, costs
    return inst


def nondegenerate_instance(rng, m: int, n: int, seed: int, costs: np.ndarray) -> Instance:
    """Balanced, with no proper subset of supplies summing to a subset of demands.

    The integer form of the textbook perturbation (supplies + e, last demand + m*e): with
    N = m + 1, supplies are N*a + 1 and demands N*b, the last one plus m. A subset of k supplies
    sums to k mod N, a subset of demands to 0 or m mod N, so sums meet only for all rows and
    all columns. A plan shipping them then has >= m + n - 1 positive cells: VAM's start and
    every MODI basis is a spanning tree, and MODI runs to the optimum. (On the random
    instances VAM's start is often degenerate at large sizes, and MODI, as defined, may stop
    early there.)
    """
    big = m + 1
    a = rng.integers(1, 3, size=m, dtype=np.int64)
    supply = big * a + 1
    demand = big * random_partition(rng, max(int(a.sum()), n), n)
    demand[-1] += m
    assert supply.sum() == demand.sum()
    inst = Instance(
        m, n, NONDEGENERATE, seed, supply.tolist(), demand.tolist(), costs.tolist(), costs
    )
    inst.supply_b, inst.demand_b, inst.costs_b = supply, demand, costs
    return inst


FULL_SHAPES = [(k, k) for k in (10, 30, 100, 300, 500, 1000, 2000)] + [(200, 2000), (2000, 200)]
QUICK_SHAPES = [(10, 10), (30, 30), (100, 100), (20, 200), (200, 20)]


NONDEGENERATE_SIZES = (30, 300, 1000, 2000)


def instance_plan(shapes: list[tuple[int, int]]) -> list[tuple[int, int, str]]:
    """Square: balanced, supply > demand (and non-degenerate at some sizes); rectangular:
    balanced and demand > supply."""
    plan = []
    for m, n in shapes:
        plan.append((m, n, BALANCED))
        plan.append((m, n, MORE_SUPPLY if m == n else MORE_DEMAND))
        if m == n and m in NONDEGENERATE_SIZES:
            plan.append((m, n, NONDEGENERATE))
    return plan


# ---------------------------------------------------------------------------
# Timing
# ---------------------------------------------------------------------------


@dataclass
class Timing:
    seconds: float  # median per call
    samples: int
    result: object


def measure(fn, budget: float, slow: float) -> Timing:
    """Median per-call time of `fn()`; tiny calls are looped so a sample lasts >= 2 ms.

    One warm-up call first; then as many samples as fit in `budget` seconds (3 to 25). A call
    slower than `slow` seconds is not repeated: its one (warm-up) time is the result.
    """
    enabled = gc.isenabled()
    gc.disable()
    try:
        start = perf_counter()
        result = fn()
        first = perf_counter() - start
        if first > slow:
            return Timing(first, 1, result)
        number = 1 if first >= 2e-3 else max(1, int(2e-3 / max(first, 1e-7)))
        samples = min(25, max(3, int(budget / max(first * number, 1e-9))))
        times = []
        for _ in range(samples):
            start = perf_counter()
            for _ in range(number):
                fn()
            times.append((perf_counter() - start) / number)
        return Timing(statistics.median(times), samples, result)
    finally:
        if enabled:
            gc.enable()


# ---------------------------------------------------------------------------
# The solvers, each a callable of an instance
# ---------------------------------------------------------------------------

EMD_MAX_ITERATIONS = 1_000_000_000


def run_emd(inst: Instance, prepared):
    a, b, cost = prepared
    return peers.emd(a, b, cost, max_iterations=EMD_MAX_ITERATIONS)[1]


def prepare_emd(inst: Instance):
    return (
        inst.supply_b.astype(np.float64),
        inst.demand_b.astype(np.float64),
        np.ascontiguousarray(inst.costs_b, dtype=np.float64),
    )


def run_linprog(inst: Instance, _prepared=None):
    return peers.linprog_total(
        inst.supply_b, inst.demand_b, inst.costs_b, time_limit=LINPROG_TIME_LIMIT
    )


def run_ortools(inst: Instance, _prepared=None):
    supply, demand, costs = inst.supply_b, inst.demand_b, inst.costs_b
    m, n = costs.shape
    tails = np.repeat(np.arange(m, dtype=np.int32), n)
    heads = np.tile(np.arange(n, dtype=np.int32), m)
    capacities = np.minimum.outer(supply, demand).ravel()
    return peers.ortools_total(supply, demand, tails, heads, capacities, costs.ravel())


def vam_then_modi(solve_vam, optimize_modi):
    def run(supply, demand, costs):
        _, allocation = solve_vam(supply, demand, costs)
        return optimize_modi(supply, demand, costs, allocation)

    return run


def model_optimize_modi(supply, demand, costs, allocation):
    return model.optimize_modi(supply, demand, costs, allocation)


# (name, callable of (supply, demand, costs)); "optimize_modi alone" is handled separately
MORVANE_METHODS = [
    ("morvane solve_nwcr", morvane.solve_nwcr),
    ("morvane solve_least_cost", morvane.solve_least_cost),
    ("morvane solve_vam", morvane.solve_vam),
    ("morvane solve_vam+optimize_modi", vam_then_modi(morvane.solve_vam, morvane.optimize_modi)),
]
MODI_ALONE = "morvane optimize_modi alone"
OPTIMAL_PLAN = "morvane optimal_plan"
MODEL_METHODS = [
    ("model solve_nwcr", model.solve_nwcr),
    ("model solve_least_cost", model.solve_least_cost),
    ("model solve_vam", model.solve_vam),
    ("model solve_vam+optimize_modi", vam_then_modi(model.solve_vam, model_optimize_modi)),
]
EMD = "ot.emd"
LINPROG = "scipy linprog(highs)"
ORTOOLS = "ortools SimpleMinCostFlow"
NUMPY_SUFFIX = " [NumPy int64]"

LINPROG_MAX_CELLS = 500 * 500
LINPROG_TIME_LIMIT = 120.0  # seconds; HiGHS's time at 500x500 varies from ~10 s to minutes
MODEL_MAX_CELLS = 30 * 30
NUMPY_LINE_SHAPE = (1000, 1000)


# ---------------------------------------------------------------------------
# Availability: while a function is not built it raises InternalFailure (a BaseException)
# ---------------------------------------------------------------------------


def is_internal_failure(error: BaseException) -> bool:
    return type(error).__name__ == "InternalFailure"


def quietly(fn):
    """Call fn with file descriptor 2 sent to /dev/null (InternalFailure reports go there)."""
    sys.stderr.flush()
    saved = os.dup(2)
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        os.dup2(devnull, 2)
        return fn()
    finally:
        os.dup2(saved, 2)
        os.close(saved)
        os.close(devnull)


def probe(fn, *args) -> str | None:
    """None when fn(*args) works, else the reason it does not."""

    def call():
        try:
            fn(*args)
        except (KeyboardInterrupt, SystemExit):
            raise
        except BaseException as error:  # InternalFailure derives from it
            return f"{type(error).__name__}: {error}"
        return None

    return quietly(call)


EXAMPLE = ([20, 30, 25], [10, 25, 30], [[8, 6, 10], [9, 12, 13], [14, 9, 16]])
EXAMPLE_ALLOCATION = [[0, 20, 0, 0], [10, 0, 20, 0], [0, 5, 10, 10]]


def availability() -> dict[str, str | None]:
    s, d, c = EXAMPLE
    return {
        "solve_nwcr": probe(morvane.solve_nwcr, s, d, c),
        "solve_least_cost": probe(morvane.solve_least_cost, s, d, c),
        "solve_vam": probe(morvane.solve_vam, s, d, c),
        "optimize_modi": probe(morvane.optimize_modi, s, d, c, EXAMPLE_ALLOCATION),
    }


def needed_functions(name: str) -> list[str]:
    if "optimize_modi" in name or name.startswith(OPTIMAL_PLAN):
        return ["solve_vam", "optimize_modi"]
    return [name.split()[1]]


# ---------------------------------------------------------------------------
# Results
# ---------------------------------------------------------------------------


@dataclass
class Row:
    inst: Instance
    method: str
    seconds: float | None = None
    samples: int = 0
    total: int | None = None
    note: str = ""
    ratio: float | None = None
    gap: float | None = None


def wrap32(value: int) -> int:
    return (value + 2**31) % 2**32 - 2**31


def check_plan(inst: Instance, result) -> tuple[int, str]:
    """(exact total, '' or what is wrong with the plan); the total is recomputed in int64."""
    total, allocation = result
    plan = np.array(allocation, dtype=np.int64)
    if plan.shape != inst.costs_b.shape:
        return total, f"plan shape {plan.shape}"
    exact = int((plan * inst.costs_b).sum())
    if (plan < 0).any():
        return total, "negative quantity"
    if not np.array_equal(plan.sum(axis=1), inst.supply_b):
        return total, "rows do not ship the supplies"
    if not np.array_equal(plan.sum(axis=0), inst.demand_b):
        return total, "columns do not meet the demands"
    if wrap32(exact) != total:
        return total, "total differs from plan x costs"
    if exact != total:
        return exact, f"returned total {total} is the exact one wrapped to 32 bits"
    return total, ""


class Bench:
    def __init__(self, quick: bool):
        self.quick = quick
        self.budget = 0.15 if quick else 2.0
        self.slow = 5.0 if quick else 20.0
        self.rows: list[Row] = []
        self.available = availability()
        self.optimum: dict[str, float] = {}

    def log(self, text: str) -> None:
        print(text, file=sys.stderr, flush=True)

    def unavailable(self, name: str) -> str | None:
        reasons = [self.available[f] for f in needed_functions(name) if self.available[f]]
        return reasons[0] if reasons else None

    def time_row(self, inst: Instance, name: str, fn, verify=None) -> Row:
        row = Row(inst, name)
        try:
            timing = measure(fn, self.budget, self.slow)
        except (KeyboardInterrupt, SystemExit):
            raise
        except BaseException as error:  # InternalFailure derives from it
            row.note = f"failed: {type(error).__name__}: {error}"
            self.rows.append(row)
            return row
        row.seconds, row.samples = timing.seconds, timing.samples
        if verify is not None:
            row.total, row.note = verify(timing.result)
        else:
            row.total = timing.result
        self.rows.append(row)
        return row

    def morvane_row(self, inst: Instance, name: str, fn, args) -> Row:
        reason = self.unavailable(name)
        if reason:
            row = Row(inst, name, note=f"not available ({reason})")
            self.rows.append(row)
            return row

        return quietly(
            lambda: self.time_row(inst, name, lambda: fn(*args), lambda r: check_plan(inst, r))
        )

    def run_instance(self, inst: Instance) -> None:
        self.log(f"  {inst.label}")
        lists = (inst.supply, inst.demand, inst.costs)
        # the peers first: the optimum
        prepared = prepare_emd(inst)
        emd = self.time_row(inst, EMD, lambda: run_emd(inst, prepared))
        peers = [emd]
        if inst.cells <= LINPROG_MAX_CELLS:
            peers.append(self.time_row(inst, LINPROG, lambda: run_linprog(inst)))
        peers.append(self.time_row(inst, ORTOOLS, lambda: run_ortools(inst)))
        for row in peers:
            if row.total is not None:
                row.total = round(row.total)
        if emd.total is not None:
            self.optimum[inst.label] = emd.total
            for row in peers[1:]:
                if row.total is not None and row.total != emd.total:
                    row.note = f"optimum differs from ot.emd ({emd.total})"
                    self.log(f"    WARNING {row.method}: {row.total} != ot.emd {emd.total}")

        vam_plan = None
        for name, fn in MORVANE_METHODS:
            row = self.morvane_row(inst, name, fn, lists)
            if name == "morvane solve_vam" and row.seconds is not None:
                vam_plan = morvane.solve_vam(*lists)[1]
        if vam_plan is not None:
            self.morvane_row(inst, MODI_ALONE, morvane.optimize_modi, (*lists, vam_plan))
        else:
            reason = self.unavailable(MODI_ALONE) or "solve_vam failed"
            self.rows.append(Row(inst, MODI_ALONE, note=f"not available ({reason})"))
        self.morvane_row(inst, OPTIMAL_PLAN, optimal_plan, lists)

        if (inst.m, inst.n) == NUMPY_LINE_SHAPE:
            arrays = (np.array(inst.supply), np.array(inst.demand), inst.costs_np)
            for name, fn in [*MORVANE_METHODS[2:], (OPTIMAL_PLAN, optimal_plan)]:
                self.morvane_row(inst, name + NUMPY_SUFFIX, fn, arrays)

        if inst.cells <= MODEL_MAX_CELLS:
            for name, fn in MODEL_METHODS:
                self.time_row(inst, name, lambda fn=fn: fn(*lists), lambda r: check_plan(inst, r))

    def finish_rows(self) -> None:
        emd_time = {r.inst.label: r.seconds for r in self.rows if r.method == EMD}
        for row in self.rows:
            base = emd_time.get(row.inst.label)
            if row.seconds is not None and base:
                row.ratio = row.seconds / base
            opt = self.optimum.get(row.inst.label)
            if row.total is not None and opt:
                row.gap = 100.0 * (row.total - opt) / opt


# ---------------------------------------------------------------------------
# The 3x3 example and conversion throughput
# ---------------------------------------------------------------------------


def per_call(stmt: str, namespace: dict, repeat: int) -> float:
    """Median seconds per call of `stmt` (timeit; each repeat lasts >= 0.2 s)."""
    timer = timeit.Timer(stmt, globals=namespace)
    number, _ = timer.autorange()
    return statistics.median(timer.repeat(repeat=repeat, number=number)) / number


def example_bench(available: dict[str, str | None], repeat: int) -> list[dict]:
    s, d, c = EXAMPLE
    namespace = {"morvane": morvane, "model": model, "s": s, "d": d, "c": c}
    namespace["a"] = EXAMPLE_ALLOCATION
    calls = [
        ("solve_nwcr", "solve_nwcr(s, d, c)"),
        ("solve_least_cost", "solve_least_cost(s, d, c)"),
        ("solve_vam", "solve_vam(s, d, c)"),
        ("optimize_modi", "optimize_modi(s, d, c, a)"),
    ]
    out = []
    for name, call in calls:
        entry = {"function": name, "morvane": None, "model": None, "note": available[name]}
        entry["model"] = per_call("model." + call, namespace, repeat)
        if available[name] is None:
            entry["morvane"] = per_call("morvane." + call, namespace, repeat)
        out.append(entry)
    return out


def conversion_bench(size: int, budget: float) -> list[dict]:
    rng = np.random.default_rng(20240605)
    base = rng.integers(1, 1001, size=(size, size), dtype=np.int64)
    inputs = [
        ("list of lists of int", base.tolist()),
        ("NumPy int32", base.astype(np.int32)),
        ("NumPy int64", base),
    ]
    out = []
    for name, costs in inputs:
        timing = measure(lambda costs=costs: morvane.solve_nwcr([1], [1], costs), budget, 60.0)
        out.append(
            {
                "input": name,
                "elements": size * size,
                "seconds": timing.seconds,
                "rate": size * size / timing.seconds,
            }
        )
    return out


# ---------------------------------------------------------------------------
# Targets
# ---------------------------------------------------------------------------


def find(rows: list[Row], method: str, m: int, n: int, kind: str) -> Row | None:
    for row in rows:
        if row.method == method and (row.inst.m, row.inst.n, row.inst.kind) == (m, n, kind):
            return row
    return None


GENERATED_SECTIONS = (
    "Targets",
    "All instances",
    "3×3 worked example, per call",
    "Conversion throughput",
)


def kept_sections(path: Path) -> list[str]:
    """The `## ` sections of an existing bench.md that this script does not write."""
    if not path.exists():
        return []
    sections = re.split(r"(?m)^(?=## )", path.read_text())[1:]
    return [
        section.rstrip("\n") + "\n"
        for section in sections
        if section.split("\n", 1)[0].removeprefix("## ").strip() not in GENERATED_SECTIONS
    ]


def targets(rows, example, conversion) -> list[tuple[str, str, bool | None]]:
    """(target, what was measured, holds); holds is None when it could not be measured."""
    out = []
    for kind in (BALANCED, MORE_SUPPLY, NONDEGENERATE):
        for method, limit in (
            ("morvane solve_vam+optimize_modi", 2.0),
            ("morvane solve_vam", 0.2),
            (OPTIMAL_PLAN + NUMPY_SUFFIX, 2.0),
        ):
            row = find(rows, method, 1000, 1000, kind)
            short = method.removeprefix("morvane ")
            target = f"{short} at 1000×1000 {kind} ≤ {limit}× ot.emd" + (
                ", at the optimum" if "modi" in method or method.startswith(OPTIMAL_PLAN) else ""
            )
            if row is None or row.ratio is None:
                out.append((target, "not measured" if row is None else row.note, None))
            else:
                measured = f"{row.ratio:.3g}× ({ms(row.seconds)} ms), gap {row.gap:.1f} %"
                holds = row.ratio <= limit
                if ("modi" in method or method.startswith(OPTIMAL_PLAN)) and row.gap:
                    # the target is about the optimum: a faster plan that is not it does not count
                    measured += ": the plan is not the optimum"
                    holds = False
                out.append((target, measured, holds))
    for method in ("morvane solve_least_cost", "morvane solve_vam"):
        for kind in (BALANCED, MORE_SUPPLY):
            short = method.removeprefix("morvane ")
            target = f"{short} {kind}: ×≤4.5 per doubling, 500→1000→2000"
            times = [find(rows, method, k, k, kind) for k in (500, 1000, 2000)]
            if any(t is None or t.seconds is None for t in times):
                out.append((target, "not measured", None))
                continue
            steps = [times[1].seconds / times[0].seconds, times[2].seconds / times[1].seconds]
            measured = " then ".join(f"×{x:.2f}" for x in steps)
            out.append((target, measured, max(steps) <= 4.5))
    for entry in example:
        target = f"3×3 {entry['function']} ≤ 2 µs per call, ≥ 50× faster than the model"
        if entry["morvane"] is None:
            out.append((target, f"not available ({entry['note']})", None))
            continue
        speedup = entry["model"] / entry["morvane"]
        measured = f"{entry['morvane'] * 1e6:.2f} µs, {speedup:.0f}× the model"
        out.append((target, measured, entry["morvane"] <= 2e-6 and speedup >= 50))
    for entry in conversion:
        limit = 50e6 if entry["input"].startswith("list") else 500e6
        target = f"conversion, {entry['input']}: ≥ {limit / 1e6:.0f} M elements/s"
        measured = f"{entry['rate'] / 1e6:.0f} M/s ({entry['elements']:,} elements)"
        out.append((target, measured, entry["rate"] >= limit))
    return out


# ---------------------------------------------------------------------------
# Output
# ---------------------------------------------------------------------------


def ms(seconds: float) -> str:
    value = seconds * 1e3
    if value >= 100:
        return f"{value:.0f}"
    if value >= 1:
        return f"{value:.3g}"
    return f"{value:.3f}"


def table_cells(row: Row) -> list[str]:
    return [
        row.method,
        row.inst.label,
        ms(row.seconds) if row.seconds is not None else "—",
        f"{row.gap:.2f}" if row.gap is not None else "—",
        f"{row.ratio:.3g}" if row.ratio is not None else "—",
        str(row.total) if row.total is not None else "—",
        str(row.samples) if row.samples else "—",
        row.note,
    ]


# the gap beside the time: a fast plan far from the optimum is not a fast solution
HEADER = ["method", "size", "time (ms)", "gap %", "× ot.emd", "total", "runs", "note"]


TEXT_COLUMNS = ("method", "size", "note", "target", "measured", "function", "input")


def text_table(header: list[str], lines: list[list[str]], group: int | None = None) -> str:
    """Aligned plain-text table; a blank line wherever column `group` changes."""
    widths = [max(len(h), *(len(line[k]) for line in lines)) for k, h in enumerate(header)]
    right = {k for k, h in enumerate(header) if h not in TEXT_COLUMNS}

    def fmt(cells):
        parts = [
            c.rjust(widths[k]) if k in right else c.ljust(widths[k]) for k, c in enumerate(cells)
        ]
        return "  ".join(parts).rstrip()

    out = [fmt(header), fmt(["-" * w for w in widths])]
    previous = None
    for line in lines:
        if group is not None:
            if previous is not None and line[group] != previous:
                out.append("")
            previous = line[group]
        out.append(fmt(line))
    return "\n".join(out)


def markdown_table(header: list[str], lines: list[list[str]]) -> str:
    out = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    out += ["| " + " | ".join(c.replace("|", "\\|") for c in line) + " |" for line in lines]
    return "\n".join(out)


def machine_info() -> dict[str, str]:
    cpu = "unknown"
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    versions = {}
    for package in ("numpy", "scipy", "pot", "ortools", "matplotlib"):
        try:
            versions[package] = importlib.metadata.version(package)
        except importlib.metadata.PackageNotFoundError:
            versions[package] = "?"
    commit = subprocess.run(
        ["git", "-C", str(ROOT), "rev-parse", "--short", "HEAD"],
        capture_output=True,
        text=True,
        check=False,
    ).stdout.strip()
    compiler = build_type = "?"
    cache = Path(morvane.__file__).parent / "CMakeCache.txt"
    if cache.exists():
        for line in cache.read_text().splitlines():
            if line.startswith("CMAKE_BUILD_TYPE:"):
                build_type = line.split("=", 1)[1] or "?"
            if line.startswith("CMAKE_CXX_COMPILER:"):
                path = line.split("=", 1)[1]
                version = subprocess.run(
                    [path, "--version"], capture_output=True, text=True, check=False
                ).stdout.splitlines()
                compiler = version[0] if version else path
    mem_kib = 0
    try:
        for line in Path("/proc/meminfo").read_text().splitlines():
            if line.startswith("MemTotal:"):
                mem_kib = int(line.split()[1])
    except OSError:
        pass
    return {
        "CPU": cpu,
        "cores": str(os.cpu_count()),
        "memory": f"{mem_kib / 2**20:.0f} GiB",
        "OS": platform.platform(),
        "Python": f"{platform.python_implementation()} {platform.python_version()}",
        "morvane": f"commit {commit or '?'}, {build_type} build, {compiler}",
        "packages": ", ".join(f"{k} {v}" for k, v in versions.items()),
    }


PLOT_METHODS = [
    ("morvane solve_nwcr", "tab:gray", "o"),
    ("morvane solve_least_cost", "tab:orange", "o"),
    ("morvane solve_vam", "tab:green", "o"),
    ("morvane solve_vam+optimize_modi", "tab:red", "o"),
    (MODI_ALONE, "tab:pink", "o"),
    (OPTIMAL_PLAN, "tab:cyan", "D"),
    (EMD, "black", "s"),
    (LINPROG, "tab:blue", "s"),
    (ORTOOLS, "tab:purple", "s"),
    ("model solve_vam", "tab:olive", "^"),
    ("model solve_vam+optimize_modi", "tab:brown", "^"),
]


def plot(rows: list[Row], path: Path, title: str) -> None:
    """Time against size above, the gap to the optimum of the same runs below.

    A run of a MODI method (or optimal_plan) that did not reach the optimum is drawn as an X,
    not joined to the others, with its gap written beside it: it is faster than ot.emd only
    because it stopped early.
    """
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, (ax, gap_ax) = plt.subplots(
        2, 1, figsize=(11, 10), dpi=110, sharex=True, gridspec_kw={"height_ratios": [3, 1.3]}
    )
    for method, color, marker in PLOT_METHODS:
        timed = [r for r in rows if r.method == method and r.seconds is not None]
        if not timed:
            continue
        ends_at_optimum = "optimize_modi" in method or method.startswith(OPTIMAL_PLAN)
        early = [r for r in timed if ends_at_optimum and r.gap]
        timed = [r for r in timed if r not in early]

        def points(keep, rows=timed):
            return sorted((r.inst.cells, r.seconds) for r in rows if keep(r))

        square = points(lambda r: r.inst.kind == BALANCED and r.inst.m == r.inst.n)
        nondegenerate = points(lambda r: r.inst.kind == NONDEGENERATE)
        others = points(
            lambda r: r.inst.kind not in (BALANCED, NONDEGENERATE) or r.inst.m != r.inst.n
        )
        labelled = False
        for line, style in ((square, "-"), (nondegenerate, "--")):
            if len(line) < 2:
                others += line
                continue
            xs, ys = zip(*line, strict=True)
            ax.plot(
                xs,
                ys,
                linestyle=style,
                color=color,
                marker=marker,
                label=None if labelled else method,
                linewidth=1.6 if style == "-" else 1.1,
                markersize=5 if style == "-" else 4,
            )
            labelled = True
        if others:
            xs, ys = zip(*others, strict=True)
            ax.scatter(
                xs,
                ys,
                color=color,
                marker=marker,
                facecolors="none",
                s=36,
                label=None if labelled else method,
            )
            labelled = True
        offsets: dict[int, int] = {}  # labels at one size, stacked
        for r in sorted(early, key=lambda r: -r.seconds):
            ax.scatter(
                r.inst.cells,
                r.seconds,
                color=color,
                marker="X",
                s=60,
                label=None if labelled else method,
            )
            labelled = True
            if method == "morvane solve_vam+optimize_modi" and r.inst.m == r.inst.n:
                stacked = offsets.get(r.inst.cells, 0)
                offsets[r.inst.cells] = stacked + 1
                ax.annotate(
                    f"+{r.gap:.0f} % ({r.inst.kind})",
                    (r.inst.cells, r.seconds),
                    textcoords="offset points",
                    xytext=(7, -3 - 10 * stacked),
                    fontsize=7,
                    color=color,
                )
        gaps = sorted(
            (r.inst.cells, r.gap) for r in rows if r.method == method and r.gap is not None
        )
        if gaps and not method.startswith("model"):
            xs, ys = zip(*gaps, strict=True)
            gap_ax.scatter(xs, ys, color=color, marker=marker, s=22, alpha=0.8)
    ax.set_xscale("log")
    ax.set_yscale("log")
    ax.set_ylabel("time per call (s), median")
    ax.set_title(title, fontsize=10)
    ax.grid(True, which="major", alpha=0.4)
    ax.grid(True, which="minor", alpha=0.12)
    ax.legend(fontsize=8, loc="upper left")
    ax.text(
        0.99,
        0.01,
        "solid: balanced square (bal); dashed: non-degenerate square (ND); hollow markers:"
        " unbalanced and rectangular;\nX: a MODI run that stopped early, not at the optimum"
        " (beside it: its gap, for square solve_vam+optimize_modi runs; all gaps below)",
        transform=ax.transAxes,
        ha="right",
        va="bottom",
        fontsize=8,
        color="dimgray",
    )
    gap_ax.set_yscale("symlog", linthresh=1)
    gap_ax.set_ylim(-0.5, None)
    gap_ax.set_xlabel("cells m × n of the problem")
    gap_ax.set_ylabel("% above the optimum")
    gap_ax.set_title("the same runs: how far each plan is from the optimum", fontsize=9)
    gap_ax.grid(True, which="major", alpha=0.4)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


# ---------------------------------------------------------------------------
# Main
# ---------------------------------------------------------------------------


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="small, fast subset (smoke use)")
    parser.add_argument(
        "--output-dir",
        type=Path,
        help="where bench.png and bench.md go (default: docs/, or a temporary folder with --quick)",
    )
    args = parser.parse_args()
    out_dir = args.output_dir or (
        Path(tempfile.mkdtemp(prefix="morvane-bench-")) if args.quick else ROOT / "docs"
    )
    out_dir.mkdir(parents=True, exist_ok=True)

    started = datetime.datetime.now(datetime.UTC)
    load_before = os.getloadavg()
    bench = Bench(args.quick)
    for name, reason in bench.available.items():
        if reason:
            bench.log(f"morvane.{name} is not available: {reason}")

    shapes = QUICK_SHAPES if args.quick else FULL_SHAPES
    bench.log("instances:")
    for seed, (m, n, kind) in enumerate(instance_plan(shapes), start=1):
        inst = make_instance(m, n, kind, seed)
        bench.run_instance(inst)
        del inst
        gc.collect()
    bench.finish_rows()

    bench.log("3×3 example (timeit) ...")
    example = example_bench(bench.available, repeat=3 if args.quick else 7)
    bench.log("conversion ...")
    conversion = conversion_bench(500 if args.quick else 2000, bench.budget)
    verdicts = targets(bench.rows, example, conversion)
    load_after = os.getloadavg()

    lines = [table_cells(r) for r in bench.rows]
    example_header = ["function", "morvane (µs/call)", "model (µs/call)", "model ÷ morvane"]
    example_lines = [
        [
            e["function"],
            f"{e['morvane'] * 1e6:.3f}" if e["morvane"] is not None else "—",
            f"{e['model'] * 1e6:.1f}",
            f"{e['model'] / e['morvane']:.0f}" if e["morvane"] is not None else "—",
        ]
        for e in example
    ]
    conversion_header = ["input", "elements", "time (ms)", "M elements/s"]
    conversion_lines = [
        [e["input"], f"{e['elements']:,}", ms(e["seconds"]), f"{e['rate'] / 1e6:.0f}"]
        for e in conversion
    ]
    target_header = ["target", "measured", "holds"]
    target_lines = [
        [t, measured, {True: "yes", False: "NO", None: "—"}[holds]]
        for t, measured, holds in verdicts
    ]

    print(text_table(HEADER, lines, group=1))
    print("\n3×3 worked example, per call (timeit)")
    print(text_table(example_header, example_lines))
    print("\nconversion, solve_nwcr([1], [1], costs)")
    print(text_table(conversion_header, conversion_lines))
    print("\ntargets")
    print(text_table(target_header, target_lines))

    info = machine_info()
    title = f"morvane vs peers — {info['CPU']}, {info['cores']} cores, {info['Python']}"
    plot(bench.rows, out_dir / "bench.png", title)
    md = [
        "# morvane benchmark against its peers",
        "",
        f"Written by `python3.12 bench/bench_peers.py{' --quick' if args.quick else ''}` on "
        f"{started:%Y-%m-%d %H:%M} UTC.",
        "",
        *(f"- **{k}**: {v}" for k, v in info.items()),
        f"- **load average** (1, 5, 15 min) before: {', '.join(f'{x:.2f}' for x in load_before)};"
        f" after: {', '.join(f'{x:.2f}' for x in load_after)}",
        "",
        "Timings are medians of repeated `time.perf_counter` samples (`runs` of them) on a"
        " shared 2-core machine where other work may run at the same time: treat differences"
        " below ~20 % as noise.",
        "",
        "- morvane is called with Python lists of lists, as a user would: conversion, balancing"
        " and building the result are inside its time. Lines marked *[NumPy int64]* pass NumPy"
        " arrays instead.",
        "- `solve_vam+optimize_modi` is the whole job (VAM start, then MODI on it);"
        " `optimize_modi alone` starts from the VAM plan.",
        "- The peers get NumPy arrays of the problem already balanced as morvane balances it"
        " (a dummy column or row of zero costs), so every total compares. `ot.emd` runs on one"
        " thread; SciPy's `linprog` time includes building its sparse constraints and runs only"
        f" up to {LINPROG_MAX_CELLS:,} cells; OR-Tools' time includes adding the arcs.",
        f"- The pure-Python model (tests/model.py) runs only up to {MODEL_MAX_CELLS} cells.",
        "- `× ot.emd` is the time over ot.emd's on the same instance; `gap %` is the total's"
        " distance to the optimum (ot.emd's cost, checked against OR-Tools and SciPy). Read"
        " every time with its gap: a MODI run with a gap stopped early, and is fast because"
        " it stopped. A target about MODI holds only where its plan is the optimum.",
        "- `optimal_plan` is `morvane_optimal.optimal_plan`: its own network-simplex engine"
        " (64-bit integers, not MODI), then a check of optimality in exact integers.",
        "- Sizes: `bal` balanced, `S>D` supply exceeds demand (dummy column), `S<D` demand"
        " exceeds supply (dummy row). Costs 1..1000, supplies 1..1000, demands a random split"
        " of the demand total; fixed seeds. `ND`: balanced and non-degenerate by construction"
        " (supplies (m+1)·a+1 with a in 1..2, demands (m+1)·b, the last plus m: no subset of"
        " supplies sums to a subset of demands), so VAM's start is a spanning tree and MODI runs"
        " to the optimum. On the random instances VAM's start is often degenerate at large"
        " sizes (one positive cell short of m+n−1); MODI then starts from a topped-up basis"
        " and, as defined (the Python model's `optimize_modi_ending` gives the same plans),"
        " may stop early: see the gap column.",
        "",
        "![time against size](bench.png)",
        "",
        "## Targets",
        "",
        markdown_table(target_header, target_lines),
        "",
        "## All instances",
        "",
        markdown_table(HEADER, lines),
        "",
        "## 3×3 worked example, per call",
        "",
        "`solve_nwcr([20, 30, 25], [10, 25, 30], [[8, 6, 10], [9, 12, 13], [14, 9, 16]])` and"
        " the same for the other methods; `optimize_modi` starts from the least-cost plan"
        " `[[0, 20, 0, 0], [10, 0, 20, 0], [0, 5, 10, 10]]`. Median of `timeit` repeats.",
        "",
        markdown_table(example_header, example_lines),
        "",
        "## Conversion throughput",
        "",
        "`solve_nwcr([1], [1], costs)` converts the whole cost matrix and reads one cost,"
        " so its time is the conversion.",
        "",
        markdown_table(conversion_header, conversion_lines),
        "",
    ]
    # Sections written by the other benchmarks (bench_modi_peers.py, bench_optimal.py) stay.
    md += kept_sections(out_dir / "bench.md")
    (out_dir / "bench.md").write_text("\n".join(md))
    print(f"\nwrote {out_dir / 'bench.png'} and {out_dir / 'bench.md'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
