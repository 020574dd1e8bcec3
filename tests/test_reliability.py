"""Reliability: no leak, no crash on exhausted memory, safe under threads, no hang, Ctrl-C.

The processes that may run long, hang, or run out of memory are started as child processes
with a generous timeout, so that a fault fails its test instead of the whole run. The child
processes print what they measured as JSON; the figures are in the test's output (-s) or the
JUnit properties.
"""

from __future__ import annotations

import ctypes
import gc
import json
import os
import random
import subprocess
import sys
import textwrap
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


def run_child(code, *args, timeout):
    """Runs `code` in a fresh interpreter with the same module; its last stdout line is JSON."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(
        [str(Path(morvane.__file__).resolve().parent), str(TESTS), env.get("PYTHONPATH", "")]
    )
    # Under ASan, an allocation that the system refuses must come back as a failure too.
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":allocator_may_return_null=1"
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code), *map(str, args)],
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


class _Mallinfo2(ctypes.Structure):
    _fields_ = [
        (field, ctypes.c_size_t)
        for field in (
            "arena",
            "ordblks",
            "smblks",
            "hblks",
            "hblkhd",
            "usmblks",
            "fsmblks",
            "uordblks",
            "fordblks",
            "keepcost",
        )
    ]


_libc = ctypes.CDLL(None)
_libc.mallinfo2.restype = _Mallinfo2


def heap_in_use():
    """Bytes that malloc has handed out and not yet had back (C++ vectors included)."""
    info = _libc.mallinfo2()
    return info.uordblks + info.hblkhd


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

EXHAUSTION_CODE = """
    import json, sys
    import morvane
    name, shape = sys.argv[1], sys.argv[2]
    zeros = [0] * 200_000
    ones = [1] * 200_000
    supply, demand, costs = {
        "zeros": (zeros, list(zeros), None),  # 200000 x 200000 cells, nothing to ship
        "dummy-destination": (ones, [0] * 200_000, None),  # one more column
        "dummy-source": (zeros, ones, None),  # one more row
        "shared-rows": ([1], [1], [zeros] * 200_000),  # 160 GB of costs once converted
    }[shape]
    if costs is not None:
        args = [supply, demand, costs] + ([[[1]]] if name == "optimize_modi" else [])
    else:
        args = [supply, demand, []] if name != "optimize_modi" else [supply, demand, [[]], []]
    try:
        getattr(morvane, name)(*args)
        first = "result"
    except BaseException as error:
        first = type(error).__name__
    after = getattr(morvane, name)(*json.loads(sys.argv[3]))
    print(json.dumps({"first": first, "after": after}))
"""


@pytest.mark.parametrize("shape", ["zeros", "dummy-destination", "dummy-source", "shared-rows"])
@pytest.mark.parametrize("name", FUNCTIONS)
def test_an_allocation_that_cannot_be_had_is_a_memory_error(name, shape):
    small = [*EXAMPLE, EXAMPLE_ALLOCATION] if name == "optimize_modi" else list(EXAMPLE)
    report = child_report(run_child(EXHAUSTION_CODE, name, shape, json.dumps(small), timeout=300))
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


FITS_CODE = """
    import sys
    import morvane
    rows = int(sys.argv[1])
    print(morvane.solve_nwcr([1], [1], [[0] * 50_000] * rows))
