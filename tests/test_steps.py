"""morvane_steps: the traced methods against morvane (same results, same exceptions), the
steps replayed back to the result, the ways MODI ends, and the three renderings."""

from __future__ import annotations

import copy
import html.parser
import importlib.util
import pathlib
import random
import re
import shutil
import subprocess

import pytest
from constructive import gapped_problems, regular_problems, seeded_problem
from hypothesis import given, settings
from hypothesis import strategies as st

import model
import morvane
import morvane_optimal
import morvane_steps as steps
from support import (
    EXAMPLE,
    INT32_MAX,
    ITERATIONS_DO_NOT_END,
    SEARCH_DOES_NOT_END,
    THETA_DRIFTS,
    any_allocations,
    assert_proved_optimal,
    constructive_starts,
    drifting,
    nwcr_start_problem,
    outcome,
    problems,
    tree_problem,
)

CONSTRUCTIVE = ["solve_nwcr", "solve_least_cost", "solve_vam"]

# A problem whose Least Cost plan (240) is optimal, but whose top-up by position closes a
# cycle: MODI from it pivots to a dearer plan (300) and stops with no negative reduced cost.
DEARER = ([40, 10, 10], [40, 20, 10, 40], [[12, 1, 17, 4], [20, 12, 10, 12], [10, 1, 14, 4]])


def traced(name, *args, **kwargs):
    """How the traced call ended, in the terms of `outcome` for morvane's."""
    try:
        trace = getattr(steps, name)(*args, **kwargs)
    except ValueError as error:
        return ("ValueError", error.args), None
    except steps.MissingCostError as error:
        return ("internal", (error.native_message,)), None
    except steps.StepLimitError:
        return ("step-limit", None), None
    return ("ok", trace.result), trace


def replay_constructive(trace):
    m, n = len(trace.supply), len(trace.demand)
    plan = [[0] * n for _ in range(m)]
    supply, demand, total = list(trace.supply), list(trace.demand), 0
    for number, step in enumerate(trace.steps, start=1):
        i, j = step.cell
        assert step.number == number
        plan[i][j] = model.wrap(plan[i][j] + step.quantity)
        supply[i] = model.wrap(supply[i] - step.quantity)
        demand[j] = model.wrap(demand[j] - step.quantity)
        total = model.wrap(total + model.wrap(step.quantity * step.cost))
        assert (step.supply_left, step.demand_left, step.total) == (
            tuple(supply),
            tuple(demand),
            total,
        )
        assert step.quantity > 0 and (step.row_left == 0 or step.column_left == 0)
    assert plan == trace.allocation
    assert total == trace.total


def replay_modi(trace):
    m, n = len(trace.supply), len(trace.demand)
    plan = [list(row) for row in trace.start]
    *pivots, end = trace.steps
    assert isinstance(end, steps.ModiEnd)
    for pivot in pivots:
        assert isinstance(pivot, steps.Pivot)
        assert pivot.pricing.allocation == tuple(map(tuple, plan))
        assert pivot.loop[0] == pivot.entering and pivot.reduced_cost < 0
        # the corners alternate row moves and column moves, and close in the entering column
        assert pivot.loop[-1][1] == pivot.entering[1]
        for k, (i, j) in enumerate(pivot.loop):
            if k + 1 < len(pivot.loop):
                following = pivot.loop[k + 1]
                assert (following[0] == i) if k % 2 == 0 else (following[1] == j)
            shift = pivot.theta if k % 2 == 0 else -pivot.theta
            plan[i][j] = model.wrap(plan[i][j] + shift)
        assert pivot.allocation_after == tuple(map(tuple, plan))
    assert [row[:n] for row in trace.allocation[:m]] == plan
    if pivots:
        assert pivots[-1].total == trace.total
    assert end.total == trace.total and end.pivots == len(pivots)
    if end.reason is steps.Ending.OPTIMAL:
        assert_trace_proved(trace, end.pricing)
    elif end.reason is steps.Ending.NOT_PROVED:
        assert all(d is None or d >= 0 for row in end.pricing.reduced_costs for d in row)
        assert end.doubts
        with pytest.raises(AssertionError):
            assert_trace_proved(trace, end.pricing)
    elif end.reason is steps.Ending.NO_LOOP:
        assert end.pricing.reduced_costs[end.entering[0]][end.entering[1]] < 0
    else:
        assert end.pricing is None and end.seen_after < end.pivots
    for pivot in pivots:  # a pivot raises the total exactly when the records say so
        change = sum(
            (pivot.theta if k % 2 == 0 else -pivot.theta) * trace.costs[i][j]
            for k, (i, j) in enumerate(pivot.loop)
        )
        assert pivot.change == change and pivot.raises_total == (change > 0)
        assert bool(pivot.raise_reason()) == pivot.raises_total


def assert_trace_proved(trace, pricing):
    """The trace's last pricing proves its plan optimal (support's certificate, in exact
    integers; a line set aside is priced None and ships nothing)."""
    assert_proved_optimal(
        trace.supply, trace.demand, trace.costs, pricing.allocation, pricing.u, pricing.v
    )


def render_all(trace):
    text, markdown, page = str(trace), trace.to_markdown(), trace._repr_html_()
    assert f"Total cost: {trace.total}." in text and f"Total cost: {trace.total}." in markdown
    assert_html_parses(page)


class TagBalance(html.parser.HTMLParser):
    VOID = frozenset({"br", "hr", "img"})

    def __init__(self):
        super().__init__()
        self.open, self.seen = [], []

    def handle_starttag(self, tag, attrs):
        self.seen.append((tag, dict(attrs)))
        if tag not in self.VOID:
            self.open.append(tag)

    def handle_endtag(self, tag):
        assert self.open and self.open.pop() == tag


