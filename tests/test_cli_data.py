"""The command line on an analyst's files: whole floats, costs with decimals, routes as rows in
and out, and input or output that must end in one line with status 2, never a traceback."""

from __future__ import annotations

import csv
import io
import json
import os
import subprocess
import sys

import numpy as np
import pytest
from test_cli import COSTS, DEMAND, PLANTS, SUPPLY, TABLEAU, WAREHOUSES, run

from morvane_optimal import optimal_solution

WHOLE = ",A,B,supply\nX,1290.0,3,5\nY,2,3.50,5\ndemand,4,6,\n"


def one_line_failure(done, message):
    assert done.returncode == 2, done.stderr
    assert message in done.stderr
    assert done.stderr.count("\n") == 1 and "Traceback" not in done.stderr


def test_whole_floats_are_integers_and_decimals_are_read_exactly(tmp_path):
    path = tmp_path / "cents.csv"
    path.write_text(WHOLE)
    one_line_failure(run(path), "the cost '3.50' is not an integer (--decimals k")
    path.write_text(WHOLE.replace("3.50", "3.0"))
    assert json.loads(run(path, "--format", "json").stdout)["total"] == 26
    path.write_text(WHOLE)
    done = run(path, "--decimals", "2", "--format", "json")
    assert done.returncode == 0, done.stderr
    data = json.loads(done.stdout)
    cents = optimal_solution([5, 5], [4, 6], [[129000, 300], [200, 350]])
    assert data["total"] == "26.50" and cents.total == 2650
    assert data["marginal_demand"]["A"] == f"{cents.marginal_demand[0] / 100:.2f}"
    path.write_text(WHOLE.replace("3.50", "3.505"))
    one_line_failure(run(path, "--decimals", "2"), "the cost '3.505' is not a multiple of 0.01")


def test_routes_as_rows_in_and_out_are_the_tableau(tmp_path):
    lines = ["source,destination,cost"]
    lines += [f"{p},{w},{c}" for p, row in zip(PLANTS, COSTS) for w, c in zip(WAREHOUSES, row)]
    lines += [f"{p},supply,{s}" for p, s in zip(PLANTS, SUPPLY)]
    lines += [f"demand,{w},{d}" for w, d in zip(WAREHOUSES, DEMAND)]
    path = tmp_path / "routes.csv"
    path.write_text("\n".join(lines[:1] + lines[1:][::-1]) + "\n")  # any order
    done = run(path, "--format", "rows")
    assert done.returncode == 0, done.stderr
    tableau = run(TABLEAU, "--format", "rows").stdout.splitlines()
    assert sorted(done.stdout.splitlines()) == sorted(tableau)  # lines in the file's order
    rows = list(csv.DictReader(io.StringIO(done.stdout)))
    assert sum(int(row["cost"]) for row in rows) == 58380
    assert {row["source"] for row in rows} <= set(PLANTS)
    # a route left out does not exist
    path.write_text("\n".join(line for line in lines if line != "Rotterdam,Hamburg,38") + "\n")
    plan = json.loads(run(path, "--format", "json").stdout)
    assert plan["plan"][0][0] == 0 and plan["total"] > 58380


CAPACITY_ROUTES = """source,destination,cost,capacity
X,A,1,3
X,B,4,
Y,A,2,-
Y,B,3,10
X,supply,5,
Y,supply,5,
demand,A,6,
demand,B,4,
"""


