"""The layout of fuzz_core's inputs, written once for the Python side.

fuzz/decode.py reads an input with it (to print the call that fuzz_core makes), and
fuzz/make_seeds.py writes the seed corpus with it. fuzz_core.cpp decodes the same layout in
C++; tests/test_fuzz_input.py builds fuzz_core's print mode and checks that both sides decode
every seed, and many random inputs, to the same problem and allocation.

An input is read byte by byte; past its end every byte reads as 0.

    shape    byte: m = shape & 7, n = (shape >> 3) & 7 (plus LARGER_BY each with LARGER)
    flags    byte: the FLAG_* bits below; bits 3-4 are the allocation mode
    supply   m values
    demand   n values (with BALANCED, the last one is set so that the totals agree)
    costs    m rows of n values; with RAGGED_COSTS a byte `rows` (taken % (m + 2)), then
             each row as a byte `length` (taken % (n + 2)) and that many values
    [cancel] with CANCEL: a byte; if it is not 0, a cancellation check fires at that poll of
             Least Cost and Vogel, and MODI's check fires at poll 1 + (next byte % 8)
    [allocation] for ALLOCATION_GIVEN (and for a constructive mode whose method ended without
             a result): a byte `rows` (taken % (m + 3)), then each row as n + 1 values, or,
             with RAGGED_ALLOCATION, as a byte `length` (taken % (n + 3)) and that many values

A value is one byte b, by its top three bits:

    0-3  (b & 31) % 6            small and tie-heavy
    4    (b & 31) - 16           signed
    5    EDGES[b & 7]            near the ends of 32 bits
    6-7  the next four bytes, big-endian, as a two's-complement 32-bit value
"""

from __future__ import annotations

SHAPE_BITS = 3  # m in bits 0-2, n in bits 3-5
SHAPE_MASK = (1 << SHAPE_BITS) - 1
LARGER_BY = 8

FLAG_BALANCED = 0x01
FLAG_RAGGED_COSTS = 0x02
FLAG_CANCEL = 0x04
ALLOCATION_SHIFT = 3  # two bits: the allocation mode
FLAG_VAM = 0x20  # with ALLOCATION_CONSTRUCTIVE: Vogel's result instead of Least Cost's
FLAG_RAGGED_ALLOCATION = 0x40
FLAG_LARGER = 0x80

ALLOCATION_EMPTY = 0
ALLOCATION_NWCR = 1
ALLOCATION_CONSTRUCTIVE = 2  # Least Cost's result, or Vogel's with FLAG_VAM
ALLOCATION_GIVEN = 3

SMALL_MODULUS = 6
SIGNED_OFFSET = 16
EDGES = [2**31 - 1, -(2**31), 2**31 - 2, -(2**31) + 1, 2**30, -(2**30), 46341, 65536]
RAW_VALUE = 0xC0  # the first byte of a value written as four more bytes
CANCEL_POLLS = 8  # MODI's check fires at poll 1 + (byte % CANCEL_POLLS)


def wrap(x):
    return (x + 2**31) % 2**32 - 2**31


class Reader:
    def __init__(self, data: bytes):
        self.data, self.pos = data, 0

    def byte(self):
        if self.pos < len(self.data):
            self.pos += 1
            return self.data[self.pos - 1]
        return 0

    def value(self):
        b = self.byte()
        kind = b >> 5
        if kind <= 3:
            return (b & 31) % SMALL_MODULUS
        if kind == 4:
            return (b & 31) - SIGNED_OFFSET
        if kind == 5:
            return EDGES[b & 7]
        raw = 0
        for _ in range(4):
            raw = (raw << 8) | self.byte()
        return wrap(raw)

    def vector(self, length):
        return [self.value() for _ in range(length)]

    def consumed(self):
        """How many bytes of the input were read (reads past its end not counted)."""
        return self.pos


def decode(data: bytes, constructive):
    """The problem and allocation that fuzz_core builds from `data`, as a dict.

    `constructive(k, supply, demand, costs)` gives the allocation of method k (0: North-West
    Corner, 1: Least Cost, 2: Vogel), or None when the method ends without a result.
    Keys: supply, demand, costs, allocation, modi_cancel_at (0: never), consumed.
    """
    source = Reader(data)
    shape, flags = source.byte(), source.byte()
    extra = LARGER_BY if flags & FLAG_LARGER else 0
    m = (shape & SHAPE_MASK) + extra
    n = ((shape >> SHAPE_BITS) & SHAPE_MASK) + extra
    supply, demand = source.vector(m), source.vector(n)
    if flags & FLAG_BALANCED and n > 0:
        demand[-1] = wrap(demand[-1] + wrap(sum(supply) - sum(demand)))
    if flags & FLAG_RAGGED_COSTS:
        rows = source.byte() % (m + 2)
        costs = [source.vector(source.byte() % (n + 2)) for _ in range(rows)]
    else:
        costs = [source.vector(n) for _ in range(m)]
    cancel_at = source.byte() if flags & FLAG_CANCEL else 0
    if cancel_at != 0:
        cancel_at = 1 + source.byte() % CANCEL_POLLS
    mode = (flags >> ALLOCATION_SHIFT) & 3
    allocation = []
    if mode in (ALLOCATION_NWCR, ALLOCATION_CONSTRUCTIVE):
        method = 0 if mode == ALLOCATION_NWCR else 2 if flags & FLAG_VAM else 1
        allocation = constructive(method, supply, demand, costs)
    if mode == ALLOCATION_GIVEN or allocation is None:
        rows = source.byte() % (m + 3)
        allocation = [
            source.vector(source.byte() % (n + 3) if flags & FLAG_RAGGED_ALLOCATION else n + 1)
            for _ in range(rows)
        ]
    return {
        "supply": supply,
        "demand": demand,
        "costs": costs,
        "allocation": allocation,
        "modi_cancel_at": cancel_at,
        "consumed": source.consumed(),
    }


def encode_value(v):
    return bytes([RAW_VALUE]) + (v & 0xFFFFFFFF).to_bytes(4, "big")


def encode(supply, demand, costs, allocation=None, mode=ALLOCATION_EMPTY, cancel_at=0):
    """An input that decodes to this problem: m, n < 8, every value written in full. With
    ALLOCATION_GIVEN the allocation is written out; `cancel_at` (1-255) sets the first check."""
    m, n = len(supply), len(demand)
    assert m <= SHAPE_MASK and n <= SHAPE_MASK
    ragged = len(costs) != m or any(len(row) != n for row in costs)
    flags = (FLAG_RAGGED_COSTS if ragged else 0) | (FLAG_CANCEL if cancel_at else 0)
    flags |= mode << ALLOCATION_SHIFT
    if mode == ALLOCATION_GIVEN:
        flags |= FLAG_RAGGED_ALLOCATION
    out = bytearray([m | n << SHAPE_BITS, flags])
    out += b"".join(encode_value(v) for v in supply + demand)
    if ragged:
        assert len(costs) < m + 2 and all(len(row) < n + 2 for row in costs)
        out.append(len(costs))
        for row in costs:
            out.append(len(row))
            out += b"".join(encode_value(v) for v in row)
    else:
        out += b"".join(encode_value(v) for row in costs for v in row)
    if cancel_at:
        out.append(cancel_at)
        out.append(0)
    if mode == ALLOCATION_GIVEN:
        assert len(allocation) < m + 3 and all(len(row) < n + 3 for row in allocation)
        out.append(len(allocation))
        for row in allocation:
            out.append(len(row))
            out += b"".join(encode_value(v) for v in row)
    return bytes(out)