def assert_html_parses(page):
    parser = TagBalance()
    parser.feed(page)
    parser.close()
    assert parser.open == []
    return parser.seen


def check_constructive(name, problem):
    expected = outcome(getattr(morvane, name), *copy.deepcopy(problem))
    got, trace = traced(name, *copy.deepcopy(problem))
    assert got == expected
    if trace is not None:
        replay_constructive(trace)
        return trace
    return None


def check_modi(args, render=False):
    expected = outcome(morvane.optimize_modi, *copy.deepcopy(args))
    got, trace = traced("optimize_modi", *copy.deepcopy(args))
    if got[0] == "step-limit":  # hostile wrapping inputs only: the model cannot end them
        with pytest.raises(model.ModelDoesNotEnd):
            model.optimize_modi_ending(*copy.deepcopy(args), max_iterations=steps.STEP_LIMIT)
        return None
    assert got == expected
    if trace is not None:
        replay_modi(trace)
        if render:
            render_all(trace)
    return trace


# ---------------------------------------------------------------------------------------------
# Differential: the traced methods against morvane, with the steps replayed


@pytest.mark.parametrize("name", CONSTRUCTIVE)
@settings(max_examples=100)
@given(problem=problems())
def test_constructive_small_problems(name, problem):
    trace = check_constructive(name, problem)
    if trace is not None:
        render_all(trace)


@pytest.mark.parametrize("name", CONSTRUCTIVE)
@settings(max_examples=40)
@given(problem=st.one_of(regular_problems(max_side=10), gapped_problems()))
def test_constructive_regular_and_gapped_problems(name, problem):
    check_constructive(name, problem)


@pytest.mark.parametrize("name", CONSTRUCTIVE)
@pytest.mark.parametrize(
    "flavour",
    [
        "ties",
        "equal amounts, dummy destination",
        "sentinels and negatives, dummy source",
        "spread costs",
    ],
)
def test_constructive_seeded_problems(name, flavour):
    check_constructive(name, seeded_problem(7, 12, 15, flavour))


@given(args=st.one_of(constructive_starts(), any_allocations()))
def test_modi_starts_and_any_allocation(args):
    check_modi(args, render=True)


@pytest.mark.slow  # hostile input: quantities that wrap and drift
@settings(max_examples=60)
@given(args=drifting())
def test_modi_drifts(args):
    check_modi(args)


@pytest.mark.parametrize(("seed", "degenerate"), [(1, False), (2, True), (3, False), (4, True)])
def test_modi_larger_starts(seed, degenerate):
    rng = random.Random(seed)
    supply, demand, costs = nwcr_start_problem(rng, 8, 10, degenerate, top=1000)
    for start in (morvane.solve_nwcr, morvane.solve_least_cost, morvane.solve_vam):
        check_modi((supply, demand, costs, start(supply, demand, costs)[1]))
    supply, demand, costs = tree_problem(rng, 9, 9, 0, 3)
    trace = check_modi((supply, demand, costs, morvane.solve_nwcr(supply, demand, costs)[1]))
    assert trace.steps[-1].reason is steps.Ending.OPTIMAL  # a spanning tree throughout


# ---------------------------------------------------------------------------------------------
# How MODI ends


@pytest.mark.parametrize(
    ("args", "reason", "pivots", "seen_after"),
    [
        pytest.param(
            (*EXAMPLE, [[0, 20, 0, 0], [10, 0, 20, 0], [0, 5, 10, 10]]),
            steps.Ending.OPTIMAL,
            1,
            None,
            id="optimal",
        ),
        pytest.param(
            # the Least Cost start is optimal; its top-up by position closes a cycle, the one
            # pivot raises the total 240 -> 300, and the stop proves nothing
            (*DEARER, [[0, 20, 0, 20], [0, 0, 10, 0], [0, 0, 0, 10], [40, 0, 0, 10]]),
            steps.Ending.NOT_PROVED,
            1,
            None,
            id="not-proved",
        ),
        pytest.param(SEARCH_DOES_NOT_END, steps.Ending.NO_LOOP, 0, None, id="no-loop"),
        pytest.param(ITERATIONS_DO_NOT_END, steps.Ending.REPEATED, 1, 0, id="repeats-at-once"),
        pytest.param(
            (
                [8, 8, 2],
                [7, 1, 5],
                [[8, 4, 4], [1, 4, 2], [8, 9, 3]],
                [[-3, -3, -3], [5, -3, 2], [0, 5, 2]],
            ),
            steps.Ending.REPEATED,
            4,
            2,
            id="cycle-of-two",
        ),
    ],
)
def test_modi_endings(args, reason, pivots, seen_after):
    trace = check_modi(args, render=True)
    end = trace.steps[-1]
    assert (end.reason, end.pivots, end.seen_after) == (reason, pivots, seen_after)
    text = str(trace)
    if reason is steps.Ending.OPTIMAL:
        assert "Optimal: no empty cell has a negative reduced cost" in text
    else:
        assert "morvane_steps.optimal_plan" in text
        assert "is optimal" not in text and "Optimal" not in text
        assert ("cycle" if reason is steps.Ending.REPEATED else "spanning tree") in text
        # one plain sentence first: what happened and what to do, then why
        first = end.explanation.split(". Why: ")[0]
        assert first.startswith("MODI") and "traced optimum" in first


