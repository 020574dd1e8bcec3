"""The tests' reference model of the morvane methods: the literal Python model that
``morvane_steps`` is built on (``morvane_steps/_model``), so that the tests compare the native
functions with the very code whose steps the traces show."""

from morvane_steps import _model
from morvane_steps._model import *  # noqa: F403

__all__ = _model.__all__
