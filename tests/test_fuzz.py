"""Differential fuzzing: the module against the Python models on arbitrary arguments.

Every call is described by a recipe of plain tuples (so that Hypothesis can shrink and print
it) and built twice, once for the models (``model_arguments`` for binding and conversion,
``model`` for the methods) and once for the module, because many of the objects change or
are used up while they are read. Both must end the same way: the same result, or the same
exception class and message.

The recipes mix problems of every flavour (ragged, empty, negative, wrapping) with odd
arguments: tuples, ranges, byte strings, arrays, deques, sequences whose len() raises or
lies, old-style sequences, sequences that raise part-way or change while being read, objects
with __index__, int subclasses, wrong types, misplaced, missing, extra and unknown
arguments.

A long run: HYPOTHESIS_PROFILE=long python3.12 -m pytest tests/test_fuzz.py
A call that never ends stops the run; the call and where it was are then in HANG_FILE
(morvane-fuzz-hang.txt in the temporary directory).
"""

from __future__ import annotations

import array
import collections
import collections.abc
import faulthandler
import itertools
import signal
import tempfile
import types
from pathlib import Path

import pytest

try:
    import numpy
except ImportError:  # the buffer kinds are left out
    numpy = None
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import model
import model_arguments
import morvane
from support import (
    FUNCTIONS,
    INT32_MAX,
    INT32_MIN,
    Index,
    IndexRaises,
    LenRaises,
    TypeErrorSubclass,
    outcome,
    problems,
)

# Generous: a call of this size that takes longer has hung.
ALARM_SECONDS = 60
HANG_SECONDS = 300
HANG_FILE = Path(tempfile.gettempdir()) / "morvane-fuzz-hang.txt"
# The literal MODI model gives up after this many iterations (then only the ending counts).
LITERAL_MODI_ITERATIONS = 1_000
EXAMPLES = settings().max_examples * 3


# --- odd objects ------------------------------------------------------------------------------


class IntSub(int):
    def __index__(self):  # never asked: an int subclass converts by its value
        raise AssertionError("__index__ of an int subclass was called")


class StrSub(str):
    pass


class ShownKey(str):
    def __str__(self):
        return "shown"


class ListSub(list):
    pass


class TupleSub(tuple):
    pass


class LenLies(collections.abc.Sequence):
    def __init__(self, items, claim):
        self.items = items
        self.claim = claim

    def __len__(self):
        return self.claim

    def __getitem__(self, index):
        return self.items[index]

    def __iter__(self):
        return iter(self.items)


class OldStyle:
    """Only __getitem__: iterated by index until IndexError."""

    def __init__(self, items):
        self.items = items

    def __getitem__(self, index):
        return self.items[index]


class RaisesPartWay:
    def __init__(self, items, error):
        self.items = items
        self.error = error

    def __getitem__(self, index):
        if index >= len(self.items):
            raise self.error("part-way")
        return self.items[index]


class NotIterable:
    __iter__ = None

    def __getitem__(self, index):
        return 0


class Mapping(collections.abc.Mapping):
    """A mapping with __getitem__, which the interpreter counts as a sequence; yields its keys."""

    def __init__(self, items):
        self.data = dict(enumerate(items))

    def __getitem__(self, key):
        return self.data[key]

    def __iter__(self):
        return iter(self.data)

    def __len__(self):
        return len(self.data)


class Mutator:
    """An element whose first __index__ changes a sequence being read, then gives `value`."""

    def __init__(self, operation, value):
        self.operation = operation
        self.value = value
        self.target = None
        self.done = False

    def __index__(self):
        target = self.target
        if not self.done and target is not None:
            self.done = True
            operation = self.operation
            if operation == "clear":
                target.clear()
            elif operation == "pop" and len(target):
                target.pop()
            elif operation == "append":
                target.append(7)
            elif operation == "insert0":
                target.insert(0, 7)
            elif operation == "del0" and len(target):
                del target[0]
            elif operation == "last-to-str" and isinstance(target, list) and target:
                target[-1] = "x"
        return self.value


