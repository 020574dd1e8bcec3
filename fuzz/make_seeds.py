"""Writes the seed corpus of fuzz_core: known problems, written in the layout of input_format.

python3 fuzz/make_seeds.py DIRECTORY
"""

import sys
from pathlib import Path

from input_format import ALLOCATION_CONSTRUCTIVE, ALLOCATION_GIVEN, ALLOCATION_NWCR, encode

EXAMPLE = ([20, 30, 25], [10, 25, 30], [[8, 6, 10], [9, 12, 13], [14, 9, 16]])
MAX = 2**31 - 1


def seed(*args, **options):
    return args, options


# The arguments of encode() for each seed.
SEED_PROBLEMS = [
    seed(*EXAMPLE),
    seed(*EXAMPLE, mode=ALLOCATION_NWCR),
    seed(*EXAMPLE, mode=ALLOCATION_CONSTRUCTIVE, cancel_at=3),
    seed([10, 15], [12, 8, 9], [[4, 2, 7], [3, 5, 1]], mode=ALLOCATION_NWCR),
    seed([5, 5], [5, 5], [[1, 2], [3, 4]], mode=ALLOCATION_NWCR),
    seed([5, 5], [5, 5], [[1, 2], [3]]),
    seed([4, 4], [5], [[1], [2, 3]]),
    seed([3], [4, 5], [[1, 2], [3]]),
    seed([5], [], []),
    seed([], [5], []),
    seed([5, -3], [2], [[4], [9]]),
    seed([MAX, 1], [MAX, 1], [[1, 0], [0, 1]]),
    seed([5, 15], [2, 2, 16], [[4, 7, 1], [4, 7, 6]], [[2, 2, 1], [0, 0, 15]], ALLOCATION_GIVEN),
    # MODI inputs on which the literal search, or the iterations, would not end
    seed(*EXAMPLE, [[0, 20, 0], [10, 0, 20], [0, 5, 10]], ALLOCATION_GIVEN),
    seed(
        [15, 15, 15],
        [20, 10, 15],
        [[1, 7, 3], [7, 5, 3], [1, 6, 6]],
        [[15, 0, 0], [5, 10, 0], [0, 0, 15]],
        ALLOCATION_GIVEN,
    ),
    seed([5, 5, 5], [5, 5, 5], [[1, 1, 1], [1, 1, 1]], [], ALLOCATION_GIVEN),
    seed([5], [5], [[2]], [[5, 9], [4]], ALLOCATION_GIVEN),
    seed([1, 1], [1, 1], [[1, 2], [3, 4]], [[MAX, MAX], [MAX, MAX]], ALLOCATION_GIVEN),
]
SEEDS = [encode(*args, **options) for args, options in SEED_PROBLEMS]


def main(directory):
    path = Path(directory)
    path.mkdir(parents=True, exist_ok=True)
    for k, seed in enumerate(SEEDS):
        (path / f"seed-{k:02d}").write_bytes(seed)


if __name__ == "__main__":
    main(sys.argv[1])
