"""`interrupt_conversion.py CASE HOW ROUNDS`: ROUNDS conversions of several seconds (a long
supply, or a long matrix of lazy rows: CASE), each interrupted 0.3 s in by SIGINT from another
process or a timer's SIGALRM (HOW); prints, as JSON, how each call ended, the latencies, the
heap before and after, and the result of a small call afterwards."""

import json
import os
import signal
import subprocess
import sys
import time
from pathlib import Path
from types import FrameType
from typing import Any

from child_heap import heap

import morvane

case, how, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
SEND_SIGINT = str(Path(__file__).with_name("send_sigint.py"))

# Conversions of several seconds: a long supply, and a long matrix of lazy rows.
calls: dict[str, tuple[Any, list[Any]]] = {
    "supply": (morvane.solve_vam, [range(100_000_000), [0], 5]),
    "costs": (morvane.solve_nwcr, [[1], [1], [range(1_000_000)] * 100]),
}
function, args = calls[case]
delay = 0.3
plain = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def on_alarm(signum: int, frame: FrameType | None) -> None:
    raise KeyboardInterrupt


signal.signal(signal.SIGALRM, on_alarm)

latencies: list[float] = []
endings: list[str] = []
heap_before = heap()
for _ in range(rounds):
    helper = None
    if how == "setitimer":
        sent = time.monotonic() + delay
        signal.setitimer(signal.ITIMER_REAL, delay)
    else:
        helper = subprocess.Popen(
            [sys.executable, "-I", "-S", SEND_SIGINT, str(os.getpid()), str(delay)],
            stdout=subprocess.PIPE,
            text=True,
            env=plain,
        )
    try:
        function(*args)
        endings.append("finished")
    except KeyboardInterrupt:
        ended = time.monotonic()
        endings.append("KeyboardInterrupt")
    if endings[-1] == "finished":
        try:
            time.sleep(2 * delay + 2)  # let the late signal land here
        except KeyboardInterrupt:
            pass
    if helper is not None:
        sent = float(helper.communicate()[0])
    if endings[-1] == "KeyboardInterrupt":
        latencies.append(ended - sent)
print(
    json.dumps(
        {
            "endings": endings,
            "latencies": latencies,
            "heap_before": heap_before,
            "heap_after": heap(),
            "after": morvane.solve_vam([7, 5], [4, 4, 4], [[3, 3, 1], [2, 5, 4]]),
        }
    )
)
