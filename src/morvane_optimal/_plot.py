"""The plan as a picture: sources on the left, destinations on the right, one line per route
that ships, as wide as its quantity and labelled with it (and its unit cost where that fits);
the dummy line set apart, in grey.

The lines are ordered top to bottom to reduce crossings (a few barycentre sweeps, the order
with the fewest crossings kept), and each label is placed along its route where its box,
measured by the renderer, overlaps no other label. Plans with more than ``MAX_ROUTES``
routes draw their largest routes and say so.

matplotlib is imported only here, when a picture is asked for.
"""

from __future__ import annotations

import importlib
from collections.abc import Sequence
from typing import Any

from morvane_optimal import _frames

# line widths in points: the largest quantity gets the widest line
THINNEST, WIDEST = 0.8, 9.0
ROUTE_COLOUR, DUMMY_COLOUR = "tab:blue", "0.6"
GAP = 0.7  # the space between the real lines and the dummy line
MAX_ROUTES = 60  # more routes than this are not readable: the largest are drawn
INCH_PER_LINE, MAX_HEIGHT = 0.5, 16.0
# where along a route its label may sit, tried in this order (0 at the source, 1 at the
# destination)
PLACES = (0.5, 0.62, 0.38, 0.74, 0.26, 0.84, 0.16, 0.56, 0.44, 0.68, 0.32, 0.8, 0.2)


def _matplotlib(name: str) -> Any:
    try:
        return importlib.import_module(name)
    except ImportError as error:  # pragma: no cover - matplotlib is in the test extra
        raise ImportError(
            "plot() needs matplotlib: pip install 'morvane[frames]' (or pip install matplotlib)"
        ) from error


def _positions(count: int, dummy: bool, height: float) -> list[float]:
    """Heights of a column of `count` lines, top down, the last set apart when it is the dummy
    line, centred in `height`."""
    ys = [-float(k) for k in range(count)]
    if dummy and count:
        ys[-1] -= GAP
    used = -ys[-1] if ys else 0.0
    shift = (height - used) / 2
    return [y - shift for y in ys]


def _crossings(
    cells: Sequence[tuple[int, int, int]], row_at: dict[int, int], column_at: dict[int, int]
) -> int:
    count = 0
    for a, (i, j, _) in enumerate(cells):
        for k, other, _ in cells[a + 1 :]:
            if (row_at[i] - row_at[k]) * (column_at[j] - column_at[other]) < 0:
                count += 1
    return count


def _order(
    rows: list[int],
    columns: list[int],
    cells: Sequence[tuple[int, int, int]],
    dummy_row: int | None,
    dummy_column: int | None,
) -> tuple[list[int], list[int]]:
    """The rows and columns top down, ordered by barycentre sweeps to reduce crossings (the
    dummy line stays last); the order with the fewest crossings seen is kept."""

    def at(order: list[int]) -> dict[int, int]:
        return {line: k for k, line in enumerate(order)}

    def sweep(
        order: list[int],
        other: dict[int, int],
        ends: dict[int, list[tuple[int, int]]],
        dummy: int | None,
    ) -> list[int]:
        def key(line: int) -> tuple[float, int]:
            links = ends.get(line, [])
            weight = sum(q for _, q in links)
            centre = (
                sum(other[o] * q for o, q in links) / weight if weight else float(order.index(line))
            )
            return centre, order.index(line)

        kept = sorted((line for line in order if line != dummy), key=key)
        return kept + ([dummy] if dummy in order else [])

    by_row: dict[int, list[tuple[int, int]]] = {}
    by_column: dict[int, list[tuple[int, int]]] = {}
    for i, j, q in cells:
        by_row.setdefault(i, []).append((j, q))
        by_column.setdefault(j, []).append((i, q))
    best = (_crossings(cells, at(rows), at(columns)), rows, columns)
    for _ in range(4):
        columns = sweep(columns, at(rows), by_column, dummy_column)
        rows = sweep(rows, at(columns), by_row, dummy_row)
        crossings = _crossings(cells, at(rows), at(columns))
        if crossings < best[0]:
            best = (crossings, rows, columns)
    return best[1], best[2]


def _overlaps(box: Any, placed: list[Any]) -> bool:
    return any(box.overlaps(other) for other in placed)


def _plan_of(solution: _frames.Solved, plan: Any, m: int, n: int) -> list[list[int]]:
    if plan is None:
        plan = solution.allocation
    if hasattr(plan, "toarray"):  # a sparse plan
        plan = plan.toarray()
    if hasattr(plan, "tolist"):
        plan = plan.tolist()
    rows = [[int(q) for q in row] for row in plan]
    if len(rows) != m or any(len(row) != n for row in rows):
        raise ValueError(
            f"plan: {m} rows of {n} quantities needed (the solution's shape, dummy line included)"
        )
    return rows


