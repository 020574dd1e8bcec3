"""How morvane binds its arguments and converts them, in Python.

Together with ``_model`` (the methods) it predicts the whole outcome of a call on any
arguments: which exception binding or conversion raises and with what message, or the plain
lists of ints that the method then receives.  It works on the objects themselves, in the
module's order, so that objects that run code while they are read (``__len__``,
``__index__``, ``__iter__``, sequences changed while being read) see the same calls in the
same order as with the module.  ``morvane_steps`` converts its arguments with it, and the
tests (``tests/model_arguments.py``) compare the module with it.
"""

from __future__ import annotations

import ctypes
import operator
from collections.abc import Sequence
from typing import Any

from morvane_steps._int32 import INT32_MAX, INT32_MIN

PARAMETERS = {
    "solve_nwcr": ("supply", "demand", "costs"),
    "solve_least_cost": ("supply", "demand", "costs"),
    "solve_vam": ("supply", "demand", "costs"),
    "optimize_modi": ("supply", "demand", "costs", "allocation"),
}
VECTOR_PARAMETERS = ("supply", "demand")

STR_REFUSED = "Can't extract `str` to `Vec`"
C_LONG_MIN = -(2**63)
C_LONG_MAX = 2**63 - 1

# The interpreter's own sequence test: what counts as a sequence is defined by it.
_sequence_check = ctypes.pythonapi.PySequence_Check
_sequence_check.argtypes = [ctypes.py_object]
_sequence_check.restype = ctypes.c_int

_MISSING = object()


# --- binding ---------------------------------------------------------------------------------


def _name_list(names: Sequence[str]) -> str:
    quoted = [f"'{name}'" for name in names]
    if len(quoted) == 1:
        return quoted[0]
    if len(quoted) == 2:
        return f"{quoted[0]} and {quoted[1]}"
    return ", ".join(quoted[:-1]) + ", and " + quoted[-1]


def bind(name: str, args: Sequence[object], keywords: Sequence[tuple[str, object]]) -> list[Any]:
    """Slots for the parameters of `name`, or TypeError; `keywords` is a list of pairs."""
    parameters = PARAMETERS[name]
    full = f"{name}()"
    count = len(parameters)
    if len(args) > count:
        verb = "was" if len(args) == 1 else "were"
        raise TypeError(f"{full} takes {count} positional arguments but {len(args)} {verb} given")
    slots = list(args) + [_MISSING] * (count - len(args))
    for keyword, value in keywords:
        try:
            text: bytes | None = str.encode(keyword, "utf-8")  # the text, whatever __str__ says
        except UnicodeEncodeError:
            text = None
        match = None
        if text is not None:
            match = next((i for i, p in enumerate(parameters) if p.encode() == text), None)
        if match is None:
            raise TypeError(f"{full} got an unexpected keyword argument '{keyword!s}'")
        if slots[match] is not _MISSING:
            raise TypeError(f"{full} got multiple values for argument '{parameters[match]}'")
        slots[match] = value
    missing = [p for p, slot in zip(parameters, slots) if slot is _MISSING]
    if missing:
        noun = "argument" if len(missing) == 1 else "arguments"
        raise TypeError(
            f"{full} missing {len(missing)} required positional {noun}: {_name_list(missing)}"
        )
    return slots


# --- conversion ------------------------------------------------------------------------------


def _to_int32(item: Any) -> int:
    value = operator.index(item)  # int subclasses as they are, others through __index__
    if not C_LONG_MIN <= value <= C_LONG_MAX:
        raise OverflowError("Python int too large to convert to C long")
    if not INT32_MIN <= value <= INT32_MAX:
        raise OverflowError("Python int too large to convert to C int")
    return value


def _ask_length(obj: Any) -> None:
    # The module reserves by the reported length; a failing length is ignored.
    try:
        len(obj)
    except BaseException:  # discarded whatever it is
        pass


def _require_sequence(obj: object) -> None:
    if not _sequence_check(obj):
        raise TypeError(f"'{type(obj).__qualname__}' object cannot be cast as 'Sequence'")


def _extract_sequence(obj: Any) -> list[int]:
    _require_sequence(obj)
    _ask_length(obj)
    return [_to_int32(item) for item in obj]


def extract_vector(obj: Any) -> list[int]:
    if isinstance(obj, str):
        raise TypeError(STR_REFUSED)
    return _extract_sequence(obj)


def extract_matrix(obj: Any) -> list[list[int]]:
    if isinstance(obj, str):
        raise TypeError(STR_REFUSED)
    _require_sequence(obj)
    _ask_length(obj)
    rows = []
    for row in obj:
        if isinstance(row, str):
            raise TypeError(STR_REFUSED)
        rows.append(_extract_sequence(row))
    return rows


def prefix_argument_error(name: str, error: BaseException) -> BaseException:
    """The exception reported for a failed conversion of argument `name`."""
    if type(error) is not TypeError:
        return error
    try:
        text = str(error)
    except BaseException:  # the module's own stand-in text
        text = "<exception str() failed>"
    renamed = TypeError(f"argument '{name}': {text}")
    renamed.__cause__ = error.__cause__
    return renamed


def bind_and_convert(
    name: str, args: Sequence[object], keywords: Sequence[tuple[str, object]]
) -> list[Any]:
    """The plain values handed to the method, or the exception that binding or conversion raises.

    The values are lists of ints for ``supply`` and ``demand`` and lists of such lists for
    ``costs`` and ``allocation``.
    """
    slots = bind(name, args, keywords)
    converted: list[Any] = []
    for parameter, value in zip(PARAMETERS[name], slots):
        convert = extract_vector if parameter in VECTOR_PARAMETERS else extract_matrix
        failure = None
        try:
            converted.append(convert(value))
        except BaseException as error:  # every exception passes, renamed or not
            failure = prefix_argument_error(parameter, error)
        if failure is not None:
            raise failure
    return converted
