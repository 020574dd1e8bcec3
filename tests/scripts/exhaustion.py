"""`exhaustion.py NAME SHAPE SMALL_ARGS_JSON`: a call of morvane's NAME whose memory cannot be
had, then a small call; prints {"first": what the first call raised (or "result"), "after":
the small call's result} as JSON."""

import json
import sys

import morvane

name, shape = sys.argv[1], sys.argv[2]
zeros = [0] * 200_000
ones = [1] * 200_000
supply, demand, costs = {
    "zeros": (zeros, list(zeros), None),  # 200000 x 200000 cells, nothing to ship
    "dummy-destination": (ones, [0] * 200_000, None),  # one more column
    "dummy-source": (zeros, ones, None),  # one more row
    "shared-rows": ([1], [1], [zeros] * 200_000),  # 160 GB of costs once converted
}[shape]
if costs is not None:
    args = [supply, demand, costs] + ([[[1]]] if name == "optimize_modi" else [])
else:
    args = [supply, demand, []] if name != "optimize_modi" else [supply, demand, [[]], []]
try:
    getattr(morvane, name)(*args)
    first = "result"
except BaseException as error:
    first = type(error).__name__
after = getattr(morvane, name)(*json.loads(sys.argv[3]))
print(json.dumps({"first": first, "after": after}))
