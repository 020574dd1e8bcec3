"""The C heap in use, as malloc counts it (what test_reliability.heap_in_use measures)."""

import ctypes


class Mallinfo2(ctypes.Structure):
    _fields_ = [
        (field, ctypes.c_size_t)
        for field in (
            "arena",
            "ordblks",
            "smblks",
            "hblks",
            "hblkhd",
            "usmblks",
            "fsmblks",
            "uordblks",
            "fordblks",
            "keepcost",
        )
    ]


libc = ctypes.CDLL(None)
libc.mallinfo2.restype = Mallinfo2


def heap() -> int:
    info = libc.mallinfo2()
    return int(info.uordblks + info.hblkhd)
