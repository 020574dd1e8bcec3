"""`send_sigint.py PID DELAY [--on-line]`: after DELAY seconds (counted from the first line on
stdin with --on-line), print the time and send SIGINT to PID, as Ctrl-C at a terminal does.
Run with -I -S, so that it starts at once."""

import os
import sys
import time

pid, delay = int(sys.argv[1]), float(sys.argv[2])
if "--on-line" not in sys.argv[3:] or sys.stdin.readline():
    time.sleep(delay)
    print(time.monotonic(), flush=True)
    os.kill(pid, 2)