"""


# Refused only what cannot fit in the memory available: 33000 shared rows of 50000 zeros are
# 6.6 GB once converted, more than a quarter of this machine's memory but far from all of it.
@pytest.mark.skipif(sanitized(), reason="ASan's own bookkeeping multiplies the memory")
def test_a_matrix_that_fits_in_the_memory_available_converts():
    if available_memory() < 12 * 2**30:
        pytest.skip("needs 12 GB of available memory")
    result = run_child(FITS_CODE, 33_000, timeout=300)
    assert result.returncode == 0, result.stderr[-2000:]
    assert result.stdout.strip() == "(0, [[1]])"


# --- never hangs --------------------------------------------------------------------------------

NEVER_HANGS_CODE = """
    import json, random, sys
    import morvane
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    MAX = 2**31 - 1
    # The inputs on which the literal search, or the literal iterations, go on for ever.
    fixed = [
        ([20, 30, 25], [10, 25, 30], [[8, 6, 10], [9, 12, 13], [14, 9, 16]],
         [[0, 20, 0], [10, 0, 20], [0, 5, 10]]),
        ([15, 15, 15], [20, 10, 15], [[1, 7, 3], [7, 5, 3], [1, 6, 6]],
         [[15, 0, 0], [5, 10, 0], [0, 0, 15]]),
    ]

    def value(rng, flavour):
        if flavour == "ties":
            return rng.choice([0, 0, 1, 2])
        if flavour == "edge":
            return rng.choice([0, 1, 5, MAX, -MAX - 1, MAX - 1, 2**30, rng.randint(-MAX - 1, MAX)])
        return rng.randint(-3, 12)

    def case(rng):
        m, n = rng.randint(1, 8), rng.randint(1, 8)
        flavour = rng.choice(["ties", "ties", "small", "edge"])
        supply = [value(rng, flavour) for _ in range(m)]
        demand = [value(rng, flavour) for _ in range(n)]
        if rng.random() < 0.5:
            demand[-1] += sum(supply) - sum(demand)
            demand[-1] = max(-MAX - 1, min(MAX, demand[-1]))
        cost_flavour = rng.choice(["ties", "small", "edge"])
        costs = [[value(rng, cost_flavour) for _ in range(n)] for _ in range(m)]
        if rng.random() < 0.2:  # ragged or short
            costs = [row[: rng.randint(0, n + 1)] for row in costs[: rng.randint(0, m + 1)]]
        how = rng.choice(["solve_nwcr", "solve_nwcr", "solve_least_cost", "solve_vam",
                          "cycle", "random", "empty", "unbalanced"])
        if how.startswith("solve_"):
            try:
                allocation = getattr(morvane, how)(supply, demand, costs)[1]
            except BaseException:
                allocation = []
            if allocation and rng.random() < 0.5:  # drop the dummy line: the fill closes cycles
                allocation = [row[:n] for row in allocation[:m]]
        elif how == "cycle":  # every cell positive: the basic cells are full of cycles
            allocation = [[rng.randint(1, 3) for _ in range(n)] for _ in range(m)]
        elif how == "random":
            width = n + rng.randint(0, 1)
            allocation = [[rng.choice([0, 0, 0, 1, 2, -1, MAX]) for _ in range(width)]
                          for _ in range(m + rng.randint(-1, 1))]
        elif how == "unbalanced":
            allocation = [[value(rng, "small") for _ in range(n)] for _ in range(m)]
        else:
            allocation = []
        return supply, demand, costs, allocation

    outcomes = {}
    for k in range(-len(fixed), count):
        args = fixed[k] if k < 0 else case(random.Random(seed * 1_000_003 + k))
        print(k, flush=True, file=sys.stderr)  # the last number shown is the one that hung
        try:
            morvane.optimize_modi(*args)
            kind = "result"
        except BaseException as error:
            kind = type(error).__name__
        outcomes[kind] = outcomes.get(kind, 0) + 1
    print(json.dumps(outcomes))
"""


def test_optimize_modi_ends_on_degenerate_and_irregular_inputs(record_property):
    count = 10_000
    try:
        result = run_child(NEVER_HANGS_CODE, 6, count, timeout=120)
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

# The child processes' measure of the C heap in use (malloc's own count), as heap_in_use().
CHILD_HEAP_CODE = """
    class Mallinfo2(ctypes.Structure):
        _fields_ = [(f, ctypes.c_size_t) for f in ("arena", "ordblks", "smblks", "hblks",
                    "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks", "keepcost")]
    libc = ctypes.CDLL(None)
    libc.mallinfo2.restype = Mallinfo2
    def heap():
        info = libc.mallinfo2()
        return info.uordblks + info.hblkhd
