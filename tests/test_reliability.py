"""Reliability: no leak, no crash on exhausted memory, safe under threads, no hang, Ctrl-C.

The processes that may run long, hang, or run out of memory are started as child processes
with a generous timeout, so that a fault fails its test instead of the whole run. The child
processes print what they measured as JSON; the figures are in the test's output (-s) or the
JUnit properties.
"""

from __future__ import annotations

import gc
import json
import os
import random
import runpy
import subprocess
import sys
import threading
import tracemalloc
from pathlib import Path

import pytest

import model
import morvane
from support import EXAMPLE, FUNCTIONS, Index, IndexRaises, outcome

# Minutes of child processes, memory probes and signals: run with `pytest -m slow`.
pytestmark = pytest.mark.slow

EXAMPLE_ALLOCATION = [[0, 20, 0, 0], [10, 0, 20, 0], [0, 5, 10, 10]]
TESTS = Path(__file__).resolve().parent
SCRIPTS = TESTS / "scripts"  # the child processes' programs


def sanitized():
    """True under tools/sanitize: ASan keeps freed memory in quarantine, so memory figures
    measure ASan, not the module."""
    with open("/proc/self/maps") as maps:
        return "libasan" in maps.read()


# The models of the four functions; MODI with the module's ending rules.
MODELS = {
    "solve_nwcr": model.solve_nwcr,
    "solve_least_cost": model.solve_least_cost,
    "solve_vam": model.solve_vam,
    "optimize_modi": model.optimize_modi_ending,
}


def run_child(script, *args, timeout):
    """Runs tests/scripts/`script` in a fresh interpreter with the same module; its last stdout
    line is JSON."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(
        [str(Path(morvane.__file__).resolve().parent), str(TESTS), env.get("PYTHONPATH", "")]
    )
    # Under ASan, an allocation that the system refuses must come back as a failure too.
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":allocator_may_return_null=1"
    return subprocess.run(
        [sys.executable, str(SCRIPTS / script), *map(str, args)],
        capture_output=True,
        text=True,
        timeout=timeout,
        env=env,
        check=False,
    )


def child_report(result):
    assert result.returncode == 0, (
        f"exit {result.returncode}\n{result.stdout[-2000:]}\n{result.stderr[-4000:]}"
    )
    return json.loads(result.stdout.strip().splitlines()[-1])


# --- memory measures ----------------------------------------------------------------------------


# Bytes that malloc has handed out and not yet had back (C++ vectors included): the measure
# the child processes take, from their own module.
heap_in_use = runpy.run_path(str(SCRIPTS / "child_heap.py"))["heap"]


def rss():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def objects_within(value, found=None):
    """`value` and every object reachable through its lists, tuples and dicts, but the
    interpreter's shared small ints and singletons."""
    found = [] if found is None else found
    if value is None or isinstance(value, bool) or (type(value) is int and -5 <= value <= 256):
        return found  # shared by the whole interpreter: their counts move with anything
    found.append(value)
    if isinstance(value, (list, tuple)):
        for item in value:
            objects_within(item, found)
    elif isinstance(value, dict):
        for item in value.values():
            objects_within(item, found)
    return found


# --- leaks --------------------------------------------------------------------------------------


def leak_problem():
    """A balanced 24 x 24 problem whose ints are not immortal, so their references count."""
    rng = random.Random(6)
    supply = [1000 + rng.randrange(500) for _ in range(24)]
    demand = [1000 + rng.randrange(500) for _ in range(23)]
    demand.append(sum(supply) - sum(demand))
    costs = [[300 + rng.randrange(700) for _ in range(24)] for _ in range(24)]
    return supply, demand, costs


def leak_case(name, kind):
    """(positional args, keyword args, expected exception class names or None for a result)."""
    supply, demand, costs = leak_problem()
    modi = name == "optimize_modi"
    tail = [model.solve_nwcr(supply, demand, costs)[1]] if modi else []
    if kind == "result":
        # Some elements run __index__, so the general conversion path is covered too.
        supply[3] = Index(supply[3])
        return [supply, demand, costs, *tail], {}, None
    if kind == "binding":
        return [supply, demand], {"cost": costs, "demand": demand}, {"TypeError"}
    if kind == "conversion":
        # Everything before the last element of the last argument converts.
        last = (tail or [costs])[-1]
        last[-1] = last[-1] + ["x"]
        return [supply, demand, costs, *tail], {}, {"TypeError"}
    if kind == "overflow":
        costs[-1][-1] = 2**40
        return [supply, demand, costs, *tail], {}, {"OverflowError"}
    if kind == "raises":
        costs[-1][-1] = IndexRaises()
        return [supply, demand, costs, *tail], {}, {"LookupError"}
    if kind == "method-failure":
        return [[-1000], [-1000], [[7000]]], {}, {"ValueError"}
    if kind == "internal":
        return [[5000], [], [], *([[]] if modi else [])], {}, {"InternalFailure"}
    if kind == "memory":
        zeros = [0] * 200_000
        if modi:
            # The padded allocation is one empty row; a basis of m x n cells cannot be had. An
            # implementation without one reads allocation row 1, which does not exist.
            return [zeros, list(zeros), [[]], []], {}, {"MemoryError", "InternalFailure"}
        return [zeros, list(zeros), []], {}, {"MemoryError"}
    raise AssertionError(kind)


