"""`python -m morvane_optimal TABLEAU.csv`, run as a user runs it: a subprocess."""

from __future__ import annotations

import csv
import html.parser
import json
import os
import pathlib
import re
import shutil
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
    if expected[0] == result["optimum"]:  # said once, and the working's end agrees
        assert f"Total cost: {expected[0]} (optimal: it equals the optimum" in text
    else:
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
    assert "source 'X' holds 5 units" in done.stderr  # named as in the tableau


def test_steps_and_help():
    done = run(TABLEAU, "--method", "vam", "--steps")
    assert done.returncode == 0, done.stderr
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


@pytest.mark.parametrize(
    ("method", "start", "titles"),
    [
        ("optimal", None, ["The way to an optimal plan", "Start: Vogel's"]),
        ("optimal", "nwcr", ["The way to an optimal plan", "Start: North-West Corner"]),
        ("modi", "least_cost", ["Least Cost Method (solve_least_cost)", "MODI (u-v) method"]),
        ("stepping-stone", "least_cost", ["Stepping-stone method", "Start: Least Cost"]),
        ("nwcr", None, ["North-West Corner Rule (solve_nwcr)"]),
    ],
)
def test_the_working_uses_the_tableaus_names(method, start, titles):
    """No index legend: the working names the sources and destinations as the tableau does,
    cells as (Rotterdam, Hamburg), and the dummy line as the plan names it."""
    args = [TABLEAU, "--method", method, "--steps", "--format", "markdown"]
    done = run(*args, *(["--start", start] if start else []))
    assert done.returncode == 0, done.stderr
    plan, working = done.stdout.split("## ", 2)[1:]
    for title in titles:
        assert title in working
    assert "In the working" not in working and "S0" not in working and "D1" not in working
    assert "(0, " not in working and "Rotterdam" in working and "Dublin" in working
    assert "unshipped (dummy)" in working and "Surplus" not in working
    if method in ("optimal", "modi", "stepping-stone"):
        assert re.search(r"\((Rotterdam|Lyon|Katowice|Porto), [A-Z][a-z]+\) enters", working)
    if method == "modi":  # the start's total, then MODI's end, said without contradiction
        assert "Method: Least Cost then MODI (morvane.solve_least_cost" in plan


def test_start_is_for_the_methods_that_start_from_a_plan():
    done = run(TABLEAU, "--method", "vam", "--start", "nwcr")
    assert done.returncode == 2 and "--start is for modi, stepping-stone and optimal" in done.stderr
    done = run(TABLEAU, "--method", "stepping-stone", "--start", "nwcr", "--format", "json")
    result = json.loads(done.stdout)
    assert result["proved_optimal"] and result["total"] == result["optimum"]
    assert result["method"] == "stepping-stone"


def page(tmp_path, kind, *args):
    out = tmp_path / f"page.{kind}"
    done = run(TABLEAU, "--format", kind, "-o", out, *args)
    assert done.returncode == 0 and done.stdout == "", done.stderr
    return out