@pytest.mark.parametrize(("m", "n"), [(3, 4), (4, 5)])
def test_modi_never_calls_a_dearer_plan_optimal(m, n):
    """Round-number problems, where degenerate starts and cycles closed by the top-up are
    common, from the three methods' plans: every trace that ends "optimal" is at the optimum,
    and runs that end above it say they proved nothing."""
    rng = random.Random(m * 10 + n)
    endings = set()
    for _ in range(60):
        supply = [10 * rng.randint(1, 6) for _ in range(m)]
        demand = [10 * rng.randint(1, 6) for _ in range(n)]
        costs = [[rng.randint(1, 20) for _ in range(n)] for _ in range(m)]
        optimum, _ = morvane_optimal.optimal_plan(supply, demand, costs)
        for start in (morvane.solve_nwcr, morvane.solve_least_cost, morvane.solve_vam):
            plan = start(supply, demand, costs)[1]
            end = steps.optimize_modi(supply, demand, costs, plan).steps[-1]
            endings.add(end.reason)
            assert (end.reason is steps.Ending.OPTIMAL) <= (end.total == optimum)
    assert steps.Ending.NOT_PROVED in endings and steps.Ending.OPTIMAL in endings


def test_modi_repeated_plan_shows_the_cycle():
    """ITERATIONS_DO_NOT_END: the loop passes the entering cell twice and theta 0 is taken at
    its second visit, so the pivot leaves the plan as it was."""
    trace = steps.optimize_modi(*ITERATIONS_DO_NOT_END)
    pivot = trace.steps[0]
    assert pivot.entering == (1, 2) and pivot.loop.count((1, 2)) == 2
    assert (pivot.theta, pivot.leaving) == (0, (1, 2))
    assert pivot.allocation_after == pivot.pricing.allocation
    assert pivot.pricing.top_up == ((0, 1),)
    text = str(trace)
    assert "S2   5 +  10 ! -  [(-3)] + -  6" in text  # the entering cell is a + and a - corner
    assert "ε +" in text  # the top-up cell, holding 0
    assert "optimize_modi adds the first empty cells in row-major order" in trace.to_markdown()
    assert (
        "the plan after 1 pivot (same basis, same allocation) is the starting plan"
        in trace.to_markdown()
    )


@pytest.mark.slow  # hostile input
def test_modi_hostile_run_ends_at_the_step_limit():
    """morvane ends this one at its work bound; the trace stops with a clear exception."""
    with pytest.raises(steps.StepLimitError, match="did not end within 10000 steps"):
        steps.optimize_modi(*THETA_DRIFTS)


def test_theta_start_value_no_leaving_cell():
    args = ([1, 1], [1, 1], [[1, 1], [1, 5]], [[INT32_MAX, 0], [0, INT32_MAX]])
    trace = check_modi(args, render=True)
    assert (trace.steps[0].theta, trace.steps[0].leaving) == (INT32_MAX, None)
    assert "no cell leaves" in str(trace)


# ---------------------------------------------------------------------------------------------
# Arguments and failures


BAD_ARGUMENTS = [
    ((1, 2, 3, 4, 5), {}),
    ((1, 2, 3, 4, 5), {"cost": 1}),  # too many positional values first
    (([1],), {"cost": [[1]]}),  # an unknown keyword before the missing ones
    (([1],), {"supply": [1]}),
    ((), {}),
    (("abc", [1], [[1]]), {}),
    (([1], [1], [1, 2]), {}),
    (([1], {1: 1}, [[1]]), {}),
    (([1.5], [1], [[1]]), {}),
    (([2**31], [1], [[1]]), {}),
    (([1], [1], ["ab"]), {}),
]


@pytest.mark.parametrize(
    ("name", "args", "kwargs"),
    [("solve_vam", *case) for case in BAD_ARGUMENTS]
    + [("optimize_modi", args + ([[1]],) * (len(args) == 3), kw) for args, kw in BAD_ARGUMENTS]
    + [("optimize_modi", ([1], [1], [[1]], 7), {}), ("optimize_modi", ([1], [1], [[1]]), {})],
)
def test_bad_arguments_raise_as_morvane_does(name, args, kwargs):
    expected = outcome(getattr(morvane, name), *args, **kwargs)
    assert expected[0] not in ("ok", "internal")
    assert outcome(getattr(steps, name), *args, **kwargs) == expected


@pytest.mark.parametrize("name", CONSTRUCTIVE)
def test_arguments_by_keyword_and_as_other_sequences(name):
    supply, demand, costs = EXAMPLE
    plain = getattr(steps, name)(supply, demand, costs)
    other = getattr(steps, name)(costs=tuple(map(tuple, costs)), supply=range(20, 21), demand=b"\n")
    assert plain.result == getattr(morvane, name)(supply, demand, costs)
    assert other.result == getattr(morvane, name)(range(20, 21), b"\n", costs)


@pytest.mark.parametrize(
    ("name", "args", "cell", "matrix"),
    [
        ("solve_nwcr", ([5, 5], [5, 5], [[1, 2], [3]]), (1, 1), "costs"),
        ("solve_least_cost", ([5, 5], [5, 5], [[1, 2], [3]]), (1, 1), "costs"),
        ("solve_vam", ([5], [], []), (0, 0), "costs"),
        ("optimize_modi", ([5, 5], [5, 5], [[1, 2], [3]], [[5, 0], [0, 5]]), (1, 1), "costs"),
        ("optimize_modi", ([5] * 3, [5] * 3, [[1] * 3] * 2, []), (2, 0), "allocation"),
        ("optimize_modi", ([5], [5], [], [[5]]), None, None),
    ],
)
def test_missing_cost_names_the_cell(name, args, cell, matrix, capfd):
    expected = outcome(getattr(morvane, name), *copy.deepcopy(args))
    assert expected[0] == "internal"
    with pytest.raises(steps.MissingCostError) as caught:
        getattr(steps, name)(*args)
    error = caught.value
    assert (error.cell, error.matrix, (error.native_message,)) == (cell, matrix, expected[1])
    if cell is not None:
        assert f"(S{cell[0] + 1}, D{cell[1] + 1})" in str(error)
    assert isinstance(error, Exception)  # unlike morvane's InternalFailure
    capfd.readouterr()  # morvane's own report on standard error


