"""The module as Python sees it: import, function table, binding, conversion, results, errors."""

import collections
import inspect
import subprocess
import sys
import textwrap

import pytest

import morvane
from support import (
    EXAMPLE,
    FUNCTIONS,
    Index,
    IndexRaises,
    LenRaises,
    TypeErrorSubclass,
    index_message,
)


def internal_failure_type():
    try:
        morvane.solve_nwcr([5], [], [])
    except BaseException as error:
        return type(error)
    raise AssertionError("no internal failure")


# --- the module -----------------------------------------------------------------------------


def test_all_lists_the_functions_in_table_order():
    assert morvane.__all__ == FUNCTIONS
    assert [name for name in dir(morvane) if not name.startswith("_")] == sorted(FUNCTIONS)


@pytest.mark.parametrize(
    ("name", "signature"),
    [
        ("solve_nwcr", "(supply, demand, costs)"),
        ("solve_least_cost", "(supply, demand, costs)"),
        ("solve_vam", "(supply, demand, costs)"),
        ("optimize_modi", "(supply, demand, costs, allocation)"),
    ],
)
def test_signatures_and_no_docstring_text(name, signature):
    function = getattr(morvane, name)
    assert str(inspect.signature(function)) == signature
    assert function.__text_signature__ == signature
    assert function.__doc__ is None
    assert function.__module__ == "morvane"
    assert function.__self__ is morvane


def test_reimport_yields_the_same_module_object():
    original = sys.modules.pop("morvane")
    try:
        import morvane as again

        assert again is original
    finally:
        sys.modules["morvane"] = original


def test_module_docstring_and_no_internal_failure_attribute():
    assert morvane.__doc__
    assert not hasattr(morvane, "InternalFailure")


# --- binding --------------------------------------------------------------------------------

S, D, C = EXAMPLE
ALLOCATION = [[0, 20, 0, 0], [10, 0, 20, 0], [0, 5, 10, 10]]


@pytest.mark.parametrize(
    ("name", "args", "kwargs", "message"),
    [
        (
            "solve_nwcr",
            (1, 2, 3, 4),
            {},
            "solve_nwcr() takes 3 positional arguments but 4 were given",
        ),
        (
            "optimize_modi",
            (1, 2, 3, 4, 5),
            {},
            "optimize_modi() takes 4 positional arguments but 5 were given",
        ),
        (
            "solve_vam",
            (1, 2, 3, 4),
            {"bogus": 1},
            "solve_vam() takes 3 positional arguments but 4 were given",
        ),
        (
            "solve_nwcr",
            (),
            {},
            "solve_nwcr() missing 3 required positional arguments: 'supply', 'demand', and 'costs'",
        ),
        (
            "solve_least_cost",
            (S,),
            {},
            "solve_least_cost() missing 2 required positional arguments: 'demand' and 'costs'",
        ),
        (
            "solve_nwcr",
            (S, D),
            {},
            "solve_nwcr() missing 1 required positional argument: 'costs'",
        ),
        (
            "optimize_modi",
            (S, D, C),
            {},
            "optimize_modi() missing 1 required positional argument: 'allocation'",
        ),
        (
            "optimize_modi",
            (),
            {},
            "optimize_modi() missing 4 required positional arguments: "
            "'supply', 'demand', 'costs', and 'allocation'",
        ),
        (
            "optimize_modi",
            (S,),
            {"costs": C},
            "optimize_modi() missing 2 required positional arguments: 'demand' and 'allocation'",
        ),
        (
            "solve_nwcr",
            (S,),
            {"supply": S},
            "solve_nwcr() got multiple values for argument 'supply'",
        ),
        (
            "solve_nwcr",
            (),
            {"costs": C, "supply": S, "demand": D, "cost": 1},
            "solve_nwcr() got an unexpected keyword argument 'cost'",
        ),
        # keywords are checked before the missing test
        ("solve_nwcr", (), {"cost": C}, "solve_nwcr() got an unexpected keyword argument 'cost'"),
        # the first bad keyword ends binding
        (
            "solve_vam",
            (S, D),
            {"supply": S, "cost": C},
            "solve_vam() got multiple values for argument 'supply'",
        ),
        (
            "solve_nwcr",
            (),
            {"\udc80": 1},
            "solve_nwcr() got an unexpected keyword argument '\udc80'",
        ),
        # binding fails before any conversion is tried
        (
            "solve_nwcr",
            ("abc",),
            {},
            "solve_nwcr() missing 2 required positional arguments: 'demand' and 'costs'",
        ),
        (
            "optimize_modi",
            (S, D, C, ALLOCATION),
            {"allocation": ALLOCATION},
            "optimize_modi() got multiple values for argument 'allocation'",
        ),
    ],
)
def test_binding_failures(name, args, kwargs, message):
    with pytest.raises(TypeError) as caught:
        getattr(morvane, name)(*args, **kwargs)
    assert type(caught.value) is TypeError
    assert caught.value.args == (message,)


