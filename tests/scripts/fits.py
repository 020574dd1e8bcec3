"""`fits.py ROWS`: North-West Corner on ROWS shared rows of 50000 zero costs."""

import sys

import morvane

rows = int(sys.argv[1])
print(morvane.solve_nwcr([1], [1], [[0] * 50_000] * rows))