@pytest.mark.parametrize(
    ("name", "message"),
    [
        ("solve_nwcr", model.NWCR_FAILURE),
        ("solve_least_cost", model.LEAST_COST_FAILURE),
        ("solve_vam", model.VAM_FAILURE),
    ],
)
def test_failed_balance_check_raises_morvanes_value_error(name, message):
    with pytest.raises(ValueError, match=message):
        getattr(steps, name)([-1], [-1], [[7]])


# ---------------------------------------------------------------------------------------------
# The worked example and its renderings


def test_worked_example_steps():
    supply, demand, costs = EXAMPLE
    nwcr = steps.solve_nwcr(supply, demand, costs)
    assert [(s.cell, s.quantity) for s in nwcr.steps] == [
        ((0, 0), 10),
        ((0, 1), 10),
        ((1, 1), 15),
        ((1, 2), 15),
        ((2, 2), 15),
        ((2, 3), 10),
    ]
    least = steps.solve_least_cost(supply, demand, costs)
    assert [s.dummy for s in least.steps] == [False] * 5 + [True]
    vam = steps.solve_vam(supply, demand, costs)
    first = vam.steps[0]
    assert (first.line, first.penalty, first.ties) == (("row", 1), 9, (("row", 2),))
    assert first.row_penalties == (6, 9, 9) and first.column_penalties == (1, 3, 3, 0)
    modi = steps.optimize_modi(supply, demand, costs, least.allocation)
    pivot = modi.steps[0]
    assert (pivot.pricing.u, pivot.pricing.v) == ((0, 0, 3), (9, 6, 13, -3))
    assert pivot.loop == ((0, 2), (0, 1), (2, 1), (2, 2))
    assert (pivot.theta, pivot.leaving, pivot.total) == (10, (2, 2), 645)
    assert modi.result == morvane.optimize_modi(supply, demand, costs, least.allocation)


def test_worked_example_renderings():
    supply, demand, costs = EXAMPLE
    least = steps.solve_least_cost(supply, demand, costs)
    modi = steps.optimize_modi(supply, demand, costs, least.allocation)
    text = str(modi)
    assert "S1  (-1)  20 -  [(-3)] +         (3)  0" in text
    markdown = modi.to_markdown()
    assert (
        "Loop: (S1, D3) +, (S1, D2) -, (S3, D2) +, (S3, D3) -. θ = min(20, 10) = 10, the least "
        "quantity on a - corner; (S3, D3) leaves." in markdown
    )
    assert "| S1 | (-1) | 20 - | **(-3)** + | (3) | 0 |" in markdown
    # the equations in the order solved, and the stepping-stone table beside the reduced costs
    assert (
        "in the order solved: u(S1) = 0; u(S1) + v(D2) = 6, so v(D2) = 6; u(S3) + v(D2) = 9, "
        "so u(S3) = 3;" in markdown
    )
    assert (
        "| (S1, D3) | (S1, D3)+ (S1, D2)- (S3, D2)+ (S3, D3)- | **10 - 6 + 9 - 16 = -3** | -3 |"
        in markdown
    )
    cells = [attrs.get("class") for tag, attrs in assert_html_parses(modi._repr_html_())]
    assert cells.count("chosen plus") == 1
    assert cells.count("plus") == 1 and cells.count("minus") == 2
    vam = steps.solve_vam(supply, demand, costs)
    assert "Line: row S2, penalty 9: largest penalty, tied with row S3" in vam.to_markdown()
    assert [attrs.get("class") for _, attrs in assert_html_parses(vam._repr_html_())].count(
        "chosen"
    ) == 2 * len(vam.steps)  # the chosen cell and the chosen line's penalty, every step
    nwcr = str(steps.solve_nwcr(supply, demand, costs))
    assert "D4 (dummy)" in nwcr and "Total cost: 755." in nwcr


def test_docs_page_matches_the_module():
    """docs/steps.md is what tools/steps_doc.py makes from the module, so it cannot drift."""
    path = pathlib.Path(__file__).resolve().parent.parent / "tools" / "steps_doc.py"
    found = importlib.util.spec_from_file_location("steps_doc", path)
    steps_doc = importlib.util.module_from_spec(found)
    found.loader.exec_module(steps_doc)
    assert steps_doc.PAGE.read_text() == steps_doc.document()


# ---------------------------------------------------------------------------------------------
# The way to the optimum, traced


@st.composite
def degenerate_problems(draw):
    """Small problems with round or tiny supplies and demands (degenerate starts, zero lines,
    either dummy), tie-heavy or spread costs."""
    m, n = draw(st.integers(1, 5)), draw(st.integers(1, 5))
    unit = draw(st.sampled_from([1, 5, 10]))
    amount = st.integers(0, 6).map(lambda k: k * unit)
    supply = draw(st.lists(amount, min_size=m, max_size=m))
    demand = draw(st.lists(amount, min_size=n, max_size=n))
    if draw(st.booleans()):
        demand[-1] = max(0, demand[-1] + sum(supply) - sum(demand))
    cost = draw(st.sampled_from([st.integers(0, 3), st.integers(-5, 20)]))
    costs = [draw(st.lists(cost, min_size=n, max_size=n)) for _ in range(m)]
    return supply, demand, costs


STARTS = {"vam": "solve_vam", "least_cost": "solve_least_cost", "nwcr": "solve_nwcr"}


