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


def test_plot_draws_every_route_and_every_label():
    supply, demand, costs = problem([50, 40, 30], [30, 40, 20])
    solution = optimal_solution(supply, demand, costs)
    ax = solution.plot()
    texts = {text.get_text() for text in ax.texts}
    assert {"Rotterdam (50)", "Hamburg (30)", "unshipped (30)"} <= texts
    ships = [q for row in solution.allocation for q in row if q]
    assert len(ax.lines) == len(ships)
    widths = {q: line.get_linewidth() for q, line in zip(ships, ax.lines)}
    assert widths[max(ships)] == max(widths.values())
    dashed = [line for line in ax.lines if line.get_linestyle() == "--"]
    assert len(dashed) == sum(1 for row in solution.allocation if row[-1])  # the dummy line
    assert {f"{q:,}" for q in ships} <= texts
    _, other = pyplot.subplots()
    assert solution.plot(other) is other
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
