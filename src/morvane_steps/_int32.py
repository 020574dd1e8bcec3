"""The 32-bit two's-complement arithmetic of morvane, defined once for the package (and the
tests): every quantity, cost, potential, penalty, sum and total wraps to these bounds."""

from __future__ import annotations

from collections.abc import Iterable

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1


def wrap(x: int) -> int:
    """Map any int to its signed 32-bit two's-complement value.

    Examples
    --------
    >>> wrap(2**31), wrap(-1), wrap(INT32_MAX + 2)
    (-2147483648, -1, -2147483647)
    """
    return (x + 2**31) % 2**32 - 2**31


def wrapping_sum(values: Iterable[int]) -> int:
    """Sum with 32-bit wrapping after every addition (0 for no values).

    Examples
    --------
    >>> wrapping_sum([INT32_MAX, 1]), wrapping_sum([])
    (-2147483648, 0)
    """
    total = 0
    for value in values:
        total = wrap(total + value)
    return total