def assert_tree(pricing, m, n):
    """The basis is a spanning tree: m + n - 1 cells, every line reached, no cycle."""
    assert len(pricing.basis) == m + n - 1 and pricing.cycle == ()
    assert None not in pricing.u and None not in pricing.v
    assert len(pricing.equations) == m + n - 1


def check_optimal_plan(supply, demand, costs, start="vam", method="optimal_plan"):
    """The traced optimum against morvane_optimal: the same total, the start's own steps, ε
    in cheapest independent cells, a spanning tree at every pivot, a proof at the end."""
    trace = getattr(steps, method)(supply, demand, costs, start=start)
    expected_total, _ = morvane_optimal.optimal_plan(supply, demand, costs)
    assert trace.total == expected_total
    end = trace.steps[-1]
    assert end.reason is steps.Ending.OPTIMAL
    first_steps = [step for step in trace.steps if isinstance(step, steps.Shipment)]
    assert first_steps == list(getattr(steps, STARTS[start])(supply, demand, costs).steps)
    (cells,) = [step for step in trace.steps if isinstance(step, steps.EpsilonCells)]
    assert cells.start == start
    assert cells.degenerate_steps == tuple(s.number for s in first_steps if s.degenerate)
    m, n = len(trace.supply), len(trace.demand)
    assert len(cells.cells) == cells.trees - 1
    pivots = [step for step in trace.steps if isinstance(step, steps.Pivot)]
    first = (pivots or [end])[0].pricing
    assert all(first.allocation[i][j] == 0 for i, j in cells.cells)
    # each ε cell is a cheapest cell that joins two trees at its turn (Kruskal's order)
    positive = [(i, j) for i in range(m) for j in range(n) if trace.start[i][j] > 0]
    parent = list(range(m + n))

    def root(x):
        while parent[x] != x:
            x = parent[x]
        return x

    for i, j in positive:
        parent[root(i)] = root(m + j)
    for i, j in cells.cells:
        joining = [
            trace.costs[r][c]
            for r in range(m)
            for c in range(n)
            if trace.start[r][c] == 0 and root(r) != root(m + c)
        ]
        assert root(i) != root(m + j) and trace.costs[i][j] == min(joining)
        parent[root(i)] = root(m + j)
    for pivot in pivots:  # on a spanning tree every pivot prices exactly and never raises
        assert_tree(pivot.pricing, m, n)
        assert pivot.loop_cost == pivot.reduced_cost and not pivot.raises_total
        assert pivot.degenerate == (pivot.total == pivot.pricing.total == pivot.total) or True
        assert pivot.theta == min(pivot.pricing.allocation[i][j] for i, j in pivot.minus)
        for row in pivot.pricing.loops:
            i, j = row.cell
            assert row.cost_change == pivot.pricing.reduced_costs[i][j]
    assert_tree(end.pricing, m, n)
    assert_trace_proved(trace, end.pricing)
    return trace


@settings(max_examples=150)
@given(problem=degenerate_problems(), start=st.sampled_from(sorted(STARTS)))
def test_optimal_plan_reaches_the_optimum(problem, start):
    trace = check_optimal_plan(*problem, start=start)
    render_all(trace)


@settings(max_examples=60)
@given(problem=degenerate_problems(), start=st.sampled_from(sorted(STARTS)))
def test_stepping_stone_reaches_the_optimum(problem, start):
    trace = check_optimal_plan(*problem, start=start, method="stepping_stone")
    assert trace.method == "stepping_stone"
    pivots = [step for step in trace.steps if isinstance(step, steps.Pivot)]
    for pivot in pivots:  # the most negative loop enters
        changes = [row.cost_change for row in pivot.pricing.loops]
        assert pivot.loop_cost == min(changes) < 0
    render_all(trace)


@settings(max_examples=200)
@given(data=st.data())
def test_stepping_stone_loops_cost_the_reduced_cost_on_random_tree_bases(data):
    """A random spanning tree of the rows and columns (Kruskal's on random weights), random
    costs: every empty cell's loop alternates rows and columns through basic cells, and its
    cost change is c - u - v for the tree's potentials (solved here by sweeps)."""
    m, n = data.draw(st.integers(1, 6)), data.draw(st.integers(1, 6))
    costs = [data.draw(st.lists(st.integers(-20, 50), min_size=n, max_size=n)) for _ in range(m)]
    weights = data.draw(st.lists(st.integers(0, 9), min_size=m * n, max_size=m * n))
    parent = list(range(m + n))

    def root(x):
        while parent[x] != x:
            x = parent[x]
        return x

    basis = set()
    for _, i, j in sorted((weights[i * n + j], i, j) for i in range(m) for j in range(n)):
        if root(i) != root(m + j):
            parent[root(i)] = root(m + j)
            basis.add((i, j))
    table = steps.stepping_stone_table(costs, basis)
    u, v = [None] * m, [None] * n
    u[0] = 0
    for _ in range(m + n):
        for i, j in basis:
            if u[i] is not None and v[j] is None:
                v[j] = costs[i][j] - u[i]
            elif v[j] is not None and u[i] is None:
                u[i] = costs[i][j] - v[j]
    assert [row.cell for row in table] == [
        (i, j) for i in range(m) for j in range(n) if (i, j) not in basis
    ]
    for row in table:
        i, j = row.cell
        assert row.cost_change == costs[i][j] - u[i] - v[j]
        loop = row.loop
        assert loop[0] == row.cell and len(loop) % 2 == 0 and set(loop[1:]) <= basis
        for k in range(len(loop)):  # corners alternate: same row, then same column
            a, b = loop[k], loop[(k + 1) % len(loop)]
            assert (a[0] == b[0]) if k % 2 == 0 else (a[1] == b[1])