ERRORS = {
    "ValueError": ValueError,
    "TypeError": TypeError,
    "TypeErrorSubclass": TypeErrorSubclass,
    "LookupError": LookupError,
    "RuntimeError": RuntimeError,
    "ZeroDivisionError": ZeroDivisionError,
}
MUTABLE_KINDS = {"list", "listsub", "deque", "bytearray"}
BYTE_KINDS = {"bytes", "bytearray", "memoryview"}


def build(recipe):
    """(object, mutators still waiting for an enclosing sequence as (levels up, mutator))."""
    tag = recipe[0]
    if tag == "int":
        return recipe[1], []
    if tag == "intsub":
        return IntSub(recipe[1]), []
    if tag == "index":
        return Index(recipe[1]), []
    if tag == "index-intsub":
        return Index(IntSub(recipe[1])), []
    if tag == "index-raises":
        return IndexRaises(ERRORS[recipe[1]]), []
    if tag == "float":
        return float(recipe[1]), []
    if tag == "none":
        return None, []
    if tag == "str":
        return recipe[1], []
    if tag == "strsub":
        return StrSub(recipe[1]), []
    if tag == "range":
        return range(*recipe[1:]), []
    if tag == "ndarray2d":
        _, dtype, layout, rows = recipe
        width = len(rows[0]) if rows else 0
        return layout_of(numpy.array(rows, dtype=dtype).reshape(len(rows), width), layout), []
    if tag == "mutate":
        _, levels, operation, value = recipe
        mutator = Mutator(operation, value)
        return mutator, [(levels, mutator)]
    if tag in ("seq", "aliased"):
        _, kind, item_recipes, extra = recipe
        if tag == "aliased":  # one object in every position
            built = [build(item_recipes[0])] if item_recipes else []
            items = [built[0][0]] * len(item_recipes) if built else []
        else:
            built = [build(item) for item in item_recipes]
            items = [obj for obj, _ in built]
        obj = make_sequence(kind, items, extra)
        waiting = []
        for _, pending in built:
            for levels, mutator in pending:
                if levels == 0:
                    if kind in MUTABLE_KINDS:
                        mutator.target = obj
                else:
                    waiting.append((levels - 1, mutator))
        return obj, waiting
    raise AssertionError(recipe)


def make_sequence(kind, items, extra):
    if kind == "list":
        return items
    if kind == "tuple":
        return tuple(items)
    if kind == "listsub":
        return ListSub(items)
    if kind == "tuplesub":
        return TupleSub(items)
    if kind == "deque":
        return collections.deque(items)
    if kind == "bytes":
        return bytes(items)
    if kind == "bytearray":
        return bytearray(items)
    if kind == "memoryview":
        return memoryview(bytes(items))
    if kind == "array":
        return array.array(extra, items)
    if kind == "ndarray":
        dtype, layout = extra
        return layout_of(numpy.array(items, dtype=dtype), layout)
    if kind == "len-raises":
        return LenRaises(items)
    if kind == "len-lies":
        return LenLies(items, extra)
    if kind == "old-style":
        return OldStyle(items)
    if kind == "raises-part-way":
        return RaisesPartWay(items, ERRORS[extra])
    if kind == "not-iterable":
        return NotIterable()
    if kind == "mapping":
        return Mapping(items)
    if kind == "dict":
        return dict(enumerate(items))
    if kind == "set":
        return set(items)
    if kind == "generator":
        return (item for item in items)
    if kind == "iterator":
        return iter(items)
    if kind == "mappingproxy":
        return types.MappingProxyType(dict(enumerate(items)))
    raise AssertionError(kind)


def layout_of(values, layout):
    """The same values in another memory layout: strided, reversed twice, Fortran order."""
    if layout == "strided":
        doubled = numpy.repeat(values, 2, axis=0)
        return doubled[::2]
    if layout == "reversed":
        return values[::-1].copy()[::-1]
    if layout == "fortran":
        return numpy.asfortranarray(values)
    return values


