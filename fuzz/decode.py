"""Prints the calls that fuzz_core makes for an input file, as Python code using morvane.

PYTHONPATH=build/rel python3.12 fuzz/decode.py build/fuzz/artifacts/timeout-...
"""

import sys

import morvane

EDGES = [2**31 - 1, -(2**31), 2**31 - 2, -(2**31) + 1, 2**30, -(2**30), 46341, 65536]


class Input:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def byte(self):
        if self.pos < len(self.data):
            self.pos += 1
            return self.data[self.pos - 1]
        return 0

    def value(self):
        b = self.byte()
        if b >> 5 <= 3:
            return (b & 31) % 6
        if b >> 5 == 4:
            return (b & 31) - 16
        if b >> 5 == 5:
            return EDGES[b & 7]
        raw = 0
        for _ in range(4):
            raw = (raw << 8) | self.byte()
        return raw - 2**32 if raw >= 2**31 else raw

    def vector(self, length):
        return [self.value() for _ in range(length)]


def wrap(x):
    return (x + 2**31) % 2**32 - 2**31


def decode(data):
    """(supply, demand, costs, allocation) of optimize_modi as fuzz_core builds them."""
    source = Input(data)
    shape, flags = source.byte(), source.byte()
    extra = 8 if flags & 0x80 else 0
    m, n = (shape & 7) + extra, ((shape >> 3) & 7) + extra
    supply, demand = source.vector(m), source.vector(n)
    if flags & 1 and n > 0:
        demand[-1] = wrap(demand[-1] + wrap(sum(supply) - sum(demand)))
    if flags & 2:
        rows = source.byte() % (m + 2)
        costs = [source.vector(source.byte() % (n + 2)) for _ in range(rows)]
    else:
        costs = [source.vector(n) for _ in range(m)]
    left = source.byte() if flags & 4 else 0

    def constructive(function):
        try:
            return function(supply, demand, costs)[1]
        except BaseException:
            return None

    results = [
        constructive(f) for f in (morvane.solve_nwcr, morvane.solve_least_cost, morvane.solve_vam)
    ]
    if left != 0:
        left = 1 + source.byte() % 8
    mode = (flags >> 3) & 3
    allocation = []
    if mode in (1, 2):
        allocation = results[0 if mode == 1 else 1 + ((flags >> 5) & 1)]
    if mode == 3 or (mode in (1, 2) and allocation is None):
        rows = source.byte() % (m + 3)
        allocation = [
            source.vector(source.byte() % (n + 3) if flags & 0x40 else n + 1) for _ in range(rows)
        ]
    return supply, demand, costs, allocation


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as file:
        args = decode(file.read())
    print(f"morvane.optimize_modi(*{args!r})")