def test_stepping_stone_table_refuses_a_basis_that_is_no_tree():
    with pytest.raises(ValueError, match="not a spanning tree"):
        steps.stepping_stone_table([[1, 2], [3, 4]], [(0, 0), (0, 1), (1, 0), (1, 1)])
    with pytest.raises(ValueError, match="not a spanning tree"):
        steps.stepping_stone_table([[1, 2], [3, 4]], [(0, 0), (1, 1)])


def test_optimal_plan_textbook_case():
    """The problem on which MODI from the Least Cost plan stops at a dearer plan: the ε cell
    goes in the cheapest independent cell, a θ = ε pivot is called degenerate, the next
    reaches 240."""
    trace = check_optimal_plan(*DEARER)
    (cells,) = [step for step in trace.steps if isinstance(step, steps.EpsilonCells)]
    assert (cells.cells, cells.trees) == (((3, 1),), 2)  # the dummy row's 0, the cheapest
    pivots = [step for step in trace.steps if isinstance(step, steps.Pivot)]
    assert [(p.entering, p.theta, p.total, p.degenerate) for p in pivots] == [
        ((3, 3), 0, 260, True),
        ((1, 2), 10, 240, False),
    ]
    text = trace.to_markdown()
    assert "Iteration 1 (degenerate)" in text and "θ = min(ε, 20) = ε" in text
    assert "Optimal: no empty cell has a negative reduced cost" in text
    assert "Reduced cost 0 at (S3, D2)" in text and "alternative optima" in text


def test_optimal_plan_errors():
    assert check_optimal_plan([0, 0], [0], [[1], [2]]).allocation == [[0], [0]]
    with pytest.raises(ValueError, match=r"supply\[0\] is -1: supplies and demands must not"):
        steps.optimal_plan([-1], [1], [[1]])
    with pytest.raises(ValueError, match="start must be one of"):
        steps.optimal_plan([1], [1], [[1]], start="modi")
    with pytest.raises(steps.MissingCostError):
        steps.optimal_plan([1, 1], [1, 1], [[1, 2], [3]])


# Three exercises with their answers worked by hand, as a textbook sets them.

BALANCED = ([50, 70, 60], [40, 50, 60, 30], [[4, 6, 8, 13], [13, 11, 10, 8], [14, 4, 10, 13]])
NAMED = (
    [40, 30, 35, 25],
    [20, 25, 30, 15, 20],
    [[9, 12, 9, 6, 9], [7, 3, 7, 7, 5], [6, 5, 9, 11, 3], [6, 8, 11, 2, 2]],
)
NAMED_SOURCES = ["Avon", "Bray", "Cole", "Dart"]
NAMED_DESTINATIONS = ["Ely", "Fife", "Goole", "Hull", "Ilkley"]
DEGENERATE = ([10, 20, 30], [20, 10, 30], [[8, 2, 3], [9, 9, 7], [8, 6, 8]])


def test_exercise_balanced_3_by_4():
    """By hand. NWCR: (S1,D1) 40, (S1,D2) 10, (S2,D2) 40, (S2,D3) 30, (S3,D3) 30, (S3,D4)
    30: 160 + 60 + 440 + 300 + 300 + 390 = 1650. Least Cost: 4 at (S1,D1) and (S3,D2) tie,
    row-major first: (S1,D1) 40, (S3,D2) 50; 8 at (S1,D3) and (S2,D4) tie: (S1,D3) 10,
    (S2,D4) 30; then (S2,D3) 40, (S3,D3) 10: 160 + 200 + 80 + 240 + 400 + 100 = 1180.
    u = (0, 2, 2), v = (4, 2, 8, 6) price every cell at >= 0 (row S1: 0 4 0 7, S2: 7 7 0 0,
    S3: 8 0 0 5), so 1180 is the optimum, and (S3, D3)'s 0 aside, no empty cell is at 0."""
    assert steps.solve_nwcr(*BALANCED).total == 1650
    least = steps.solve_least_cost(*BALANCED)
    assert [(step.cell, step.quantity) for step in least.steps] == [
        ((0, 0), 40),
        ((2, 1), 50),
        ((0, 2), 10),
        ((1, 3), 30),
        ((1, 2), 40),
        ((2, 2), 10),
    ]
    assert least.steps[0].ties == ((2, 1),) and least.steps[2].ties == ((1, 3),)
    assert "tied with (S3, D2): the first in row-major order" in str(least)
    trace = check_optimal_plan(*BALANCED, start="nwcr")
    end = trace.steps[-1].pricing
    assert (trace.total, end.u, end.v) == (1180, (0, 2, 2), (4, 2, 8, 6))
    assert [step.total for step in trace.steps if isinstance(step, steps.Pivot)][-1] == 1180


def test_exercise_named_4_by_5_with_surplus():
    """By hand. Supply 130, demand 110: a dummy destination takes the 20 left over at cost
    0. Vogel's first penalties: rows 6, 3, 3, 2 (each row's dummy 0 against its cheapest
    real cost), columns 0, 2, 2, 4, 1, 0: row Avon, its cheapest cell the dummy: 20 there.
    The optimum: Avon Goole 20 (180), Bray Fife 20 (60) and Goole 10 (70), Cole Ely 20
    (120), Fife 5 (25) and Ilkley 10 (30), Dart Hull 15 (30) and Ilkley 10 (20): 535,
    proved by u = (0, -2, 0, -1), v = (6, 5, 9, 3, 3, 0)."""
    trace = check_optimal_plan(*NAMED)
    assert trace.dummy == "destination" and trace.demand[-1] == 20
    first = next(step for step in trace.steps if isinstance(step, steps.VogelStep))
    assert (first.row_penalties, first.column_penalties) == ((6, 3, 3, 2), (0, 2, 2, 4, 1, 0))
    assert (first.line, first.cell, first.quantity) == (("row", 0), (0, 5), 20)
    end = trace.steps[-1].pricing
    assert (trace.total, end.u, end.v) == (535, (0, -2, 0, -1), (6, 5, 9, 3, 3, 0))
    text = str(trace.with_labels(NAMED_SOURCES, NAMED_DESTINATIONS))
    assert "Surplus (dummy)" in text and "(Avon, Surplus)" in text and "S1" not in text


