"""pandas in and out: labels kept from input to the plan, routes and marginal values; a Series
matched to the cost table by label; missing values named; the plan drawn."""

from __future__ import annotations

import subprocess
import sys

import matplotlib
import numpy as np
import pandas as pd
import pytest
from matplotlib import pyplot

from morvane_optimal import OptimalSolution, optimal_plan, optimal_solution
from morvane_optimal._problem import DenseProblem

matplotlib.use("Agg")  # before anything draws

PLANTS = ["Rotterdam", "Lyon", "Katowice"]
STORES = ["Hamburg", "Milan", "Dublin"]
COSTS = [[38, 96, 71], [92, 41, 118], [74, 95, 139]]


def problem(supply, demand, dtype="int64"):
    costs = pd.DataFrame(COSTS, index=PLANTS, columns=STORES, dtype=dtype)
    costs.index.name, costs.columns.name = "plant", "store"
    return (
        pd.Series(supply, index=PLANTS, dtype=dtype),
        pd.Series(demand, index=STORES, dtype=dtype),
        costs,
    )


@pytest.mark.parametrize(
    ("supply", "demand", "dummy", "index", "columns"),
    [
        ([50, 40, 30], [30, 40, 20], "column", PLANTS, [*STORES, "unshipped"]),
        ([20, 40, 30], [30, 40, 40], "row", [*PLANTS, "unmet demand"], STORES),
        ([30, 40, 30], [30, 40, 30], None, PLANTS, STORES),
    ],
)
@pytest.mark.parametrize("dtype", ["int64", "Int64", "int32"])
def test_labels_round_trip(supply, demand, dummy, index, columns, dtype):
    solution = optimal_solution(*problem(supply, demand, dtype))
    assert (solution.total, solution.allocation) == optimal_plan(supply, demand, COSTS)
    assert solution.dummy == dummy
    frame = solution.to_frame()
    assert list(frame.index) == index and list(frame.columns) == columns
    assert (frame.index.name, frame.columns.name) == ("plant", "store")
    assert frame.to_numpy().tolist() == solution.allocation

    routes = solution.routes()
    assert list(routes.columns) == ["source", "destination", "quantity", "unit_cost", "cost"]
    assert routes["cost"].sum() == solution.total
    assert (routes["quantity"] * routes["unit_cost"] == routes["cost"]).all()
    for row in routes.itertuples():
        assert frame.loc[row.source, row.destination] == row.quantity
        assert COSTS[PLANTS.index(row.source)][STORES.index(row.destination)] == row.unit_cost
    shipped = int((frame.loc[PLANTS, STORES] > 0).to_numpy().sum())
    assert len(routes) == shipped  # the dummy line only on request
    assert len(solution.routes(dummy=True)) == int((frame > 0).to_numpy().sum())

    assert list(solution.marginal_supply.index) == PLANTS
    assert list(solution.marginal_demand.index) == STORES
    plain = optimal_solution(supply, demand, COSTS)
    assert solution.marginal_supply.tolist() == plain.marginal_supply
    assert solution.marginal_demand.tolist() == plain.marginal_demand


def test_without_labels_the_lines_are_numbered():
    solution = optimal_solution([50, 40], [30, 40], [[1, 2], [3, 1]])
    assert solution.source_labels is None and solution.destination_labels is None
    frame = solution.to_frame()
    assert list(frame.index) == [0, 1] and list(frame.columns) == [0, 1, "unshipped"]
    assert isinstance(solution.marginal_supply, list)
    assert solution.routes()["source"].tolist() == [0, 1]


def test_a_series_is_matched_to_the_cost_table_by_label():
    supply, demand, costs = problem([50, 40, 30], [30, 40, 20])
    shuffled = optimal_solution(supply[::-1], demand.iloc[[2, 0, 1]], costs)
    assert shuffled == optimal_solution(supply, demand, costs)
    # without a cost table, a labelled Series is refused (never matched by position); one
    # labelled 0, 1, 2, ... is its positions
    with pytest.raises(ValueError, match="supply is a Series labelled 'Rotterdam', 'Lyon'"):
        optimal_solution(supply, [30, 40, 20], COSTS)
    alone = optimal_solution(supply.reset_index(drop=True), [30, 40, 20], COSTS)
    assert alone.source_labels == (0, 1, 2) and alone.destination_labels is None