def build_call(recipe):
    """(positional values, keyword dict) of a call recipe."""
    positional, keywords = recipe
    args = [build(value)[0] for value in positional]
    kwargs = {}
    for key, value in keywords:
        name = key[1]
        if key[0] == "strsub":
            name = StrSub(name)
        elif key[0] == "shown":
            name = ShownKey(name)
        kwargs[name] = build(value)[0]
    return args, kwargs


# --- strategies -------------------------------------------------------------------------------

BAD_INTS = [2**31, -(2**31) - 1, 2**32, 2**63 - 1, 2**63, -(2**63) - 1, 2**64, -(2**100)]


@st.composite
def element(draw, value, fault_rate):
    roll = draw(st.integers(0, 99))
    if roll >= fault_rate:
        form = draw(st.sampled_from(["int", "int", "int", "int", "index", "intsub", "bool"]))
        if form == "bool":
            return ("int", bool(value)) if value in (0, 1) else ("int", value)
        return (form, value)
    fault = draw(
        st.sampled_from(
            ["bad-int", "float", "none", "str", "index-raises", "index-intsub", "mutate", "mutate"]
        )
    )
    if fault == "bad-int":
        return ("int", draw(st.sampled_from(BAD_INTS)))
    if fault == "float":
        return ("float", value)
    if fault == "none":
        return ("none",)
    if fault == "str":
        return ("str", draw(st.sampled_from(["1", "", "ab"])))
    if fault == "index-raises":
        return ("index-raises", draw(st.sampled_from(sorted(ERRORS))))
    if fault == "index-intsub":
        return ("index-intsub", value)  # __index__ returning an int subclass: a warning
    operation = draw(st.sampled_from(["clear", "pop", "append", "insert0", "del0", "last-to-str"]))
    levels = draw(st.integers(0, 1))
    return ("mutate", levels, operation, value)


ARRAY_TYPECODES = {  # typecode: (smallest, largest)
    "b": (-(2**7), 2**7 - 1),
    "B": (0, 2**8 - 1),
    "h": (-(2**15), 2**15 - 1),
    "H": (0, 2**16 - 1),
    "i": (-(2**31), 2**31 - 1),
    "I": (0, 2**32 - 1),
    "l": (-(2**63), 2**63 - 1),
    "L": (0, 2**64 - 1),
    "q": (-(2**63), 2**63 - 1),
    "Q": (0, 2**64 - 1),
}
NUMPY_DTYPES = {  # dtype: (smallest, largest); None: any int (converted element by element)
    "int8": (-(2**7), 2**7 - 1),
    "uint8": (0, 2**8 - 1),
    "int16": (-(2**15), 2**15 - 1),
    "uint16": (0, 2**16 - 1),
    "int32": (-(2**31), 2**31 - 1),
    "uint32": (0, 2**32 - 1),
    "int64": (-(2**63), 2**63 - 1),
    "uint64": (0, 2**64 - 1),
    ">i4": (-(2**31), 2**31 - 1),
    "<u2": (0, 2**16 - 1),
    "float64": None,
    "object": None,
    "bool": (0, 1),
}
LAYOUTS = ["plain", "strided", "reversed", "fortran"]


def holding(table, values):
    return sorted(
        key
        for key, bounds in table.items()
        if bounds is None or all(bounds[0] <= v <= bounds[1] for v in values)
    )


PLAIN_KINDS = [
    "list",
    "list",
    "list",
    "tuple",
    "listsub",
    "tuplesub",
    "deque",
    "len-raises",
    "len-lies",
    "old-style",
]
FAULTY_KINDS = [
    "raises-part-way",
    "not-iterable",
    "mapping",
    "dict",
    "set",
    "generator",
    "iterator",
    "mappingproxy",
]
NOT_A_SEQUENCE = [
    ("int", 5),
    ("none",),
    ("str", "ab"),
    ("strsub", ""),
    ("float", 1.0),
    ("index", 3),
]