@pytest.mark.parametrize(
    ("args", "kwargs"),
    [
        ((S,), {"costs": C, "demand": D}),
        ((), {"demand": D, "costs": C, "supply": S}),
        ((S, D), {"costs": C}),
    ],
)
def test_keywords_bind_in_any_order(args, kwargs):
    assert morvane.solve_nwcr(*args, **kwargs) == morvane.solve_nwcr(S, D, C)


def test_optimize_modi_binds_by_keyword():
    expected = (645, [[0, 10, 10, 0], [10, 0, 20, 0], [0, 15, 0, 10]])
    assert morvane.optimize_modi(allocation=ALLOCATION, costs=C, demand=D, supply=S) == expected


# --- conversion -----------------------------------------------------------------------------


class IterRaises(collections.abc.Sequence):
    def __len__(self):
        return 3

    def __getitem__(self, index):
        raise LookupError("broken sequence")


class TypeErrorWithCause(collections.abc.Sequence):
    def __len__(self):
        return 1

    def __getitem__(self, index):
        try:
            raise KeyError("inner")
        except KeyError as inner:
            raise TypeError("outer") from inner


@pytest.mark.parametrize(
    ("args", "error", "message"),
    [
        (("abc", D, C), TypeError, "argument 'supply': Can't extract `str` to `Vec`"),
        ((S, D, ["ab", "cd"]), TypeError, "argument 'costs': Can't extract `str` to `Vec`"),
        ((S, D, "ab"), TypeError, "argument 'costs': Can't extract `str` to `Vec`"),
        ((5, D, C), TypeError, "argument 'supply': 'int' object cannot be cast as 'Sequence'"),
        ((S, D, [1, 2]), TypeError, "argument 'costs': 'int' object cannot be cast as 'Sequence'"),
        (
            (S, {1: 2}, C),
            TypeError,
            "argument 'demand': 'dict' object cannot be cast as 'Sequence'",
        ),
        (
            (S, (x for x in D), C),
            TypeError,
            "argument 'demand': 'generator' object cannot be cast as 'Sequence'",
        ),
        ((S, {1, 2}, C), TypeError, "argument 'demand': 'set' object cannot be cast as 'Sequence'"),
        (
            (None, D, C),
            TypeError,
            "argument 'supply': 'NoneType' object cannot be cast as 'Sequence'",
        ),
        (
            (S, D, [[1], iter([2])]),
            TypeError,
            "argument 'costs': 'list_iterator' object cannot be cast as 'Sequence'",
        ),
        (
            ([1.0], D, C),
            TypeError,
            "argument 'supply': 'float' object cannot be interpreted as an integer",
        ),
        (
            (S, D, [[1, "2"]]),
            TypeError,
            "argument 'costs': 'str' object cannot be interpreted as an integer",
        ),
        (
            ([None], D, C),
            TypeError,
            "argument 'supply': 'NoneType' object cannot be interpreted as an integer",
        ),
        ((S, D, TypeErrorWithCause()), TypeError, "argument 'costs': outer"),
        ((IterRaises(), D, C), LookupError, "broken sequence"),
        (([IndexRaises(TypeErrorSubclass)], D, C), TypeErrorSubclass, "from __index__"),
        (([2**31], D, C), OverflowError, None),
        (([-(2**31) - 1], D, C), OverflowError, None),
        ((S, [2**63], C), OverflowError, None),
        ((S, D, [[0], [2**100]]), OverflowError, None),
        # conversion stops at the first failing argument, in parameter order
        (
            ([1.5], "abc", 7),
            TypeError,
            "argument 'supply': 'float' object cannot be interpreted as an integer",
        ),
    ],
)
def test_conversion_failures(args, error, message):
    with pytest.raises(BaseException) as caught:
        morvane.solve_nwcr(*args)
    assert type(caught.value) is error
    if message is not None:
        assert str(caught.value) == message
    if error is OverflowError:
        assert "argument" not in str(caught.value)


