"""`interrupt_call.py NAME HOW SIZE ROUNDS SMALL_ARGS_JSON`: ROUNDS long calls of morvane's NAME
on a SIZE x SIZE problem, each interrupted by SIGINT from another process or by a timer's
SIGALRM (HOW) just after its arguments are converted; prints, as JSON, how each call ended,
whether the signal was taken inside the method, the latencies, the heap before and after,
whether the arguments' references were kept, and the result of a small call afterwards."""

import json
import os
import random
import signal
import subprocess
import sys
import time
from pathlib import Path
from types import FrameType
from typing import Any

from child_heap import heap

import morvane

name, how, size, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
# The signal comes this long after the conversion of the arguments has ended, well inside
# a method that runs for some tenths of a second.
DELAY = 0.02
SEND_SIGINT = str(Path(__file__).with_name("send_sigint.py"))

state: dict[str, Any] = {
    "armed": False,
    "start": None,
    "started": None,
    "in_call": False,
    "inside": None,
}


class LastElement:
    # The last element of the last argument: when it is read, the conversion is over
    # but for it, and the signal is set off.
    def __init__(self, value: int) -> None:
        self.value = value

    def __index__(self) -> int:
        if state["armed"]:
            state["armed"] = False
            state["started"] = time.monotonic()
            state["start"]()
        return self.value


rng = random.Random(3)
supply = [1 + b for b in rng.randbytes(size)]
demand = [1 + b for b in rng.randbytes(size)]
gap = sum(supply) - sum(demand)  # balanced, no dummy line
if gap > 0:
    demand[-1] += gap
else:
    supply[-1] -= gap
costs = [list(rng.randbytes(size)) for _ in range(size)]
args: list[Any] = [supply, demand, costs]
function = getattr(morvane, name)
if name == "optimize_modi":  # from the north-west corner: thousands of iterations
    args.append(morvane.solve_nwcr(supply, demand, costs)[1])
args[-1][-1][-1] = LastElement(args[-1][-1][-1])
references = [sys.getrefcount(a) for a in args]


# Ctrl-C at a terminal is SIGINT from outside the process; a timer's SIGALRM arrives the
# same way. (A thread of this process could not send either in time: the call holds the
# interpreter lock until it ends.) The handler notes whether it runs inside the method:
# called by the method's own poll, from the frame that made the call, while the profiler
# has seen the call begin but not end. A signal that comes after the call has ended is
# handled in the caller, once the call is over.
def on_signal(signum: int, frame: FrameType | None) -> None:
    state["inside"] = state["in_call"] and frame is not None and frame.f_code is one_round.__code__
    raise KeyboardInterrupt


signal.signal(signal.SIGALRM, on_signal)
signal.signal(signal.SIGINT, on_signal)


def profile(frame: FrameType, event: str, arg: object) -> None:
    if arg is function:
        state["in_call"] = event == "c_call"


plain = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}  # starts at once


def one_round() -> tuple[str, bool | None, float]:
    helper = None
    if how == "setitimer":
        state["start"] = lambda: signal.setitimer(signal.ITIMER_REAL, DELAY)
    else:  # waits for a line, then sends SIGINT
        helper = subprocess.Popen(
            [sys.executable, "-I", "-S", SEND_SIGINT, str(os.getpid()), str(DELAY), "--on-line"],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
            env=plain,
        )
        stdin = helper.stdin
        assert stdin is not None
        state["start"] = lambda: (stdin.write("go\n"), stdin.flush())
    state.update(armed=True, inside=None)
    sys.setprofile(profile)
    try:
        function(*args)
        ending = "finished"
    except KeyboardInterrupt:
        ending = "KeyboardInterrupt"
    finally:
        ended = time.monotonic()
        sys.setprofile(None)
    # A signal that missed the call is handled here, not in the next round.
    try:
        if helper is None:
            signal.setitimer(signal.ITIMER_REAL, 0)
        else:
            assert helper.stdin is not None
            helper.stdin.close()
            helper.wait()
        time.sleep(0.001)
    except KeyboardInterrupt:
        pass
    if helper is None:
        sent = state["started"] + DELAY
    else:
        helper.wait()
        assert helper.stdout is not None
        sent = float(helper.stdout.read() or "nan")
    return ending, state["inside"], ended - sent


heap_before = heap()
endings, inside, latencies = zip(*[one_round() for _ in range(rounds)])
heap_after = heap()
after = function(*json.loads(sys.argv[5]))
print(
    json.dumps(
        {
            "endings": endings,
            "inside": inside,
            "latencies": latencies,
            "heap_before": heap_before,
            "heap_after": heap_after,
            "references_kept": references == [sys.getrefcount(a) for a in args],
            "after": after,
        }
    )
)