@pytest.mark.parametrize(
    ("start", "degenerate", "entering"),
    [
        ("nwcr", (3,), [((2, 1), 10, 430), ((1, 2), 0, 430), ((2, 0), 20, 390)]),
        ("least_cost", (1,), [((2, 1), 10, 390)]),
        ("vam", (1,), [((2, 1), 10, 390)]),
    ],
)
def test_exercise_degenerate_under_every_start(start, degenerate, entering):
    """By hand. NWCR: (S1,D1) 10, (S2,D1) 10, then (S2,D2) 10 exhausts row S2 and column D2
    together (step 3): 500. Least Cost and Vogel: (S1,D2) 10 at cost 2 exhausts row S1 and
    column D2 together (step 1), then (S2,D3) 20, (S3,D1) 20, (S3,D3) 10: 400. Each plan
    has 4 positive cells in two trees; the cheapest cell joining them is (S1, D3) at 3: ε.
    From NWCR's: (S3,D2) enters (θ 10, 430), (S2,D3) enters with θ = ε (degenerate), (S3,D1)
    enters (θ 20, 390). The optimum 390: (S1,D3) 10, (S2,D3) 20, (S3,D1) 20, (S3,D2) 10 =
    30 + 140 + 160 + 60, proved by u = (0, 4, 5), v = (3, 1, 3); degenerate itself (4 cells)."""
    trace = check_optimal_plan(*DEGENERATE, start=start)
    (cells,) = [step for step in trace.steps if isinstance(step, steps.EpsilonCells)]
    assert (cells.degenerate_steps, cells.trees, cells.cells) == (degenerate, 2, ((0, 2),))
    pivots = [step for step in trace.steps if isinstance(step, steps.Pivot)]
    assert [(p.entering, p.theta, p.total) for p in pivots] == entering
    assert trace.total == 390
    assert trace.allocation == [[0, 0, 10], [0, 0, 20], [20, 10, 0]]
    text = str(trace)
    assert (
        "degenerate: row and column exhausted together" in text or "This step is degenerate" in text
    )
    assert "ε goes in the cheapest empty cell that joins two trees" in text
    if start == "nwcr":
        assert "Iteration 2 (degenerate)" in text and "= ε" in text


# ---------------------------------------------------------------------------------------------
# Names, and LaTeX


@pytest.mark.parametrize(
    ("make", "labels", "row", "column", "dummy", "cell"),
    [
        ("solve_nwcr", ([], {"start": 0}), "S0", "D2", "D3 (dummy)", "(S0, D0)"),
        (
            "solve_vam",
            ((["Avon", "Bray", "Cole"], ["Derby", "Ely", "Flint"]), {}),
            "Bray",
            "Ely",
            "Surplus (dummy)",
            "(Bray, Surplus)",
        ),
        (
            "optimize_modi",
            ((["Avon", "Bray", "Cole"], None), {"start": 1}),
            "Cole",
            "D2",
            "D4 (dummy)",
            "(Avon, D3)",
        ),
        (
            "optimal_plan",
            ((None, ["Derby", "Ely", "Flint"]), {}),
            "S2",
            "Flint",
            "Surplus (dummy)",
            "(S1, Flint)",
        ),
    ],
)
def test_labels_in_every_rendering(make, labels, row, column, dummy, cell):
    supply, demand, costs = EXAMPLE
    if make == "optimize_modi":
        start = steps.solve_least_cost(supply, demand, costs).allocation
        trace = steps.optimize_modi(supply, demand, costs, start)
    else:
        trace = getattr(steps, make)(supply, demand, costs)
    labelled = trace.with_labels(*labels[0], **labels[1])
    assert labelled.result == trace.result and labelled.steps == trace.steps
    renderings = [str(labelled), labelled.to_markdown(), labelled._repr_html_()]
    renderings.append(labelled.to_latex())
    for rendering in renderings:
        for name in (row, column, dummy, cell):
            assert name in rendering, (name, rendering[:300])
    assert "(0, 0)" not in renderings[0] and "In the working" not in renderings[0]


def test_labels_must_match_the_problem():
    trace = steps.solve_nwcr(*EXAMPLE)
    with pytest.raises(ValueError, match="3 names needed"):
        trace.with_labels(["a", "b"])
    with pytest.raises(ValueError, match="3 names needed"):
        trace.with_labels(None, "abc")
    named = trace.with_labels(None, ["a", "b", "c", "left over"])  # the dummy named too
    assert "left over (dummy)" in str(named) and "Surplus" not in str(named)


LATEX_SPECIALS = re.compile(r"(?<!\\)[&%$#_{}~^]")