def test_conversion_failure_of_allocation_is_named():
    with pytest.raises(TypeError) as caught:
        morvane.optimize_modi(S, D, C, "x")
    assert caught.value.args == ("argument 'allocation': Can't extract `str` to `Vec`",)


def test_prefixed_error_keeps_the_cause_and_drops_the_original():
    with pytest.raises(TypeError) as caught:
        morvane.solve_nwcr(S, D, TypeErrorWithCause())
    assert isinstance(caught.value.__cause__, KeyError)
    assert caught.value.__context__ is None
    with pytest.raises(TypeError) as caught:
        morvane.solve_nwcr([1.0], D, C)
    assert caught.value.__cause__ is None
    assert not caught.value.__suppress_context__


@pytest.mark.parametrize(
    ("supply", "demand", "costs"),
    [
        ((20, 30, 25), range(10, 31, 10), ((8, 6, 10), (9, 12, 13), (14, 9, 16))),
        ([True, 30, 25], [10, 25, Index(30)], [[8, 6, 10], range(9, 15, 3), [14, 9, 16]]),
        (LenRaises([20, 30, 25]), [10, 25, 30], LenRaises([[8, 6, 10], [9, 12, 13], [14, 9, 16]])),
        (bytes([20, 30, 25]), bytearray([10, 25, 30]), [b"\x08\x06\x0a", [9, 12, 13], [14, 9, 16]]),
    ],
)
def test_sequences_convert_like_equal_lists(supply, demand, costs):
    expected = morvane.solve_nwcr(
        [int(x) if not isinstance(x, Index) else x.value for x in supply],
        [x.value if isinstance(x, Index) else int(x) for x in demand],
        [[int(v) for v in row] for row in costs],
    )
    assert morvane.solve_nwcr(supply, demand, costs) == expected


def test_boundary_values_convert():
    # 2147483647 and -2147483648 are in range; bool converts to 1 and 0
    assert morvane.solve_nwcr([2**31 - 1], [2**31 - 1], [[-(2**31)]]) == (-(2**31), [[2**31 - 1]])
    assert morvane.solve_nwcr([True, False], [1], [[7], [9]]) == (7, [[1], [0]])


def test_ragged_costs_convert_row_by_row():
    # the row [4] is never read: only cell (0, 0) ships
    assert morvane.solve_nwcr([5], [5], [[1, 2, 3], [4]]) == (5, [[5]])


def test_list_changed_by_index_while_read_converts_as_its_iterator_reads():
    supply = [1, 2, 3, 4]

    class Shrink:
        def __index__(self):
            del supply[2:]
            return 5

    supply[1] = Shrink()
    # after the second item the list holds two items: the iterator stops there
    assert morvane.solve_nwcr(supply, [6], [[1], [1]]) == (6, [[1], [5]])


def test_outer_list_changed_while_a_row_is_read():
    costs = [[1], [2], [3]]

    class Clear:
        def __index__(self):
            costs.clear()
            return 9

    costs[0] = [Clear()]
    # the row being read stays alive; the outer list then has no more rows
    with pytest.raises(BaseException) as caught:
        morvane.solve_nwcr([1, 1], [2], costs)
    assert caught.value.args == (index_message(1, 1),)


# --- results and failures -------------------------------------------------------------------


def test_results_are_new_lists_every_call():
    first = morvane.solve_nwcr(*EXAMPLE)
    second = morvane.solve_nwcr(*EXAMPLE)
    assert first == second == (755, [[10, 10, 0, 0], [0, 15, 15, 0], [0, 0, 15, 10]])
    assert first[1] is not second[1]
    assert all(a is not b for a, b in zip(first[1], second[1]))
    first[1][0][0] = 99
    assert second[1][0][0] == 10
    assert type(first) is tuple and type(first[0]) is int and type(first[1]) is list


def test_arguments_are_not_changed():
    supply, demand, costs = [7], [3, 2], [[1, 2]]
    morvane.solve_nwcr(supply, demand, costs)
    assert (supply, demand, costs) == ([7], [3, 2], [[1, 2]])


def test_internal_failure_class(capfd):
    failure = internal_failure_type()
    assert issubclass(failure, BaseException)
    assert not issubclass(failure, Exception)
    assert failure.__bases__ == (BaseException,)
    assert failure.__doc__ and "BaseException" in failure.__doc__
    with pytest.raises(failure) as caught:
        morvane.solve_nwcr([5], [], [])
    assert caught.value.args == (index_message(0, 0),)
    assert type(caught.value) is internal_failure_type()
    err = capfd.readouterr().err
    assert index_message(0, 0) in err