def test_a_routes_tables_capacity_column_bounds_the_optimum(tmp_path):
    path = tmp_path / "lanes.csv"
    path.write_text(CAPACITY_ROUTES)
    done = run(path, "--format", "json")
    assert done.returncode == 0, done.stderr
    data = json.loads(done.stdout)
    bounded = optimal_solution(
        [5, 5], [6, 4], [[1, 4], [2, 3]], capacity=np.ma.masked_invalid([[3, np.nan], [np.nan, 10]])
    )
    free = optimal_solution([5, 5], [6, 4], [[1, 4], [2, 3]])
    # X -> A carries at most 3 where the free optimum ships 5 there
    assert free.allocation[0][0] == 5 and data["plan"][0][0] == 3
    assert data["total"] == bounded.total > free.total
    one_line_failure(run(path, "--method", "vam"), "only --method optimal respects")
    path.write_text(CAPACITY_ROUTES.replace("Y,supply,5,", "Y,supply,5,7"))
    one_line_failure(run(path), "column 4: a supply row has no capacity")
    path.write_text(CAPACITY_ROUTES.replace("X,A,1,3", "X,A,1,-3"))
    one_line_failure(run(path), "the capacity -3 is negative")
    # no plan fits: A needs 6 and its routes carry 3 + 2
    path.write_text(CAPACITY_ROUTES.replace("Y,A,2,-", "Y,A,2,2"))
    assert run(path).returncode == 2


@pytest.mark.parametrize(
    ("text", "message"),
    [
        ("source,destination,cost\nX,A,1\ndemand,A,1\n", "the route names 'X', which has no"),
        ("source,destination,cost\nX,A,1\nX,A,2\n", "the route from 'X' to 'A' is given twice"),
        (",A,supply\nX," + "9" * 5000 + ",1\ndemand,1,\n", "(5000 characters) does not fit"),
        (",A,supply\nX,1e999999999,1\ndemand,1,\n", "the cost 1e999999999 does not fit"),
        (",A,supply\nX,1e-999999999,1\ndemand,1,\n", "the cost '1e-999999999' is not an"),
        (",A,supply\nX,1,1\ndemand," + "1" * 30 + ",\n", "does not fit in 64 bits"),
    ],
    ids=["no-supply", "twice", "digits", "exponent", "tiny", "demand"],
)
def test_a_bad_number_or_route_is_one_line(tmp_path, text, message):
    path = tmp_path / "bad.csv"
    path.write_text(text)
    one_line_failure(run(path), message)


@pytest.mark.skipif(not os.path.exists("/dev/zero"), reason="needs /dev/zero and /dev/full")
def test_unbounded_input_and_a_full_disk_are_one_line():
    one_line_failure(run("/dev/zero"), "the file is larger than 256 MiB")
    with open("/dev/full", "w") as full:
        done = subprocess.run(
            [sys.executable, "-m", "morvane_optimal", str(TABLEAU)],
            stdout=full,
            stderr=subprocess.PIPE,
            text=True,
            check=False,
        )
    one_line_failure(done, "cannot write the output: No space left on device")


def test_steps_on_a_tableau_too_large_to_print_is_refused(tmp_path):
    path = tmp_path / "wide.csv"
    header = "," + ",".join(f"D{j}" for j in range(30)) + ",supply\n"
    body = "".join(f"S{i}," + "1," * 30 + "1\n" for i in range(20))
    path.write_text(header + body + "demand," + "1," * 20 + "0," * 10 + "\n")
    one_line_failure(run(path, "--steps"), "20 x 30 (600 cells): too large to print usefully")
    assert run(path).returncode == 0


def test_excel_output_where_pandas_can_write_it(tmp_path):
    pd = pytest.importorskip("pandas")
    pytest.importorskip("openpyxl")
    done = run(TABLEAU, "--format", "xlsx", "-o", tmp_path / "plan.xlsx")
    assert done.returncode == 0, done.stderr
    routes = pd.read_excel(tmp_path / "plan.xlsx")
    assert int(routes["cost"].sum()) == 58380


def test_excel_output_without_a_writer_is_one_line(tmp_path):
    try:
        import openpyxl  # noqa: F401
    except ImportError:
        one_line_failure(run(TABLEAU, "--format", "xlsx", "-o", tmp_path / "x.xlsx"), "openpyxl")
    else:
        pytest.skip("openpyxl is installed")
    one_line_failure(run(TABLEAU, "--format", "xlsx"), "--format xlsx needs -o FILE.xlsx")