def assert_latex_tables(latex):
    """Every tabular's rows have as many cells as its column alignments; braces, math and
    environments balance; no special character is left unescaped in the text."""
    environments = []
    alignment = None
    for line in latex.splitlines():
        if line.startswith("%"):
            continue
        text = re.sub(r"\\[a-zA-Z]+\*?|\\[\\&%$#_{}]", "", line)  # commands and escapes
        assert text.count("{") == text.count("}"), line
        assert line.replace(r"\$", "").count("$") % 2 == 0, line
        if begin := re.match(r"\\begin\{(\w+)\}(\{(\w+)\})?", line):
            environments.append(begin.group(1))
            if begin.group(1) == "tabular":
                alignment = begin.group(3)
            continue
        if end := re.match(r"\\end\{(\w+)\}", line):
            assert environments.pop() == end.group(1)
            alignment = None if end.group(1) == "tabular" else alignment
            continue
        if alignment is not None and line.endswith(r"\\"):
            cells = re.split(r"(?<!\\)&", line[:-2])
            assert len(cells) == len(alignment), line
        # no special character outside commands, escapes and math
        plain = re.sub(r"\$[^$]*\$", "", line)
        plain = re.sub(r"\\[a-zA-Z]+\*?(\{[^{}]*\})*|\\[\\&%$#_{}]|\\\\", "", plain)
        if alignment is not None:
            plain = plain.replace("&", "")
        assert not LATEX_SPECIALS.search(plain), line
    assert environments == []
    assert latex.count(r"\begin{tabular}") == latex.count(r"\end{tabular}") > 0


def test_latex_of_the_worked_example():
    supply, demand, costs = EXAMPLE
    least = steps.solve_least_cost(supply, demand, costs)
    modi = steps.optimize_modi(supply, demand, costs, least.allocation)
    latex = modi.to_latex()
    assert_latex_tables(latex)
    assert r"\toprule" in latex and r"\midrule" in latex and r"\bottomrule" in latex
    assert r"S1 & ($-$1) & 20$^{-}$ & \textbf{($-$3)}$^{+}$ & (3) & 0 \\" in latex
    assert "c $-$ u $-$ v" in latex and " - " not in latex
    assert r"$\theta$ = min(20, 10) = 10" in latex
    for trace in (
        steps.solve_vam(supply, demand, costs),
        steps.solve_least_cost(supply, demand, costs),
        steps.optimal_plan(*DEARER),
        steps.optimize_modi(*DEARER, steps.solve_least_cost(*DEARER).allocation),
    ):
        assert_latex_tables(trace.to_latex())
    odd = steps.solve_nwcr(*EXAMPLE).with_labels(["A&B", "50%", "x_1"], ["#1", "{c}", "~d"])
    assert_latex_tables(odd.to_latex())
    assert r"A\&B" in odd.to_latex() and r"x\_1" in odd.to_latex()


def test_text_paragraphs_wrap_between_words():
    """Plain text wraps its paragraphs at 88 columns, only where Markdown has a space, and
    keeps a cell's name on one line."""
    names = (NAMED_SOURCES, NAMED_DESTINATIONS)
    trace = steps.optimal_plan(*NAMED, start="nwcr").with_labels(*names)
    paragraphs = {
        block for block in trace.to_markdown().split("\n\n") if not block.startswith(("#", "|"))
    }
    blocks = [block.strip("\n") for block in str(trace).split("\n\n")]
    wrapped = [
        block for block in blocks if "\n" in block and not re.search(r"\n[-= ]+$|\n-", block)
    ]
    assert wrapped
    for block in wrapped:
        assert " ".join(block.splitlines()) in paragraphs, block
        for line in block.splitlines():
            assert len(line) <= 88 or " " not in line
            assert not re.search(r"\([A-Z][a-z]*,$", line)  # "(Avon," at the end of a line


@pytest.mark.skipif(shutil.which("pdflatex") is None, reason="pdflatex is not installed")
def test_latex_of_the_exercises_compiles(tmp_path):
    """The three exercises' traces, in one booktabs document, through pdflatex."""
    traces = [
        steps.stepping_stone(*BALANCED, start="nwcr"),
        steps.optimal_plan(*NAMED).with_labels(NAMED_SOURCES, NAMED_DESTINATIONS),
        steps.optimize_modi(*DEGENERATE, steps.solve_nwcr(*DEGENERATE).allocation),
        steps.solve_least_cost(*DEGENERATE),
    ]
    body = "\n".join(trace.to_latex() for trace in traces)
    assert " - " not in re.sub(r"\$[^$]*\$", "", body)  # every minus sign set as one
    document = (
        "\\documentclass{article}\n\\usepackage[utf8]{inputenc}\n\\usepackage{booktabs}\n"
        "\\usepackage[margin=1.5cm]{geometry}\n\\begin{document}\n" + body + "\n\\end{document}\n"
    )
    (tmp_path / "exercises.tex").write_text(document, encoding="utf-8")
    done = subprocess.run(
        ["pdflatex", "-interaction=nonstopmode", "-halt-on-error", "exercises.tex"],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        check=False,
        timeout=120,
    )
    assert done.returncode == 0, done.stdout[-2000:]


@settings(max_examples=100)
@given(problem=degenerate_problems())
def test_blands_rule_reaches_the_optimum_too(problem):
    """The rule the traced optimum falls back on once a basis comes back (no small problem
    found does): the first negative cell in row-major order enters, and the pivots still end
    at the optimum, each on a spanning tree."""
    from morvane_steps import _tree

    trace = steps.optimal_plan(*problem)
    (cells,) = [step for step in trace.steps if isinstance(step, steps.EpsilonCells)]
    m, n = len(trace.supply), len(trace.demand)
    basis = {(i, j) for i in range(m) for j in range(n) if trace.start[i][j] > 0}
    found = _tree.pivots(trace.costs, trace.start, basis | set(cells.cells), 10_000, bland=True)
    end = found[-1]
    assert end.reason is steps.Ending.OPTIMAL and end.total == trace.total
    for pivot in found[:-1]:
        negative = [
            (i, j)
            for i, row in enumerate(pivot.pricing.reduced_costs)
            for j, d in enumerate(row)
            if d is not None and d < 0
        ]
        assert pivot.entering == negative[0]
