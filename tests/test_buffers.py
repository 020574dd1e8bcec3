"""Integer buffers (NumPy arrays, array.array, bytes, memoryview) convert exactly as the
equal lists do: same results, same exceptions at the same element."""

import array
import ctypes

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st

import morvane
from support import outcome


def as_lists(value):
    if isinstance(value, np.ndarray):
        return value.tolist()
    if isinstance(value, memoryview):
        return value.tolist()
    return list(value)


def same_as_lists(supply, demand, costs):
    expected = outcome(morvane.solve_nwcr, as_lists(supply), as_lists(demand), as_lists(costs))
    assert outcome(morvane.solve_nwcr, supply, demand, costs) == expected
    return expected


COSTS = [[8, 6, 10], [9, 12, 13], [14, 9, 16]]


@pytest.mark.parametrize(
    "dtype",
    [
        np.int8,
        np.int16,
        np.int32,
        np.int64,
        np.uint8,
        np.uint16,
        np.uint32,
        np.uint64,
        np.intp,
        ">i4",
        "<i8",
    ],
)
def test_numpy_integer_arrays(dtype):
    result = same_as_lists(
        np.array([20, 30, 25], dtype=dtype),
        np.array([10, 25, 30], dtype=dtype),
        np.array(COSTS, dtype=dtype),
    )
    assert result == ("ok", (755, [[10, 10, 0, 0], [0, 15, 15, 0], [0, 0, 15, 10]]))


@pytest.mark.parametrize(
    "costs",
    [
        np.array(COSTS)[:, ::-1],  # negative strides
        np.array(COSTS)[::2],  # step over rows
        np.asfortranarray(np.array(COSTS)),
        np.array(COSTS, dtype=np.int64).T,
        np.zeros((3, 0), dtype=np.int32),
        np.zeros((0, 3), dtype=np.int32),
        [np.array(row) for row in COSTS],
        [array.array("i", row) for row in COSTS],
        [array.array("Q", row) for row in COSTS],
        [bytes(row) for row in COSTS],
        [bytearray(row) for row in COSTS],
        [memoryview(bytes(row)) for row in COSTS],
        [memoryview(np.array(row, dtype=np.int16)) for row in COSTS],
    ],
    ids=lambda c: type(c).__name__,
)
def test_layouts_and_buffer_types(costs):
    same_as_lists([20, 30, 25], [10, 25, 30], costs)


@pytest.mark.parametrize(
    ("costs", "error"),
    [
        (np.array([[1, 2**31]], dtype=np.int64), "OverflowError"),
        (np.array([[1, -(2**31) - 1]], dtype=np.int64), "OverflowError"),
        (np.array([[1, 2**32 - 1]], dtype=np.uint32), "OverflowError"),
        (np.array([[1, 2**63 + 5]], dtype=np.uint64), "OverflowError"),
        (np.array([[1.0, 2.0]]), "TypeError"),
        (np.array([[True, False]]), "TypeError"),
        (np.array([[1, 2]], dtype=object), "ok"),
        (np.array([[1, "a"]], dtype=object), "TypeError"),
        (np.array(7), "TypeError"),
        (np.array([1, 2]), "TypeError"),
        (memoryview(np.array([[1, 2]])), "NotImplementedError"),
    ],
)
def test_failures_match_element_by_element_conversion(costs, error):
    lists = costs.tolist() if isinstance(costs, np.ndarray) and costs.ndim else costs
    expected = outcome(morvane.solve_nwcr, [1], [1], lists)
    got = outcome(morvane.solve_nwcr, [1], [1], costs)
    assert got[0] == error
    if error != "TypeError":  # numpy scalars and Python ints name different types
        assert got == expected


class IterDiffers(np.ndarray):
    """A subclass whose iteration does not follow its buffer."""

    def __iter__(self):
        return iter([7, 7, 7])


def test_array_subclasses_are_iterated_not_copied():
    supply = np.array([1, 2, 3]).view(IterDiffers)
    assert morvane.solve_nwcr(supply, [21], [[1]] * 3)[1] == [[7], [7], [7]]


def impostor(base, name):
    """A subclass of `base` that names itself `name` and iterates other values."""
    return type(name, (base,), {"__iter__": lambda self: iter([7, 7, 7])})


@pytest.mark.parametrize(
    "supply",
    [
        impostor(bytearray, "numpy.ndarray")(b"\x01\x02\x03"),
        impostor(bytearray, "array.array")(b"\x01\x02\x03"),
        impostor(bytes, "bytes")(b"\x01\x02\x03"),
        impostor(array.array, "array")("i", [1, 2, 3]),
    ],
    ids=lambda value: f"{type(value).__bases__[0].__name__} as {type(value).__name__}",
)
def test_types_are_recognised_by_identity_not_by_name(supply):
    assert morvane.solve_nwcr(supply, [21], [[1]] * 3)[1] == [[7], [7], [7]]


def made_by_testbuffer(values, format):
    testbuffer = pytest.importorskip("_testbuffer")
    return memoryview(testbuffer.ndarray(values, shape=[len(values)], format=format))


# A memoryview iterates only native formats; with any other it raises, and the call raises
# exactly that, whatever the buffer holds.
@pytest.mark.parametrize(
    ("make", "error"),
    [
        (lambda: memoryview((ctypes.c_int * 2)(4, 6)), "memoryview: unsupported format <i"),
        (lambda: memoryview((ctypes.c_longlong * 2)(4, 6)), "memoryview: unsupported format <q"),
        (lambda: made_by_testbuffer([4, 6], "=i"), "memoryview: unsupported format =i"),
        (lambda: made_by_testbuffer([4, 6], "<q"), "memoryview: unsupported format <q"),
        (lambda: memoryview(np.array([4, 6], dtype=">i4")), "memoryview: unsupported format >i"),
        (lambda: made_by_testbuffer([4, 6], "@i"), None),
        (lambda: made_by_testbuffer([4, 6], "q"), None),
    ],
)
def test_memoryview_formats_convert_as_its_iterator_does(make, error):
    view = make()
    if error is None:
        assert morvane.solve_nwcr(view, [10], [[1], [2]]) == (16, [[4], [6]])
        return
    with pytest.raises(NotImplementedError) as iterating:
        list(view)
    assert str(iterating.value) == error
    for call in (
        lambda: morvane.solve_nwcr(view, [10], [[1], [2]]),
        lambda: morvane.solve_nwcr([10], [10], [view]),
    ):
        with pytest.raises(NotImplementedError) as caught:
            call()
        assert type(caught.value) is NotImplementedError
        assert caught.value.args == (error,)


@given(
    st.sampled_from([np.int8, np.int32, np.int64, np.uint16, np.uint64]),
    st.integers(0, 5),
    st.integers(0, 5),
    st.data(),
)
def test_random_arrays(dtype, m, n, data):
    info = np.iinfo(dtype)
    values = st.integers(max(info.min, -(2**40)), min(info.max, 2**40))
    small = st.integers(max(info.min, -3), min(info.max, 9))
    supply = np.array(data.draw(st.lists(small, min_size=m, max_size=m)), dtype=dtype)
    demand = np.array(data.draw(st.lists(small, min_size=n, max_size=n)), dtype=dtype)
    costs = np.array(
        data.draw(st.lists(st.lists(values, min_size=n, max_size=n), min_size=m, max_size=m)),
        dtype=dtype,
    ).reshape(m, n)
    same_as_lists(supply, demand, costs)
