"""`python -m morvane_optimal TABLEAU.csv`, run as a user runs it: a subprocess."""

from __future__ import annotations

import csv
import json
import pathlib
import re
import subprocess
import sys

import pytest

import morvane
from morvane_optimal import optimal_solution

TABLEAU = pathlib.Path(__file__).resolve().parent.parent / "examples" / "tableau.csv"
PLANTS = ["Rotterdam", "Lyon", "Katowice", "Porto"]
WAREHOUSES = ["Hamburg", "Milan", "Madrid", "Vienna", "Paris", "Dublin"]
SUPPLY = [420, 380, 310, 290]
DEMAND = [240, 210, 260, 180, 250, 160]
COSTS = [
    [38, 96, 142, 88, 46, 71],
    [92, 41, 87, 79, 44, 118],
    [74, 95, 173, 39, 101, 139],
    [168, 131, 35, 152, 97, 102],
]


def run(*args, cwd=None):
    return subprocess.run(
        [sys.executable, "-m", "morvane_optimal", *map(str, args)],
        capture_output=True,
        text=True,
        cwd=cwd,
        check=False,
    )


def test_the_sample_tableau_is_the_main_examples_problem():
    with TABLEAU.open() as file:
        rows = list(csv.reader(file))
    assert rows[0][1:-1] == WAREHOUSES
    assert [row[0] for row in rows[1:-1]] == PLANTS
    assert [[int(x) for x in row[1:-1]] for row in rows[1:-1]] == COSTS
    assert [int(row[-1]) for row in rows[1:-1]] == SUPPLY
    assert [int(x) for x in rows[-1][1:-1]] == DEMAND


def test_optimal_plan_with_labels_and_marginal_values():
    done = run(TABLEAU)
    assert done.returncode == 0, done.stderr
    solution = optimal_solution(SUPPLY, DEMAND, COSTS)
    out = done.stdout
    assert f"Total cost: {solution.total} (optimal: proved" in out
    lines = out.splitlines()
    header = next(line for line in lines if "Hamburg" in line).split()
    assert header == [*WAREHOUSES, "unshipped", "supply"]
    for plant, row in zip(PLANTS, solution.allocation):
        shown = next(line for line in lines if line.startswith(plant + " "))
        assert shown.split() == [plant, *map(str, row), str(sum(row))]
    assert re.search(r"one more unit of demand at Dublin +\+107\n", out)
    assert re.search(r"one more unit of supply at Katowice +\+0\n", out)


@pytest.mark.parametrize("method", ["nwcr", "least_cost", "vam", "modi"])
def test_each_method_gives_morvanes_total(method):
    done = run(TABLEAU, "--method", method, "--format", "json")
    assert done.returncode == 0, done.stderr
    result = json.loads(done.stdout)
    if method == "modi":
        _, start = morvane.solve_vam(SUPPLY, DEMAND, COSTS)
        expected = morvane.optimize_modi(SUPPLY, DEMAND, COSTS, start)
    else:
        expected = getattr(morvane, f"solve_{method}")(SUPPLY, DEMAND, COSTS)
    assert (result["total"], result["plan"]) == expected
    assert result["proved_optimal"] is False
    assert result["optimum"] == optimal_solution(SUPPLY, DEMAND, COSTS).total
    assert result["sources"] == PLANTS
    assert result["destinations"] == [*WAREHOUSES, "unshipped"]
    text = run(TABLEAU, "--method", method).stdout
    assert f"Total cost: {expected[0]} (not proved optimal by this method)" in text


def test_csv_written_to_a_file(tmp_path):
    out = tmp_path / "plan.csv"
    done = run(TABLEAU, "--format", "csv", "-o", out)
    assert done.returncode == 0 and done.stdout == ""
    with out.open(newline="") as file:
        rows = list(csv.reader(file))
    assert rows[0] == ["", *WAREHOUSES, "unshipped", "supply"]
    plan = optimal_solution(SUPPLY, DEMAND, COSTS).allocation
    assert [row[0] for row in rows[1:]] == [*PLANTS, "demand"]
    assert [[int(x) for x in row[1:-1]] for row in rows[1:-1]] == plan
    assert [int(row[-1]) for row in rows[1:-1]] == SUPPLY