class PageTables(html.parser.HTMLParser):
    """The page's tables: each a list of rows of cell texts."""

    def __init__(self):
        super().__init__()
        self.tables, self.cell, self.tags = [], None, []

    def handle_starttag(self, tag, attrs):
        if tag not in ("meta", "br"):  # the void elements the pages use
            self.tags.append(tag)
        if tag == "table":
            self.tables.append([])
        elif tag == "tr":
            self.tables[-1].append([])
        elif tag in ("td", "th"):
            self.cell = ""

    def handle_endtag(self, tag):
        assert self.tags.pop() == tag
        if tag in ("td", "th"):
            self.tables[-1][-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def test_html_page_holds_the_problem_the_answer_and_the_working(tmp_path):
    text = page(tmp_path, "html", "--method", "modi", "--start", "nwcr").read_text()
    assert text.startswith("<!DOCTYPE html>") and text.rstrip().endswith("</html>")
    parser = PageTables()
    parser.feed(text)
    parser.close()
    assert parser.tags == []  # every element closed
    problem, answer = parser.tables[0], parser.tables[-1]
    assert problem[0] == ["", *WAREHOUSES, "supply"] and problem[1][0] == PLANTS[0]
    assert [[int(c) for c in row[1:-1]] for row in problem[1:-1]] == COSTS
    assert answer[0] == ["", *WAREHOUSES, "unshipped", "supply"]
    plan = morvane.optimize_modi(
        SUPPLY, DEMAND, COSTS, morvane.solve_nwcr(SUPPLY, DEMAND, COSTS)[1]
    )
    assert [[int(q) for q in row[1:-1]] for row in answer[1:-1]] == plan[1]
    assert text.index("The problem") < text.index("The working") < text.index("The answer")
    titles = re.findall(r"<h[34]>([^<]*)</h[34]>", text)
    assert (
        "North-West Corner Rule (solve_nwcr)" in titles
        and "MODI (u-v) method (optimize_modi)" in titles
    )
    assert any(t.startswith("Iteration") for t in titles) and "Plan" in titles
    assert "θ = min(" in text and "u(Rotterdam) = 0" in text


def test_latex_page_is_a_whole_document(tmp_path):
    text = page(tmp_path, "latex", "--start", "least_cost").read_text()
    assert text.startswith(r"\documentclass") and text.rstrip().endswith(r"\end{document}")
    assert text.count(r"\begin{tabular}") == text.count(r"\end{tabular}") > 5
    body = text.split(r"\begin{document}")[1]
    assert " - " not in body.replace("$-$", "")  # minus signs set as such
    assert "($-$" in body  # a negative reduced cost


@pytest.mark.skipif(
    shutil.which("pdflatex") is None,
    reason="pdflatex is not installed (tools/check installs texlive-latex-recommended)",
)
def test_latex_page_compiles(tmp_path):
    tex = page(tmp_path, "latex", "--method", "stepping-stone")
    done = subprocess.run(
        ["pdflatex", "-interaction=nonstopmode", "-halt-on-error", tex.name],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        check=False,
        timeout=120,
        env=outside_tools_env(),
    )
    assert done.returncode == 0, done.stdout[-2000:]
    assert (tmp_path / "page.pdf").stat().st_size > 10_000


def chromium():
    return shutil.which("chromium") or shutil.which("chromium-browser")


def outside_tools_env():
    """The environment for a program that is not ours (a browser, TeX): without the
    sanitizer runtime that tools/sanitize preloads into the tests and their children."""
    dropped = ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")
    return {key: value for key, value in os.environ.items() if key not in dropped}


@pytest.mark.skipif(
    chromium() is None,
    reason="chromium is not installed (tools/check installs Debian's chromium; CI runs this)",
)
def test_html_page_loads_in_a_headless_browser(tmp_path):
    """A real browser loads the page with no console error, its DOM holds every table, and
    its screenshot shows them (ink on most of the page's height)."""
    out = page(tmp_path, "html", "--method", "optimal", "--start", "nwcr")
    common = [
        chromium(),
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-dev-shm-usage",
        f"--user-data-dir={tmp_path / 'profile'}",
        "--enable-logging=stderr",
        "--v=0",
    ]
    url = out.resolve().as_uri()
    dom = subprocess.run(
        [*common, "--dump-dom", url],
        capture_output=True,
        text=True,
        check=False,
        timeout=120,
        env=outside_tools_env(),
    )
    assert dom.returncode == 0, dom.stderr[-2000:]
    console = [line for line in dom.stderr.splitlines() if "CONSOLE" in line or "Uncaught" in line]
    assert console == []
    parser = PageTables()
    parser.feed(dom.stdout)
    source = PageTables()
    source.feed(out.read_text())
    assert len(parser.tables) == len(source.tables) > 5
    assert parser.tables == source.tables
    shot = tmp_path / "shot.png"
    done = subprocess.run(
        [*common, f"--screenshot={shot}", "--window-size=1200,2400", url],
        capture_output=True,
        text=True,
        check=False,
        timeout=120,
        env=outside_tools_env(),
    )
    assert done.returncode == 0 and shot.exists(), done.stderr[-2000:]
    from matplotlib import image

    pixels = image.imread(shot)[..., :3]
    ink = (pixels < 0.6).any(axis=2)  # dark pixels: text and table borders
    rows_with_ink = ink.any(axis=1).mean()
    assert ink.mean() > 0.01 and rows_with_ink > 0.5


def test_the_working_needs_every_route(tmp_path):
    path = tmp_path / "gap.csv"
    path.write_text(",A,B,supply\nX,1,-,5\nY,2,3,5\ndemand,5,5,\n")
    done = run(path, "--steps")
    assert done.returncode == 0, done.stderr  # the optimum, then why no working
    assert "Steps: not available here" in done.stdout and "needs every route" in done.stdout
    assert "(X to B)" in done.stdout
    done = run(path, "--format", "html", "-o", tmp_path / "page.html")
    assert done.returncode == 2 and "needs every route" in done.stderr


def test_html_page_of_a_tableau_in_decimals(tmp_path):
    """The problem as the tableau gives it (1.25), the answer in the same unit, and the
    working said to count in hundredths."""
    path = tmp_path / "cents.csv"
    path.write_text(",A,B,supply\nX,1.25,2.5,5\nY,2,3.75,5\ndemand,4,6,\n")
    out = tmp_path / "cents.html"
    done = run(path, "--decimals", "2", "--format", "html", "-o", out)
    assert done.returncode == 0, done.stderr
    parser = PageTables()
    parser.feed(out.read_text())
    assert parser.tables[0][1] == ["X", "1.25", "2.50", "5"]
    text = out.read_text()
    assert "The working counts costs in units of 10^-2." in text
    assert "Total cost: 24.25 (optimal" in text
