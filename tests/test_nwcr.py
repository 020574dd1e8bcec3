"""North-West Corner Rule, balancing and cost evaluation as seen through solve_nwcr (the
differential tests shared with the other constructive methods are in test_constructive.py)."""

import copy

import pytest

import model
import morvane
from support import EXAMPLE, INT32_MAX, ok, out_of_bounds, outcome, value_error

MAX = INT32_MAX
FAILURE = value_error(model.NWCR_FAILURE)


@pytest.mark.parametrize(
    ("supply", "demand", "costs", "expected"),
    [
        # dummy destination (worked example)
        (
            *EXAMPLE,
            ok(755, [[10, 10, 0, 0], [0, 15, 15, 0], [0, 0, 15, 10]]),
        ),
        # dummy source
        (
            [10, 15],
            [12, 8, 9],
            [[4, 2, 7], [3, 5, 1]],
            ok(91, [[10, 0, 0], [2, 8, 5], [0, 0, 4]]),
        ),
        ([7, 5], [4, 4, 4], [[3, 3, 1], [2, 5, 4]], ok(42, [[4, 3, 0], [0, 1, 4]])),
        # a source and a destination emptied together: degenerate, no zero shipment
        ([5, 5], [5, 5], [[1, 2], [3, 4]], ok(25, [[5, 0], [0, 5]])),
        ([3, 3], [2, 2, 2], [[4, 4, 4], [4, 4, 4]], ok(24, [[2, 1, 0], [0, 1, 2]])),
        ([0, 0], [0, 0], [[1, 2], [3, 4]], ok(0, [[0, 0], [0, 0]])),
        ([], [], [], ok(0, [])),
        ([0], [], [[]], ok(0, [[]])),
        # only demand: the dummy source row is the only cost row
        ([], [5], [], ok(0, [[5]])),
        ([5], [], [[]], ok(0, [[5]])),
        ([5], [], [], out_of_bounds(0, 0)),
        # a short cost row that is never read, and one that is
        ([5], [5, 0], [[1]], ok(5, [[5, 0]])),
        ([5, 5], [5, 5], [[1, 2], [3]], out_of_bounds(1, 1)),
        # a missing cost row that is read
        ([1, 1], [2], [[3]], out_of_bounds(1, 1)),
        # negative entries that cancel, and ones that do not
        ([5, -3], [2], [[4], [9]], ok(8, [[2], [0]])),
        ([-1], [-1], [[7]], FAILURE),
        # the pass looks only at single entries: it ships although both totals are 0
        ([5, -5], [5, -5], [[1, 1], [1, 1]], FAILURE),
        # wrapping totals and products
        ([MAX, 1], [MAX, 1], [[1, 0], [0, 1]], ok(-(2**31), [[MAX, 0], [0, 1]])),
        ([4], [4], [[2**30]], ok(0, [[4]])),
        # balancing on wrapped sums: supply sums to -2**31 < 1, a dummy source of -2147483647
        # whose negative supply cancels what source 0 keeps
        ([MAX, 1], [1], [[3], [4]], ok(3, [[1], [0], [0]])),
        # negative totals: supply [-5], demand [0] gives a dummy source of 5 that never ships
        ([-5], [0], [[1]], ok(0, [[0], [0]])),
        # ragged matrix with a dummy destination: the 0 lands at the end of each row
        ([4, 4], [5], [[1], [2, 3]], ok(4 * 1 + 1 * 2 + 3 * 3, [[4, 0], [1, 3]])),
        # ragged matrix with a dummy source: the zero row is appended after the last row
        ([3], [4, 5], [[1, 2], [3]], out_of_bounds(1, 1)),
    ],
)
@pytest.mark.parametrize("solve", [morvane.solve_nwcr, model.solve_nwcr], ids=["module", "model"])
def test_examples(solve, supply, demand, costs, expected):
    assert outcome(solve, *copy.deepcopy((supply, demand, costs))) == expected