@pytest.mark.parametrize(
    ("change", "message"),
    [
        (
            lambda s, d, c: (s.rename({"Lyon": "Lyons"}), d, c),
            "supply has no value for the source 'Lyon' of the cost table",
        ),
        (
            lambda s, d, c: (s, pd.concat([d, pd.Series([5], index=["Oslo"])]), c),
            "demand has a value for 'Oslo', which is not a destination of the cost table",
        ),
        (
            lambda s, d, c: (s, d, c.rename(index={"Lyon": "Rotterdam"})),
            "the source label 'Rotterdam' appears twice",
        ),
        (
            lambda s, d, c: (s.astype("Int64").mask(s == 40), d, c),
            "supply has no value for 'Lyon'",
        ),
    ],
    ids=["label-missing", "label-extra", "duplicate", "NA-in-series"],
)
def test_labels_that_do_not_match_and_missing_values_are_errors(change, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        optimal_solution(*change(*problem([50, 40, 30], [30, 40, 20])))


def test_routes_sum_exactly_beyond_int64():
    # A solution whose routes cost more than int64 holds: the cost column is Python ints.
    big = 5 * 10**18  # each fits, their sum does not
    costs = np.array([[big, big]], np.int64)
    problem = DenseProblem(np.array([2]), np.array([1, 1]), costs, None, (1, 2), 2, big)
    solution = OptimalSolution(2 * big, [[1, 1]], [0], [big, big], "engine", problem)
    routes = solution.routes()
    assert routes["cost"].dtype == object
    assert routes["cost"].sum() == solution.total


def route_labels(ax):
    """The labels on the routes (the ones with a white box), as their text."""
    return [text.get_text() for text in ax.texts if text.get_bbox_patch() is not None]


def test_plot_draws_every_route_and_every_label():
    solution = optimal_solution(*problem([50, 40, 30], [30, 40, 20]))
    ax = solution.plot()
    texts = {text.get_text() for text in ax.texts}
    assert {"Rotterdam (50)", "Hamburg (30)", "unshipped (30)"} <= texts
    ships = sorted(q for row in solution.allocation for q in row if q)
    assert len(ax.lines) == len(ships)
    assert ax.lines[0].get_linewidth() == max(line.get_linewidth() for line in ax.lines)
    dashed = [line for line in ax.lines if line.get_linestyle() == "--"]
    assert len(dashed) == sum(1 for row in solution.allocation if row[-1])  # the dummy line
    # each label: the quantity, and its unit cost where it fits (not on the dummy line)
    quantities = sorted(int(label.split(" × ")[0].replace(",", "")) for label in route_labels(ax))
    assert quantities == ships
    costs_shown = {label for label in route_labels(ax) if " × " in label}
    for i, row in enumerate(solution.allocation):
        for j, q in enumerate(row[:-1]):
            if q and f"{q:,} × {solution.balanced_costs[i][j]:,}" not in costs_shown:
                assert f"{q:,}" in route_labels(ax)
    _, other = pyplot.subplots()
    assert solution.plot(other) is other
    pyplot.close("all")


def crossings(ax):
    segments = [line.get_ydata() for line in ax.lines]
    return sum(
        1
        for a, (p0, p1) in enumerate(segments)
        for q0, q1 in segments[a + 1 :]
        if (p0 - q0) * (p1 - q1) < 0
    )


@pytest.mark.parametrize(("m", "n"), [(3, 3), (4, 5), (5, 7), (6, 6), (8, 10), (10, 12)])
@pytest.mark.parametrize("seed", range(4))
def test_plot_labels_never_overlap(m, n, seed):
    """No label hidden under another or stacked on it: the renderer's boxes of every text
    (names, headings, quantities) are pairwise apart, on problems from 3 x 3 to 10 x 12 with
    either dummy line; and the lines cross no more often than in the tableau's own order."""
    rng = np.random.default_rng(seed + 10 * m + 100 * n)
    supply = rng.integers(1, 60, m)
    demand = rng.integers(1, 60, n)
    if seed % 2:
        demand[-1] += supply.sum()  # a dummy source
    costs = rng.integers(1, 99, (m, n))
    solution = optimal_solution(supply, demand, costs)
    ax = solution.plot()
    renderer = ax.figure.canvas.get_renderer()
    boxes = [(text.get_text(), text.get_window_extent(renderer)) for text in ax.texts]
    for a, (first, box) in enumerate(boxes):
        for second, other in boxes[a + 1 :]:
            assert not box.overlaps(other), (first, second)
    height = ax.figure.get_size_inches()[1]
    assert height <= 16
    in_order = pyplot.figure().add_subplot()
    # the same routes in the tableau's order, for the count of crossings
    m_all, n_all = len(solution.allocation), len(solution.allocation[0])
    for i, row in enumerate(solution.allocation):
        for j, q in enumerate(row):
            if q:
                in_order.plot([0, 1], [-i * (n_all - 1) / max(m_all - 1, 1), -j])
    assert crossings(ax) <= crossings(in_order)
    pyplot.close("all")


def test_plot_draws_the_plan_it_is_given():
    """Another optimum of the same problem (the table of a traced optimum) is drawn, and the
    title says it is another optimal plan; a dearer plan says what it costs."""
    supply, demand = [40, 10, 10], [40, 20, 10, 40]
    costs = [[12, 1, 17, 4], [20, 12, 10, 12], [10, 1, 14, 4]]
    solution = optimal_solution(supply, demand, costs)
    other = [[0, 20, 0, 20], [0, 0, 10, 0], [0, 0, 0, 10], [40, 0, 0, 10]]
    assert other != solution.allocation
    ax = solution.plot(plan=other)
    assert ax.get_title() == "Another optimal plan: total cost 240 (the solver's plan differs)"
    drawn = sorted(int(label.split(" × ")[0]) for label in route_labels(ax))
    assert drawn == sorted(q for row in other for q in row if q)
    dearer = [[0, 20, 0, 20], [0, 0, 10, 0], [10, 0, 0, 0], [30, 0, 0, 20]]
    assert solution.plot(plan=dearer).get_title() == "Plan: total cost 300 (the optimum is 240)"
    with pytest.raises(ValueError, match="does not ship"):
        solution.plot(plan=[[40, 0, 0, 0], [0] * 4, [0] * 4, [0] * 4])
    with pytest.raises(ValueError, match="4 rows of 4"):
        solution.plot(plan=[[1]])
    pyplot.close("all")


def test_plot_of_a_large_plan_draws_its_largest_routes():
    rng = np.random.default_rng(7)
    supply, demand = rng.integers(1, 100, 40), rng.integers(1, 100, 300)
    solution = optimal_solution(supply, demand, rng.integers(1, 999, (40, 300)))
    ax = solution.plot()
    routes = sorted((q for row in solution.allocation for q in row if q), reverse=True)
    assert len(routes) > 60 and len(ax.lines) == 60
    assert f"the 60 largest of its {len(routes):,} routes" in ax.get_title()
    assert ax.figure.get_size_inches()[1] <= 16
    pyplot.close("all")


def test_pandas_and_matplotlib_are_imported_only_when_used():
    code = (
        "import sys, morvane_optimal as o;"
        "s = o.optimal_solution([5, 5], [4, 4], [[1, 2], [3, 4]]);"
        "s.marginal_supply, s.marginal_demand;"
        "print(sorted({'pandas', 'matplotlib'} & set(sys.modules)))"
    )
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert done.stdout == "[]\n"
