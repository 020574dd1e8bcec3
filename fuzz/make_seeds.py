"""Writes the seed corpus of fuzz_core: known problems encoded the way fuzz_core decodes them.

python3 fuzz/make_seeds.py DIRECTORY
"""

import sys
from pathlib import Path

RAGGED_COSTS, CANCEL, RAGGED_ALLOCATION = 0x02, 0x04, 0x40
ALLOCATION_EMPTY, ALLOCATION_NWCR, ALLOCATION_LEAST_COST, ALLOCATION_GIVEN = 0, 1, 2, 3


def value(v):
    return bytes([0xC0]) + (v & 0xFFFFFFFF).to_bytes(4, "big")


def encode(supply, demand, costs, allocation=None, mode=ALLOCATION_EMPTY, cancel_at=0):
    m, n = len(supply), len(demand)
    assert m < 8 and n < 8
    ragged = len(costs) != m or any(len(row) != n for row in costs)
    flags = (RAGGED_COSTS if ragged else 0) | (CANCEL if cancel_at else 0) | (mode << 3)
    if mode == ALLOCATION_GIVEN:
        flags |= RAGGED_ALLOCATION
    out = bytearray([m | n << 3, flags])
    out += b"".join(value(v) for v in supply + demand)
    if ragged:
        out.append(len(costs))
        for row in costs:
            out.append(len(row))
            out += b"".join(value(v) for v in row)
    else:
        out += b"".join(value(v) for row in costs for v in row)
    if cancel_at:
        out.append(cancel_at)
        out.append(0)
    if mode == ALLOCATION_GIVEN:
        out.append(len(allocation))
        for row in allocation:
            out.append(len(row))
            out += b"".join(value(v) for v in row)
    return bytes(out)


EXAMPLE = ([20, 30, 25], [10, 25, 30], [[8, 6, 10], [9, 12, 13], [14, 9, 16]])
MAX = 2**31 - 1
SEEDS = [
    encode(*EXAMPLE),
    encode(*EXAMPLE, mode=ALLOCATION_NWCR),
    encode(*EXAMPLE, mode=ALLOCATION_LEAST_COST, cancel_at=3),
    encode([10, 15], [12, 8, 9], [[4, 2, 7], [3, 5, 1]], mode=ALLOCATION_NWCR),
    encode([5, 5], [5, 5], [[1, 2], [3, 4]], mode=ALLOCATION_NWCR),
    encode([5, 5], [5, 5], [[1, 2], [3]]),
    encode([4, 4], [5], [[1], [2, 3]]),
    encode([3], [4, 5], [[1, 2], [3]]),
    encode([5], [], []),
    encode([], [5], []),
    encode([5, -3], [2], [[4], [9]]),
    encode([MAX, 1], [MAX, 1], [[1, 0], [0, 1]]),
    encode([5, 15], [2, 2, 16], [[4, 7, 1], [4, 7, 6]], [[2, 2, 1], [0, 0, 15]], ALLOCATION_GIVEN),
    # MODI inputs on which the literal search, or the iterations, would not end
    encode(*EXAMPLE, [[0, 20, 0], [10, 0, 20], [0, 5, 10]], ALLOCATION_GIVEN),
    encode(
        [15, 15, 15],
        [20, 10, 15],
        [[1, 7, 3], [7, 5, 3], [1, 6, 6]],
        [[15, 0, 0], [5, 10, 0], [0, 0, 15]],
        ALLOCATION_GIVEN,
    ),
    encode([5, 5, 5], [5, 5, 5], [[1, 1, 1], [1, 1, 1]], [], ALLOCATION_GIVEN),
    encode([5], [5], [[2]], [[5, 9], [4]], ALLOCATION_GIVEN),
    encode([1, 1], [1, 1], [[1, 2], [3, 4]], [[MAX, MAX], [MAX, MAX]], ALLOCATION_GIVEN),
]


def main(directory):
    path = Path(directory)
    path.mkdir(parents=True, exist_ok=True)
    for k, seed in enumerate(SEEDS):
        (path / f"seed-{k:02d}").write_bytes(seed)


if __name__ == "__main__":
    main(sys.argv[1])