"""


def with_child_heap(code):
    """The child's code with heap() defined where it says HEAP_CODE_HERE."""
    return code.replace("    HEAP_CODE_HERE\n", CHILD_HEAP_CODE.lstrip("\n"))


INTERRUPT_CODE = """
    import ctypes, json, os, random, signal, subprocess, sys, time
    import morvane
    name, how, size, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    # The signal comes this long after the conversion of the arguments has ended, well inside
    # a method that runs for some tenths of a second.
    DELAY = 0.02

    HEAP_CODE_HERE

    state = {"armed": False, "start": None, "started": None, "in_call": False, "inside": None}

    class LastElement:
        # The last element of the last argument: when it is read, the conversion is over
        # but for it, and the signal is set off.
        def __init__(self, value):
            self.value = value
        def __index__(self):
            if state["armed"]:
                state["armed"] = False
                state["started"] = time.monotonic()
                state["start"]()
            return self.value

    rng = random.Random(3)
    supply = [1 + b for b in rng.randbytes(size)]
    demand = [1 + b for b in rng.randbytes(size)]
    gap = sum(supply) - sum(demand)  # balanced, no dummy line
    if gap > 0:
        demand[-1] += gap
    else:
        supply[-1] -= gap
    costs = [list(rng.randbytes(size)) for _ in range(size)]
    args = [supply, demand, costs]
    function = getattr(morvane, name)
    if name == "optimize_modi":  # from the north-west corner: thousands of iterations
        args.append(morvane.solve_nwcr(supply, demand, costs)[1])
    args[-1][-1][-1] = LastElement(args[-1][-1][-1])
    references = [sys.getrefcount(a) for a in args]

    # Ctrl-C at a terminal is SIGINT from outside the process; a timer's SIGALRM arrives the
    # same way. (A thread of this process could not send either in time: the call holds the
    # interpreter lock until it ends.) The handler notes whether it runs inside the method:
    # called by the method's own poll, from the frame that made the call, while the profiler
    # has seen the call begin but not end. A signal that comes after the call has ended is
    # handled in the caller, once the call is over.
    def on_signal(signum, frame):
        state["inside"] = state["in_call"] and frame.f_code is one_round.__code__
        raise KeyboardInterrupt
    signal.signal(signal.SIGALRM, on_signal)
    signal.signal(signal.SIGINT, on_signal)

    def profile(frame, event, arg):
        if arg is function:
            state["in_call"] = event == "c_call"

    KILL = ("import os, sys, time\\n"
            "if sys.stdin.readline():\\n"
            "    time.sleep(float(sys.argv[2])); print(time.monotonic(), flush=True)\\n"
            "    os.kill(int(sys.argv[1]), 2)\\n")
    plain = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}  # starts at once

    def one_round():
        helper = None
        if how == "setitimer":
            state["start"] = lambda: signal.setitimer(signal.ITIMER_REAL, DELAY)
        else:  # waits for a line, then sends SIGINT
            helper = subprocess.Popen(
                [sys.executable, "-I", "-S", "-c", KILL, str(os.getpid()), str(DELAY)],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=plain)
            state["start"] = lambda: (helper.stdin.write("go\\n"), helper.stdin.flush())
        state.update(armed=True, inside=None)
        sys.setprofile(profile)
        try:
            function(*args)
            ending = "finished"
        except KeyboardInterrupt:
            ending = "KeyboardInterrupt"
        finally:
            ended = time.monotonic()
            sys.setprofile(None)
        # A signal that missed the call is handled here, not in the next round.
        try:
            if helper is None:
                signal.setitimer(signal.ITIMER_REAL, 0)
            else:
                helper.stdin.close()
                helper.wait()
            time.sleep(0.001)
        except KeyboardInterrupt:
            pass
        if helper is None:
            sent = state["started"] + DELAY
        else:
            helper.wait()
            sent = float(helper.stdout.read() or "nan")
        return ending, state["inside"], ended - sent

    heap_before = heap()
    endings, inside, latencies = zip(*[one_round() for _ in range(rounds)])
    heap_after = heap()
    after = function(*json.loads(sys.argv[5]))
    print(json.dumps({
        "endings": endings, "inside": inside, "latencies": latencies,
        "heap_before": heap_before, "heap_after": heap_after,
        "references_kept": references == [sys.getrefcount(a) for a in args],
        "after": after,
    }))
"""
INTERRUPT_CODE = with_child_heap(INTERRUPT_CODE)