@st.composite
def sequence(draw, values, fault_rate, row_recipes=None):
    """A sequence recipe holding `values` (ints) or the given row recipes."""
    roll = draw(st.integers(0, 99))
    if roll < fault_rate // 2:
        return draw(st.sampled_from(NOT_A_SEQUENCE))
    if row_recipes is None:
        plain = all(INT32_MIN <= v <= INT32_MAX for v in values)
        special = []
        if values and all(0 <= v <= 255 for v in values):
            special += ["bytes", "bytearray", "memoryview"]
        if plain:
            special.append("array")
            if numpy is not None:
                special.append("ndarray")
            if (
                len(values) >= 2
                and values[1] != values[0]
                and all(b - a == values[1] - values[0] for a, b in itertools.pairwise(values))
            ):
                return (
                    "range",
                    values[0],
                    values[-1] + (values[1] - values[0]),
                    values[1] - values[0],
                )
        kinds = PLAIN_KINDS + special + (FAULTY_KINDS if roll < fault_rate else [])
        kind = draw(st.sampled_from(kinds))
        if kind in BYTE_KINDS or kind in ("array", "ndarray"):
            items = [("int", v) for v in values]
        else:
            items = [draw(element(v, fault_rate)) for v in values]
    else:
        kinds = PLAIN_KINDS + (FAULTY_KINDS if roll < fault_rate else [])
        kind = draw(st.sampled_from(kinds))
        items = row_recipes
    extra = None
    if kind == "len-lies":
        extra = draw(st.sampled_from([0, 1, 2**40, 2**62, 10**30, -1, "x"]))
    elif kind == "raises-part-way":
        extra = draw(st.sampled_from(sorted(ERRORS)))
    elif kind == "array":
        extra = draw(st.sampled_from(holding(ARRAY_TYPECODES, values)))
    elif kind == "ndarray":
        extra = (
            draw(st.sampled_from(holding(NUMPY_DTYPES, values))),
            draw(st.sampled_from(LAYOUTS[:3])),
        )
    if kind in ("dict", "set", "generator", "iterator", "mappingproxy"):
        items = [("int", 0)] if kind == "set" else items
    return ("seq", kind, items, extra)


@st.composite
def matrix(draw, rows, fault_rate):
    width = len(rows[0]) if rows else 0
    if (
        numpy is not None
        and all(len(row) == width for row in rows)
        and draw(st.integers(0, 5)) == 0
    ):
        flat = [v for row in rows for v in row]
        dtype = draw(st.sampled_from(holding(NUMPY_DTYPES, flat)))
        return ("ndarray2d", dtype, draw(st.sampled_from(LAYOUTS)), rows)
    row_recipes = [draw(sequence(row, fault_rate)) for row in rows]
    outer = draw(sequence(None, fault_rate, row_recipes=row_recipes))
    if outer[0] == "seq" and row_recipes and draw(st.integers(0, 9)) == 0:
        outer = ("aliased",) + outer[1:]  # the first row object stands in every row
    return outer


@st.composite
def allocation_values(draw, supply, demand, costs):
    """An allocation: a constructive method's (often degenerate), random, ragged or empty."""
    how = draw(st.sampled_from(["nwcr", "least-cost", "vam", "random", "ragged", "empty"]))
    if how in ("nwcr", "least-cost", "vam"):
        method = {
            "nwcr": model.solve_nwcr,
            "least-cost": model.solve_least_cost,
            "vam": model.solve_vam,
        }[how]
        try:
            return method(supply, demand, costs)[1]
        except (ValueError, model.ModelInternalFailure):
            how = "random"
    if how == "empty":
        return []
    m = len(supply) + draw(st.integers(0, 1))
    n = len(demand) + draw(st.integers(0, 1))
    small = st.integers(-2, 9) | st.sampled_from([0, INT32_MAX, INT32_MIN])
    if how == "random":
        return [draw(st.lists(small, min_size=n, max_size=n)) for _ in range(m)]
    return [draw(st.lists(small, max_size=n + 1)) for _ in range(draw(st.integers(0, m + 1)))]


