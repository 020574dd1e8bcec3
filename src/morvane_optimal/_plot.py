"""The plan as a picture: sources on the left, destinations on the right, one line per route
that ships, as wide as its quantity and labelled with it; the dummy line set apart, in grey.

matplotlib is imported only here, when a picture is asked for.
"""

from __future__ import annotations

import importlib
from typing import Any

from morvane_optimal import _frames

# line widths in points: the largest quantity gets the widest line
THINNEST, WIDEST = 0.8, 9.0
ROUTE_COLOUR, DUMMY_COLOUR = "tab:blue", "0.6"
GAP = 0.7  # the space between the real lines and the dummy line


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


def plot(solution: _frames.Solved, ax: Any = None) -> Any:
    """Draw `solution`'s plan on `ax` (a new figure's Axes when None) and return the Axes."""
    sources, destinations = _frames.line_labels(solution)
    plan = solution.allocation
    if hasattr(plan, "toarray"):  # a sparse plan
        plan = plan.toarray().tolist()
    m, n = len(sources), len(destinations)
    if ax is None:
        pyplot = _matplotlib("matplotlib.pyplot")
        _, ax = pyplot.subplots(figsize=(7.5, 1.2 + 0.55 * max(m, n, 1)))
    dummy_row = solution.dummy in ("row", "both")
    dummy_column = solution.dummy in ("column", "both")
    height = float(max(m - 1 + GAP * dummy_row, n - 1 + GAP * dummy_column, 0))
    ys = _positions(m, dummy_row, height)
    yd = _positions(n, dummy_column, height)

    cells = [(i, j, int(q)) for i, row in enumerate(plan) for j, q in enumerate(row) if q]
    largest = max((q for _, _, q in cells), default=1)
    into: dict[int, int] = {}  # lines drawn so far into each destination
    for i, j, q in cells:
        is_dummy = (dummy_row and i == m - 1) or (dummy_column and j == n - 1)
        ax.plot(
            [0.0, 1.0],
            [ys[i], yd[j]],
            color=DUMMY_COLOUR if is_dummy else ROUTE_COLOUR,
            linestyle="--" if is_dummy else "-",
            linewidth=THINNEST + (WIDEST - THINNEST) * q / largest,
            alpha=0.75,
            solid_capstyle="butt",
            zorder=1,
        )
        # the quantity sits near the destination, past the crossings in the middle, where the
        # lines into one destination are still apart; every other one a little further back
        rank = into[j] = into.get(j, -1) + 1
        t = 0.8 if rank % 2 == 0 else 0.64
        ax.text(
            t,
            ys[i] + t * (yd[j] - ys[i]),
            f"{q:,}",
            ha="center",
            va="center",
            fontsize=8,
            color="0.35" if is_dummy else "black",
            bbox={"boxstyle": "round,pad=0.15", "facecolor": "white", "edgecolor": "none"},
            zorder=3,
        )
    supplies = [sum(int(q) for q in row) for row in plan]
    demands = [sum(int(row[j]) for row in plan) for j in range(n)]
    for side, labels, amounts, heights, x, align, dummy in (
        ("sources", sources, supplies, ys, 0.0, "right", dummy_row),
        ("destinations", destinations, demands, yd, 1.0, "left", dummy_column),
    ):
        for k, (label, amount, y) in enumerate(zip(labels, amounts, heights)):
            is_dummy = dummy and k == len(labels) - 1
            colour = DUMMY_COLOUR if is_dummy else "black"
            ax.scatter([x], [y], s=30, color=colour, zorder=2)
            ax.text(
                x - 0.04 if align == "right" else x + 0.04,
                y,
                f"{label} ({amount:,})",
                ha=align,
                va="center",
                fontsize=9,
                style="italic" if is_dummy else "normal",
                color="0.35" if is_dummy else "black",
            )
        ax.text(x, 0.6, side, ha="center", va="bottom", fontsize=9, weight="bold")
    ax.set_xlim(-0.75, 1.75)
    ax.set_ylim(-height - 0.6, 1.1)
    ax.set_axis_off()
    ax.set_title(f"Optimal plan: total cost {solution.total:,}")
    return ax
