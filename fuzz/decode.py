"""Prints the calls that fuzz_core makes for an input file, as Python code using morvane.

PYTHONPATH=build/rel python3.12 fuzz/decode.py build/fuzz/artifacts/timeout-...
"""

import sys

from input_format import decode

import morvane

METHODS = [morvane.solve_nwcr, morvane.solve_least_cost, morvane.solve_vam]


def constructive(method, supply, demand, costs):
    try:
        return METHODS[method](supply, demand, costs)[1]
    except BaseException:  # a method failure or an internal failure: no allocation
        return None


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as file:
        call = decode(file.read(), constructive)
    args = (call["supply"], call["demand"], call["costs"], call["allocation"])
    print(f"morvane.optimize_modi(*{args!r})")
    if call["modi_cancel_at"]:
        print(f"# fuzz_core also cancels MODI at its poll {call['modi_cancel_at']}")