LEAK_KINDS = [
    "result",
    "binding",
    "conversion",
    "overflow",
    "raises",
    "method-failure",
    "internal",
    "memory",
]
LEAK_CASES = [
    (name, kind)
    for name in FUNCTIONS
    for kind in LEAK_KINDS
    if not (name == "optimize_modi" and kind == "method-failure")
]


@pytest.mark.parametrize(("name", "kind"), LEAK_CASES)
def test_repeated_calls_leave_memory_and_references_flat(name, kind, record_property):
    args, kwargs, expected = leak_case(name, kind)
    function = getattr(morvane, name)
    iterations = 300 if kind == "memory" else 2_000

    def calls(count):
        for _ in range(count):
            try:
                function(*args, **kwargs)
            except BaseException as error:  # every kind of failure is repeated
                if type(error).__name__ not in (expected or ()):
                    raise

    calls(50)  # caches, arenas and the once-per-process objects settle
    tracked = objects_within(args) + objects_within(kwargs)
    gc.collect()
    references = [sys.getrefcount(obj) for obj in tracked]
    heap, resident = heap_in_use(), rss()
    calls(iterations)
    gc.collect()
    heap_growth, rss_growth = heap_in_use() - heap, rss() - resident

    tracemalloc.start()
    try:
        calls(200)  # the interpreter's own caches settle under tracing too
        traced = tracemalloc.get_traced_memory()[0]
        calls(iterations // 4)
        traced_growth = tracemalloc.get_traced_memory()[0] - traced
    finally:
        tracemalloc.stop()

    record_property("iterations", iterations)
    record_property("heap_growth", heap_growth)
    record_property("rss_growth", rss_growth)
    record_property("traced_growth", traced_growth)
    print(
        f"{name} {kind}: {iterations} calls, heap {heap_growth:+d} B, rss {rss_growth:+d} B, "
        f"traced {traced_growth:+d} B over {iterations // 4}"
    )
    assert [sys.getrefcount(obj) for obj in tracked] == references
    assert traced_growth < 16_384
    if not sanitized():
        # A leak of one small block per call shows here; a leaked problem or result in both.
        assert heap_growth < 32_768
        assert rss_growth < 4 * 2**20


# --- threads ------------------------------------------------------------------------------------


def thread_cases():
    """(name, args) of every outcome: results of several sizes, each kind of failure."""
    rng = random.Random(12)
    cases = []
    for size in [1, 2, 3, 5, 8, 30]:
        for _ in range(2):
            m, n = size, max(1, size + rng.randrange(-1, 2))
            supply = [rng.randrange(0, 40) for _ in range(m)]
            demand = [rng.randrange(0, 40) for _ in range(n)]
            costs = [[rng.randrange(0, 9) for _ in range(n)] for _ in range(m)]
            if rng.random() < 0.3:
                costs[-1] = costs[-1][:-1]  # ragged
            try:
                allocation = model.solve_nwcr(supply, demand, costs)[1]
            except (ValueError, model.ModelInternalFailure):
                allocation = []
            # Python code (Index.__index__) runs inside the conversion: threads switch there.
            supply = [Index(v) if k % 2 else v for k, v in enumerate(supply)]
            for name in FUNCTIONS:
                cases.append(
                    (
                        name,
                        [supply, demand, costs] + ([allocation] if name == "optimize_modi" else []),
                    )
                )
    for name in FUNCTIONS:
        tail = [[]] if name == "optimize_modi" else []
        cases += [
            (name, [[5], [], [], *tail]),  # InternalFailure
            (name, [[1.5], [1], [[1]], *tail]),  # TypeError in conversion
            (name, [[1], [2**31], [[1]], *tail]),  # OverflowError
            (name, [[1], [1]]),  # binding
        ]
        if name != "optimize_modi":
            cases.append((name, [[-1], [-1], [[7]]]))  # ValueError
    return cases


def test_threads_get_the_serial_results(record_property):
    cases = thread_cases()
    serial = [outcome(getattr(morvane, name), *args) for name, args in cases]
    threads_count, rounds = 8, 20
    mismatches = []
    errors = []
    start = threading.Barrier(threads_count)

    def work(seed):
        try:
            order = list(range(len(cases)))
            rng = random.Random(seed)
            start.wait()
            for _ in range(rounds):
                rng.shuffle(order)
                for k in order:
                    name, args = cases[k]
                    got = outcome(getattr(morvane, name), *args)
                    if got != serial[k]:
                        mismatches.append((name, args, got, serial[k]))
        except BaseException as error:  # reported below
            errors.append(error)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        threads = [threading.Thread(target=work, args=(seed,)) for seed in range(threads_count)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(timeout=600)
    finally:
        sys.setswitchinterval(interval)
    assert not any(thread.is_alive() for thread in threads), "deadlock: threads still running"
    assert not errors
    assert not mismatches[:3]
    calls = threads_count * rounds * len(cases)
    record_property("thread_calls", calls)
    print(f"{threads_count} threads, {calls} calls, all equal to the serial results")


# --- memory exhaustion --------------------------------------------------------------------------


@pytest.mark.parametrize("shape", ["zeros", "dummy-destination", "dummy-source", "shared-rows"])
@pytest.mark.parametrize("name", FUNCTIONS)
def test_an_allocation_that_cannot_be_had_is_a_memory_error(name, shape):
    small = [*EXAMPLE, EXAMPLE_ALLOCATION] if name == "optimize_modi" else list(EXAMPLE)
    report = child_report(run_child("exhaustion.py", name, shape, json.dumps(small), timeout=300))
    if name == "optimize_modi":
        # Without a basis of m x n cells the call reads allocation row 1, which is missing.
        assert report["first"] in ("MemoryError", "InternalFailure")
    else:
        assert report["first"] == "MemoryError"
    assert outcome(MODELS[name], *small) == ("ok", tuple(report["after"]))


def available_memory():
    with open("/proc/meminfo") as meminfo:
        for line in meminfo:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) * 1024
    return 0


# Refused only what cannot fit in the memory available: 33000 shared rows of 50000 zeros are
# 6.6 GB once converted, more than a quarter of this machine's memory but far from all of it.
@pytest.mark.skipif(sanitized(), reason="ASan's own bookkeeping multiplies the memory")
def test_a_matrix_that_fits_in_the_memory_available_converts():
    if available_memory() < 12 * 2**30:
        pytest.skip("needs 12 GB of available memory")
    result = run_child("fits.py", 33_000, timeout=300)
    assert result.returncode == 0, result.stderr[-2000:]
    assert result.stdout.strip() == "(0, [[1]])"


# --- never hangs --------------------------------------------------------------------------------


def test_optimize_modi_ends_on_degenerate_and_irregular_inputs(record_property):
    count = 10_000
    try:
        result = run_child("never_hangs.py", 6, count, timeout=120)
    except subprocess.TimeoutExpired as timeout:
        stderr = timeout.stderr.decode() if isinstance(timeout.stderr, bytes) else timeout.stderr
        last = (stderr or "").strip().splitlines()[-1:]
        pytest.fail(f"optimize_modi did not end on case {last} (seed 6)")
    outcomes = child_report(result)
    record_property("modi_cases", outcomes)
    print(f"optimize_modi ended on {count} + 2 inputs: {outcomes}")
    assert sum(outcomes.values()) == count + 2
    assert outcomes.get("result", 0) > count // 4  # the inputs reach the iterations


# --- Ctrl-C -------------------------------------------------------------------------------------


@pytest.mark.parametrize("how", ["sigint-from-outside", "setitimer"])
@pytest.mark.parametrize("name", ["solve_least_cost", "solve_vam", "optimize_modi"])
def test_ctrl_c_ends_a_long_call_promptly_and_cleanly(name, how, record_property):
    small = [*EXAMPLE, EXAMPLE_ALLOCATION] if name == "optimize_modi" else list(EXAMPLE)
    size, rounds = 3000, 3
    report = child_report(
        run_child("interrupt_call.py", name, how, size, rounds, json.dumps(small), timeout=600)
    )
    record_property("ctrl_c", report["latencies"])
    print(
        f"{name} {size}x{size}, {how}: ended {report['latencies']} s after the signal;"
        f" heap {report['heap_before']} -> {report['heap_after']} B"
    )
    assert report["endings"] == ["KeyboardInterrupt"] * rounds
    # Each time the signal came after the conversion and was taken inside the method.
    assert report["inside"] == [True] * rounds
    assert report["references_kept"]
    assert outcome(MODELS[name], *small) == ("ok", tuple(report["after"]))
    if not sanitized():
        # The problem alone is megabytes in the method; nothing of it stays behind.
        assert report["heap_after"] - report["heap_before"] < 2**20


# Converting the arguments polls for signals too, so Ctrl-C ends a long conversion at once
# and leaves nothing of it behind.
@pytest.mark.parametrize("how", ["sigint-from-outside", "setitimer"])
@pytest.mark.parametrize("case", ["supply", "costs"])
def test_ctrl_c_ends_a_long_conversion_promptly_and_cleanly(case, how, record_property):
    rounds = 3
    report = child_report(run_child("interrupt_conversion.py", case, how, rounds, timeout=300))
    record_property("ctrl_c", report["latencies"])
    print(f"{case}, {how}: ended {report['latencies']} s after the signal")
    assert report["endings"] == ["KeyboardInterrupt"] * rounds
    assert max(report["latencies"]) < 1.0  # a conversion takes seconds
    assert tuple(report["after"]) == (26, [[0, 3, 4], [4, 1, 0]])
    if not sanitized():
        assert report["heap_after"] - report["heap_before"] < 2**20