def test_internal_failure_is_not_caught_by_except_exception():
    with pytest.raises(BaseException) as caught:
        try:
            morvane.solve_nwcr([5], [], [])
        except Exception:
            pytest.fail("InternalFailure was caught as an Exception")
    assert type(caught.value).__name__ == "InternalFailure"


def test_value_error_carries_only_the_message():
    with pytest.raises(ValueError) as caught:
        morvane.solve_nwcr([-1], [-1], [[7]])
    assert type(caught.value) is ValueError
    assert caught.value.args == ("Supply dan Demand akhir belum 0",)


# --- processes: first use under threads, sub-interpreters -----------------------------------


def run_python(code):
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=120,
        check=False,
    )


def test_first_internal_failure_raced_by_many_threads_gives_one_class():
    # A fresh process, so that the class does not exist yet when the threads start.
    result = run_python(
        """
        import threading, morvane
        barrier = threading.Barrier(16)
        seen = []
        def work():
            barrier.wait()
            for _ in range(20):
                try:
                    morvane.solve_nwcr([5], [], [])
                except BaseException as e:
                    seen.append(type(e))
                try:
                    morvane.solve_nwcr([1], [2], 5)
                except TypeError as e:
                    seen.append(str(e))
        threads = [threading.Thread(target=work) for _ in range(16)]
        for t in threads: t.start()
        for t in threads: t.join()
        classes = {c for c in seen if isinstance(c, type)}
        messages = {m for m in seen if isinstance(m, str)}
        assert len(seen) == 640, len(seen)
        assert len(classes) == 1, classes
        assert messages == {"argument 'costs': 'int' object cannot be cast as 'Sequence'"}, messages
        print("ok", next(iter(classes)).__name__)
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok InternalFailure"


# The report of an internal failure goes straight to file descriptor 2, in one write, relative
# to the source tree: whatever sys.stderr is, no Python code runs during the call.
REPORT_CODE = """
    import sys, morvane
    writes = []

    class Recorder:
        def write(self, text):
            writes.append(text)
            return len(text)
        def flush(self):
            pass

    class CallsBack(Recorder):
        def write(self, text):
            writes.append(text)
            morvane.solve_nwcr([5], [], [])

    class Sleeps(Recorder):
        def write(self, text):
            import time
            writes.append(text)
            time.sleep(0.05)

    replacement = {"none": None, "recorder": Recorder(), "calls-back": CallsBack(),
                   "sleeps": Sleeps()}[sys.argv[1]]
    old, sys.stderr = sys.stderr, replacement
    try:
        try:
            morvane.solve_nwcr([5], [], [])
        except BaseException as error:
            caught = (type(error).__name__, error.args)
    finally:
        sys.stderr = old
    print(caught, writes, flush=True)
"""


@pytest.mark.parametrize("stderr", ["none", "recorder", "calls-back", "sleeps"])
def test_internal_failure_report_is_one_write_to_file_descriptor_2(stderr):
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(REPORT_CODE), stderr],
        capture_output=True,
        text=True,
        timeout=120,
        check=False,
    )
    assert result.returncode == 0, result.stderr
    message = "index out of bounds: the len is 0 but the index is 0"
    assert result.stdout.strip() == f"('InternalFailure', ({message!r},)) []"
    lines = result.stderr.splitlines()
    assert len(lines) == 1, result.stderr
    place, _, text = lines[0].removeprefix("morvane: internal failure at ").partition(": ")
    assert text == message
    file, _, line = place.rpartition(":")
    assert file == "src/core/north_west_corner.cpp", file  # the read that failed
    assert line.isdigit()


SUBINTERPRETER_CODE = (
    "try:\n"
    "    import morvane\n"
    "except ImportError as e:\n"
    "    assert 'sub-interpreters' in str(e), e\n"
    "    print('refused', flush=True)\n"
    "else:\n"
    "    print('imported', flush=True)\n"
)


def test_sub_interpreter_import_is_refused_and_main_keeps_working():
    result = run_python(
        f"""
        import morvane
        import _testcapi
        assert _testcapi.run_in_subinterp({SUBINTERPRETER_CODE!r}) == 0
        print(morvane.solve_nwcr([5], [5], [[2]]), flush=True)
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("\n")[:2] == ["refused", "(10, [[5]])"]
