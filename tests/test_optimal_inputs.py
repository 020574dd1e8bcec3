"""What optimal_plan accepts as supplies, demands and costs, and how it refuses the rest.

Every refusal names the argument, the position and the value; every container that is read
(lists, tuples, objects with __index__, NumPy arrays of any integer dtype, pandas objects by
position) gives the plan of the same problem as plain lists.
"""

from __future__ import annotations

import collections
import fractions

import numpy as np
import pytest

from morvane_optimal import optimal_plan
from morvane_optimal._inputs import integer_matrix, integer_vector
from support import Index

SUPPLY, DEMAND, COSTS = [20, 30, 25], [10, 25, 30], [[8, 6, 10], [9, 12, 13], [14, 9, 16]]
EXPECTED = optimal_plan(SUPPLY, DEMAND, COSTS)


def with_value(where, value):
    """The example with one supply, demand or cost replaced by `value`."""
    supply, demand, costs = list(SUPPLY), list(DEMAND), [list(row) for row in COSTS]
    if where == "supply":
        supply[2] = value
    elif where == "demand":
        demand[1] = value
    else:
        costs[0][1] = value
    return supply, demand, costs


@pytest.mark.parametrize(
    ("where", "value", "message"),
    [
        ("costs", "x7", "costs[0][1] is 'x7', not an integer"),
        ("supply", 2.5, "supply[2] is 2.5, not an integer"),
        (
            "costs",
            12.35,
            "costs[0][1] is 12.35, not an integer (decimals=k reads costs as multiples of 10**-k)",
        ),
        ("demand", None, "demand[1] is None, not an integer"),
        ("demand", fractions.Fraction(1, 2), "demand[1] is Fraction(1, 2), not an integer"),
        ("costs", np.float64("nan"), "costs[0][1] is nan, not an integer"),
        ("costs", np.str_("x7"), "costs[0][1] is 'x7', not an integer"),
        ("costs", [6], "costs[0][1] is [6], not an integer"),
        ("supply", True, "supply[2] is True, not an integer (booleans are refused)"),
        ("costs", np.False_, "costs[0][1] is False, not an integer (booleans are refused)"),
    ],
)
def test_a_value_that_is_not_an_integer_is_named(where, value, message):
    with pytest.raises(TypeError) as error:
        optimal_plan(*with_value(where, value))
    assert str(error.value) == message


@pytest.mark.parametrize(
    ("arguments", "message"),
    [
        ((np.array([1.0, 2.5]), [3], [[1], [1]]), "supply[1] is 2.5, not an integer"),
        (([3], [1.5, 1.5], np.ones((1, 2))), "demand[0] is 1.5, not an integer"),
        (([3], [3], np.array([["a"]])), "costs[0][0] is 'a', not an integer"),
        (([1, 2], [3], np.array([[True], [False]])), "costs[0][0] is True, not an integer"),
        (([3], [3], np.array([[1]], dtype=object) * 0.5), "costs[0][0] is 0.5, not an integer"),
        (("12", [1], [[1]]), "supply must be a sequence of integers, not str"),
        ((b"12", [1], [[1]]), "supply must be a sequence of integers, not bytes"),
        (([1], 1, [[1]]), "demand must be a sequence of integers, not int"),
    ],
)
def test_arrays_and_containers_that_do_not_hold_integers(arguments, message):
    with pytest.raises(TypeError) as error:
        optimal_plan(*arguments)
    assert str(error.value).startswith(message)


@pytest.mark.parametrize("where", ["supply", "demand", "costs"])
@pytest.mark.parametrize("mapping", [dict, collections.OrderedDict, collections.ChainMap])
def test_a_mapping_is_refused(where, mapping):
    supply, demand, costs = SUPPLY, DEMAND, COSTS
    if where == "supply":
        supply = mapping(enumerate(SUPPLY))
    elif where == "demand":
        demand = mapping(enumerate(DEMAND))
    else:
        costs = mapping(enumerate(COSTS))
    with pytest.raises(TypeError, match=f"^{where} is a {mapping.__name__}: pass its values") as e:
        optimal_plan(supply, demand, costs)
    assert "a pandas Series is matched to a cost DataFrame by label" in str(e.value)


@pytest.mark.parametrize(
    ("arguments", "message"),
    [
        (([2**63], [1], [[1]]), "supply[0] is 9223372036854775808, which does not fit in 64 bits"),
        (([1, 2**64], [1], [[1], [1]]), "supply[1] is 18446744073709551616, which does not fit"),
        (([-1, 2**63], [1], [[1], [1]]), "supply[1] is 9223372036854775808, which does not fit"),
        (([1], [1], [[-(2**63) - 1]]), "costs[0][0] is -9223372036854775809, which does not fit"),
        (([1], [1], [[Index(2**80)]]), "costs[0][0] is 1208925819614629174706176, which does"),
        (
            ([1, 1], [1], np.array([[0], [2**64 - 1]], np.uint64)),
            "costs[1][0] is 18446744073709551615, which does not fit in 64 bits",
        ),
        (
            (np.array([5, 2**63], np.uint64), [1], [[1], [1]]),
            "supply[1] is 9223372036854775808, which does not fit in 64 bits",
        ),
    ],
)
def test_integers_beyond_64_bits_are_refused_by_value(arguments, message):
    with pytest.raises(ValueError) as error:
        optimal_plan(*arguments)
    assert str(error.value).startswith(message)