@st.composite
def calls(draw, name):
    """A call recipe: (positional value recipes, [(key recipe, value recipe)])."""
    supply, demand, costs = draw(problems(max_side=5))
    fault_rate = draw(st.sampled_from([0, 0, 3, 10, 30]))
    values = [
        draw(sequence(supply, fault_rate)),
        draw(sequence(demand, fault_rate)),
        draw(matrix(costs, fault_rate)),
    ]
    parameters = list(model_arguments.PARAMETERS[name])
    if name == "optimize_modi":
        values.append(draw(matrix(draw(allocation_values(supply, demand, costs)), fault_rate)))
    named = list(zip(parameters, values))
    split = draw(st.integers(0, len(named)))
    positional = [value for _, value in named[:split]]
    keywords = [(("str", key), value) for key, value in draw(st.permutations(named[split:]))]
    if draw(st.integers(0, 99)) < fault_rate:
        binding_fault = draw(
            st.sampled_from(["missing", "extra", "unknown", "twice", "strsub-key", "shown-key"])
        )
        if binding_fault == "missing" and (positional or keywords):
            if keywords and draw(st.booleans()):
                keywords.pop(draw(st.integers(0, len(keywords) - 1)))
            elif positional:
                positional.pop()
        elif binding_fault == "extra":
            positional = [value for _, value in named] + [("int", 1)]
        elif binding_fault == "unknown":
            key = draw(st.sampled_from(["cost", "Supply", "\udc80", "", "allocations"]))
            keywords.insert(draw(st.integers(0, len(keywords))), (("str", key), ("int", 0)))
        elif binding_fault == "twice" and positional:
            keywords.append((("str", parameters[0]), values[0]))
        elif binding_fault == "strsub-key" and keywords:
            (_, key), value = keywords[0]
            keywords[0] = (("strsub", key), value)
        elif binding_fault == "shown-key":
            keywords.append((("shown", "nope"), ("int", 0)))
    return positional, keywords


# --- the differential -------------------------------------------------------------------------


def normalised(result):
    # The wording of OverflowError is the interpreter's or the module's own; its class counts.
    if result[0] == "OverflowError":
        return ("OverflowError", None)
    return result


def expected_outcome(name, recipe):
    """The models' outcome, or None where the literal MODI method does not end."""
    args, kwargs = build_call(recipe)
    conversion = outcome(model_arguments.bind_and_convert, name, args, list(kwargs.items()))
    if conversion[0] != "ok":
        return normalised(conversion)
    converted = conversion[1]
    if name != "optimize_modi":
        return normalised(outcome(model_arguments.METHODS[name], *converted))
    literal = outcome(
        lambda: model.optimize_modi(*converted, max_iterations=LITERAL_MODI_ITERATIONS)
    )
    if literal[0] == "does-not-end":
        return None
    return normalised(outcome(model.optimize_modi_ending, *converted))


class Hung(Exception):
    """Raised by the alarm in a call that runs past ALARM_SECONDS (the module polls for
    signals in its long loops)."""


def on_alarm(signum, frame):
    raise Hung(f"still running after {ALARM_SECONDS} s")


def module_outcome(name, recipe):
    args, kwargs = build_call(recipe)
    function = getattr(morvane, name)
    # A call that does not end: first the alarm, which the module's cancellation check turns
    # into an exception that fails the example; then, for a loop that does not poll, the
    # watchdog, which ends the run and leaves the call and a traceback in HANG_FILE.
    with open(HANG_FILE, "w") as record:
        record.write(f"{name} {recipe!r}\n")
        record.flush()
        faulthandler.dump_traceback_later(HANG_SECONDS, exit=True, file=record)
        previous = signal.signal(signal.SIGALRM, on_alarm)
        signal.setitimer(signal.ITIMER_REAL, ALARM_SECONDS)
        try:
            return normalised(outcome(lambda: function(*args, **kwargs)))
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
            signal.signal(signal.SIGALRM, previous)
            faulthandler.cancel_dump_traceback_later()


@pytest.mark.slow
@pytest.mark.parametrize("name", FUNCTIONS)
@settings(
    max_examples=EXAMPLES, suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large]
)
@given(data=st.data())
def test_differential_on_any_arguments(name, data):
    recipe = data.draw(calls(name), label="call")
    expected = expected_outcome(name, recipe)
    actual = module_outcome(name, recipe)
    if expected is None:
        # The literal method does not end here: the module only has to end, which it did.
        return
    assert actual == expected