@pytest.mark.parametrize("how", ["sigint-from-outside", "setitimer"])
@pytest.mark.parametrize("name", ["solve_least_cost", "solve_vam", "optimize_modi"])
def test_ctrl_c_ends_a_long_call_promptly_and_cleanly(name, how, record_property):
    small = [*EXAMPLE, EXAMPLE_ALLOCATION] if name == "optimize_modi" else list(EXAMPLE)
    size, rounds = 3000, 3
    report = child_report(
        run_child(INTERRUPT_CODE, name, how, size, rounds, json.dumps(small), timeout=600)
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


CONVERSION_INTERRUPT_CODE = """
    import ctypes, json, os, signal, subprocess, sys, time
    import morvane
    case, how, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])

    HEAP_CODE_HERE

    # Conversions of several seconds: a long supply, and a long matrix of lazy rows.
    function, args = {
        "supply": (morvane.solve_vam, [range(100_000_000), [0], 5]),
        "costs": (morvane.solve_nwcr, [[1], [1], [range(1_000_000)] * 100]),
    }[case]
    delay = 0.3
    KILL = "import os, sys, time; time.sleep(float(sys.argv[2])); print(time.monotonic());" \\
           "os.kill(int(sys.argv[1]), 2)"
    plain = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    def on_alarm(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGALRM, on_alarm)

    latencies, endings = [], []
    heap_before = heap()
    for _ in range(rounds):
        helper = None
        if how == "setitimer":
            sent = time.monotonic() + delay
            signal.setitimer(signal.ITIMER_REAL, delay)
        else:
            helper = subprocess.Popen([sys.executable, "-I", "-S", "-c", KILL, str(os.getpid()),
                                       str(delay)], stdout=subprocess.PIPE, text=True, env=plain)
        try:
            function(*args)
            endings.append("finished")
        except KeyboardInterrupt:
            ended = time.monotonic()
            endings.append("KeyboardInterrupt")
        if endings[-1] == "finished":
            try:
                time.sleep(2 * delay + 2)  # let the late signal land here
            except KeyboardInterrupt:
                pass
        if helper is not None:
            sent = float(helper.communicate()[0])
        if endings[-1] == "KeyboardInterrupt":
            latencies.append(ended - sent)
    print(json.dumps({
        "endings": endings, "latencies": latencies,
        "heap_before": heap_before, "heap_after": heap(),
        "after": morvane.solve_vam([7, 5], [4, 4, 4], [[3, 3, 1], [2, 5, 4]]),
    }))
"""
CONVERSION_INTERRUPT_CODE = with_child_heap(CONVERSION_INTERRUPT_CODE)


# Converting the arguments polls for signals too, so Ctrl-C ends a long conversion at once
# and leaves nothing of it behind.
@pytest.mark.parametrize("how", ["sigint-from-outside", "setitimer"])
@pytest.mark.parametrize("case", ["supply", "costs"])
def test_ctrl_c_ends_a_long_conversion_promptly_and_cleanly(case, how, record_property):
    rounds = 3
    report = child_report(run_child(CONVERSION_INTERRUPT_CODE, case, how, rounds, timeout=300))
    record_property("ctrl_c", report["latencies"])
    print(f"{case}, {how}: ended {report['latencies']} s after the signal")
    assert report["endings"] == ["KeyboardInterrupt"] * rounds
    assert max(report["latencies"]) < 1.0  # a conversion takes seconds
    assert tuple(report["after"]) == (26, [[0, 3, 4], [4, 1, 0]])
    if not sanitized():
        assert report["heap_after"] - report["heap_before"] < 2**20