@pytest.mark.parametrize(
    ("text", "message"),
    [
        (
            ",A,B,supply\nX,1,x7,5\nY,2,3,5\ndemand,4,6,\n",
            "line 2, column 3 (X to B): the cost 'x7' is not an integer",
        ),
        (
            ",A,B,supply\nX,1,2,5\n\nY,2,3\ndemand,4,6,\n",
            "line 4: 3 cells where the header has 4",
        ),
        (",A,B,supply\nX,1,2,5\nY,2,3,5\ndemand,4,1.5,\n", "line 4, column 3 (B's demand)"),
        (",A,B,supply\nX,1,2,-5\ndemand,4,6,\n", "line 2, column 4 (X's supply): the supply -5"),
        (",A,B\nX,1,2\n", "line 1: the header row must name the destinations"),
        (",A,B,supply\nX,1,2,5\nX,2,3,5\ndemand,4,6,\n", "line 3, column 1: the source 'X'"),
        (",A,B,supply\nX,1,2,5\n", "line 2: the last row must be the 'demand' row"),
        ("", "the file holds no tableau"),
    ],
    ids=["cost", "short-row", "demand", "negative", "header", "twice", "no-demand", "empty"],
)
def test_bad_input_is_one_line_naming_file_line_and_cell(tmp_path, text, message):
    path = tmp_path / "problem.csv"
    path.write_text(text)
    done = run(path.name, cwd=tmp_path)
    assert done.returncode == 2
    assert done.stdout == ""
    assert done.stderr.startswith(f"morvane_optimal: problem.csv: {message}")
    assert done.stderr.count("\n") == 1 and "Traceback" not in done.stderr


def test_a_spreadsheets_semicolons(tmp_path):
    path = tmp_path / "excel.csv"
    path.write_bytes(
        TABLEAU.read_text().replace(",", ";").replace("\n", "\r\n").encode("utf-8-sig")
    )
    assert json.loads(run(path, "--format", "json").stdout)["total"] == 58380


def test_a_missing_route(tmp_path):
    path = tmp_path / "routes.csv"
    path.write_text(",A,B,supply\nX,1,-,5\nY,2,3,6\ndemand,5,6,\n")
    assert run(path, "--method", "vam").returncode == 2
    done = run(path, "--format", "json")
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout)["plan"][0][1] == 0
    assert json.loads(done.stdout)["total"] == 23
    # X's only route reaches too little demand: no plan, said in one line
    path.write_text(",A,B,supply\nX,1,-,5\nY,2,3,5\ndemand,4,6,\n")
    done = run(path)
    assert done.returncode == 2 and "Traceback" not in done.stderr
    assert "no plan ships every supply and demand" in done.stderr
    assert "source 0 holds 5 units" in done.stderr


def test_steps_and_help():
    done = run(TABLEAU, "--method", "vam", "--steps")
    assert done.returncode == 0, done.stderr
    assert "S0 is Rotterdam" in done.stdout and "D5 is Dublin" in done.stdout
    assert "Vogel's Approximation Method (solve_vam)" in done.stdout
    assert run(TABLEAU, "--steps", "--format", "csv").returncode == 2
    help_text = run("--help").stdout
    assert "Rotterdam,38,96,71,50" in help_text and "demand,30,40,20," in help_text


def test_the_command_needs_neither_pandas_nor_matplotlib():
    code = (
        "import sys; sys.modules['pandas'] = sys.modules['matplotlib'] = None;"
        "from morvane_optimal._cli import main;"
        f"raise SystemExit(main([{str(TABLEAU)!r}, '--format', 'json']))"
    )
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout)["marginal_demand"]["Dublin"] == 107
