"""The tests' model of how the module binds its arguments and converts them: the one that
``morvane_steps`` converts its own arguments with (``morvane_steps/_arguments.py``), with the
methods of ``model`` to predict the whole outcome of a call."""

from __future__ import annotations

import model
from morvane_steps._arguments import (
    C_LONG_MAX,
    C_LONG_MIN,
    INT32_MAX,
    INT32_MIN,
    PARAMETERS,
    STR_REFUSED,
    VECTOR_PARAMETERS,
    bind,
    bind_and_convert,
    extract_matrix,
    extract_vector,
    prefix_argument_error,
)

__all__ = [
    "C_LONG_MAX",
    "C_LONG_MIN",
    "INT32_MAX",
    "INT32_MIN",
    "METHODS",
    "PARAMETERS",
    "STR_REFUSED",
    "VECTOR_PARAMETERS",
    "bind",
    "bind_and_convert",
    "call",
    "extract_matrix",
    "extract_vector",
    "prefix_argument_error",
]

METHODS = {
    "solve_nwcr": model.solve_nwcr,
    "solve_least_cost": model.solve_least_cost,
    "solve_vam": model.solve_vam,
    "optimize_modi": model.optimize_modi_ending,
}


def call(name, args, keywords):
    """The model's result of `morvane.<name>(*args, **dict(keywords))`."""
    return METHODS[name](*bind_and_convert(name, args, keywords))