@pytest.mark.parametrize(
    "convert",
    [
        lambda x: np.asarray(x, np.int64),
        lambda x: np.asarray(x, np.int8),
        lambda x: np.asarray(x, np.uint16),
        lambda x: np.asarray(x, np.uint64),
        lambda x: np.asarray(x, object),
        lambda x: (
            np.asfortranarray(np.atleast_2d(x))[0] if np.ndim(x) == 1 else np.asfortranarray(x)
        ),
        lambda x: np.asarray(x, np.int64)[::-1][::-1],
        lambda x: tuple(map(tuple, x)) if np.ndim(x) == 2 else tuple(x),
        lambda x: [list(map(Index, row)) for row in x] if np.ndim(x) == 2 else list(map(Index, x)),
        lambda x: [np.asarray(row, np.int32) for row in x] if np.ndim(x) == 2 else x,
        np.ma.masked_array,
    ],
)
def test_every_integer_container_gives_the_same_plan(convert):
    assert optimal_plan(convert(SUPPLY), convert(DEMAND), convert(COSTS)) == EXPECTED


def test_the_hook_for_values_already_unwrapped():
    """A caller that aligns labelled data passes the values and the argument's name."""
    assert integer_vector((1, Index(2)), "stock").tolist() == [1, 2]
    assert integer_matrix(np.eye(2, dtype=np.uint8), "tariffs").dtype == np.int64
    with pytest.raises(TypeError, match=r"^tariffs\[1\]\[0\] is 'x', not an integer$"):
        integer_matrix([[1], ["x"]], "tariffs")


def test_masked_supplies_and_demands_are_missing_values():
    with pytest.raises(ValueError, match=r"^demand\[1\] is missing$"):
        optimal_plan(SUPPLY, np.ma.masked_array(DEMAND, mask=[0, 1, 0]), COSTS)


class TestPandas:
    pd = pytest.importorskip("pandas")

    def test_series_are_matched_to_the_cost_table_by_label(self):
        pd = self.pd
        costs = pd.DataFrame(COSTS, index=["x", "y", "z"], columns=[3, 2, 1])
        supply = pd.Series(SUPPLY, index=["x", "y", "z"]).iloc[::-1]
        demand = pd.Series(DEMAND, index=[3, 2, 1]).iloc[[1, 2, 0]]
        assert optimal_plan(supply, demand, costs) == EXPECTED
        # without a cost table to match, a labelled Series is refused, never read by position
        by_position = pd.Series(SUPPLY, index=["c", "a", "b"]), pd.Series(DEMAND, index=[10, 0, 5])
        with pytest.raises(ValueError, match="never matched by position"):
            optimal_plan(*by_position, COSTS)
        assert optimal_plan(pd.Series(SUPPLY), pd.Series(DEMAND), COSTS) == EXPECTED
        with pytest.raises(ValueError, match="matched to the cost table by label"):
            optimal_plan(pd.Series(SUPPLY, index=["c", "a", "b"]), demand, costs)

    @pytest.mark.parametrize("dtype", ["Int64", "Int8", "UInt32", "UInt64", "int64", "uint8"])
    def test_integer_dtypes_nullable_included(self, dtype):
        pd = self.pd
        supply = pd.Series(SUPPLY, dtype=dtype)
        demand = pd.Series(DEMAND, dtype=dtype)
        costs = pd.DataFrame(COSTS, dtype=dtype)
        assert optimal_plan(supply, demand, costs) == EXPECTED

    def test_mixed_column_dtypes(self):
        costs = self.pd.DataFrame({"a": [8, 9, 14], "b": [6, 12, 9], "c": [10, 13, 16]})
        costs = costs.astype({"a": "Int64", "b": "int8", "c": "UInt16"})
        assert optimal_plan(SUPPLY, DEMAND, costs) == EXPECTED

    def test_a_missing_cost_is_no_route_and_a_missing_quantity_is_named(self):
        pd = self.pd
        costs = pd.DataFrame(COSTS, index=["x", "y", "z"], columns=["a", "b", "c"], dtype="Int64")
        costs.iloc[2, 1] = pd.NA
        mask = np.zeros((3, 3), bool)
        mask[2, 1] = True
        assert optimal_plan(SUPPLY, DEMAND, costs) == optimal_plan(
            SUPPLY, DEMAND, np.ma.masked_array(COSTS, mask=mask)
        )
        with pytest.raises(ValueError, match=r"^supply has no value for 0"):
            optimal_plan(pd.Series([None, 30, 25], dtype="Int64"), DEMAND, COSTS)

    def test_floats_and_strings_are_named(self):
        pd = self.pd
        assert optimal_plan(pd.Series(SUPPLY, dtype=float), DEMAND, COSTS) == EXPECTED
        with pytest.raises(TypeError, match=r"^supply\[0\] is 20.5, not an integer$"):
            optimal_plan(pd.Series(SUPPLY, dtype=float) + 0.5, DEMAND, COSTS)
        costs = pd.DataFrame(COSTS).astype(object)
        costs.iloc[1, 2] = "13"
        with pytest.raises(TypeError, match=r"^costs\[1\]\[2\] is '13', not an integer$"):
            optimal_plan(SUPPLY, DEMAND, costs)