def plot(solution: _frames.Solved, ax: Any = None, plan: Any = None) -> Any:
    """Draw `solution`'s plan, or `plan` (another plan of the same problem, in the
    solution's shape), on `ax` (a new figure's Axes when None) and return the Axes."""
    sources, destinations = _frames.line_labels(solution)
    m, n = len(sources), len(destinations)
    drawn = _plan_of(solution, plan, m, n)
    costs = [[int(c) for c in row] for row in solution.balanced_costs]
    if plan is not None:
        own = _plan_of(solution, None, m, n)
        shipped = ([sum(row) for row in drawn], [sum(col) for col in zip(*drawn)])
        if shipped != ([sum(row) for row in own], [sum(col) for col in zip(*own)]) or any(
            q < 0 for row in drawn for q in row
        ):
            raise ValueError("plan: it does not ship the solution's supplies and demands")
    total = sum(q * c for row, cost_row in zip(drawn, costs) for q, c in zip(row, cost_row))
    if plan is None or drawn == _plan_of(solution, None, m, n):
        title = f"Optimal plan: total cost {total:,}"
    elif total == solution.total:
        title = f"Another optimal plan: total cost {total:,} (the solver's plan differs)"
    else:
        title = f"Plan: total cost {total:,} (the optimum is {solution.total:,})"

    cells = [(i, j, q) for i, row in enumerate(drawn) for j, q in enumerate(row) if q]
    if len(cells) > MAX_ROUTES:
        title += f"\nthe {MAX_ROUTES} largest of its {len(cells):,} routes"
        cells = sorted(cells, key=lambda cell: (-cell[2], cell[0], cell[1]))[:MAX_ROUTES]
        cells.sort(key=lambda cell: (cell[0], cell[1]))
    dummy_row = m - 1 if solution.dummy in ("row", "both") else None
    dummy_column = n - 1 if solution.dummy in ("column", "both") else None
    if len(cells) < len(sorted(cell for row in drawn for cell in row if cell)):
        rows = sorted({i for i, _, _ in cells})
        columns = sorted({j for _, j, _ in cells})
    else:
        rows, columns = list(range(m)), list(range(n))
    rows, columns = _order(rows, columns, cells, dummy_row, dummy_column)
    shown_m, shown_n = len(rows), len(columns)
    if ax is None:
        pyplot = _matplotlib("matplotlib.pyplot")
        height = min(MAX_HEIGHT, 1.6 + INCH_PER_LINE * max(shown_m, shown_n, 1))
        _, ax = pyplot.subplots(figsize=(8.0, height))
    has_dummy_row, has_dummy_column = dummy_row in rows, dummy_column in columns
    height = float(max(shown_m - 1 + GAP * has_dummy_row, shown_n - 1 + GAP * has_dummy_column, 0))
    row_y = dict(zip(rows, _positions(shown_m, has_dummy_row, height)))
    column_y = dict(zip(columns, _positions(shown_n, has_dummy_column, height)))
    ax.set_xlim(-0.8, 1.8)
    ax.set_ylim(-height - 0.6, 1.1)
    ax.set_axis_off()
    ax.set_title(title)
    renderer = ax.figure.canvas.get_renderer()
    placed: list[Any] = []

    supplies = [sum(row) for row in drawn]
    demands = [sum(row[j] for row in drawn) for j in range(n)]
    for side, labels, amounts, heights, x, align, dummy in (
        ("sources", sources, supplies, row_y, 0.0, "right", dummy_row),
        ("destinations", destinations, demands, column_y, 1.0, "left", dummy_column),
    ):
        for k, y in heights.items():
            is_dummy = k == dummy
            colour = DUMMY_COLOUR if is_dummy else "black"
            ax.scatter([x], [y], s=30, color=colour, zorder=2)
            text = ax.text(
                x - 0.04 if align == "right" else x + 0.04,
                y,
                f"{labels[k]} ({amounts[k]:,})",
                ha=align,
                va="center",
                fontsize=9,
                style="italic" if is_dummy else "normal",
                color="0.35" if is_dummy else "black",
            )
            placed.append(text.get_window_extent(renderer))
        heading = ax.text(x, 0.6, side, ha="center", va="bottom", fontsize=9, weight="bold")
        placed.append(heading.get_window_extent(renderer))

    largest = max((q for _, _, q in cells), default=1)
    # the largest routes are labelled first, so they get the best places
    for i, j, q in sorted(cells, key=lambda cell: (-cell[2], cell[0], cell[1])):
        is_dummy = i == dummy_row or j == dummy_column
        y0, y1 = row_y[i], column_y[j]
        ax.plot(
            [0.0, 1.0],
            [y0, y1],
            color=DUMMY_COLOUR if is_dummy else ROUTE_COLOUR,
            linestyle="--" if is_dummy else "-",
            linewidth=THINNEST + (WIDEST - THINNEST) * q / largest,
            alpha=0.75,
            solid_capstyle="butt",
            zorder=1,
        )
        texts = [f"{q:,}"] if is_dummy else [f"{q:,} × {costs[i][j]:,}", f"{q:,}"]
        label = ax.text(
            0.5,
            0.0,
            texts[0],
            ha="center",
            va="center",
            fontsize=8,
            color="0.35" if is_dummy else "black",
            bbox={"boxstyle": "round,pad=0.15", "facecolor": "white", "edgecolor": "none"},
            zorder=3,
        )
        chosen = None
        for words in texts:
            label.set_text(words)
            for t in PLACES:
                label.set_position((t, y0 + t * (y1 - y0)))
                box = label.get_window_extent(renderer)
                if not _overlaps(box, placed):
                    chosen = box
                    break
            if chosen is not None:
                break
        if chosen is None:  # no free place: the quantity alone, smaller, in the middle
            label.set_fontsize(6)
            label.set_position((0.5, y0 + 0.5 * (y1 - y0)))
            chosen = label.get_window_extent(renderer)
        placed.append(chosen)
    if any(not (i == dummy_row or j == dummy_column) for i, j, _ in cells):
        ax.text(
            0.5,
            -height - 0.55,
            "label: quantity × unit cost",
            ha="center",
            va="bottom",
            fontsize=8,
            color="0.35",
        )
    return ax
