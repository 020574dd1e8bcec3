"""The Examples in the companions' docstrings run and show what they say (the doctests of every
module of morvane_steps and morvane_optimal, as installed)."""

import doctest
import importlib
import pkgutil

import pytest

import morvane_optimal
import morvane_steps

MODULES = sorted(
    info.name
    for package in (morvane_steps, morvane_optimal)
    for info in pkgutil.walk_packages(package.__path__, package.__name__ + ".")
) + ["morvane_optimal", "morvane_steps"]


@pytest.mark.parametrize("name", MODULES)
def test_docstring_examples(name):
    module = importlib.import_module(name)
    result = doctest.testmod(module, optionflags=doctest.ELLIPSIS, verbose=False, report=True)
    assert result.failed == 0, f"{result.failed} of {result.attempted} examples failed in {name}"
