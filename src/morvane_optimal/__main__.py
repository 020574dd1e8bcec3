"""`python -m morvane_optimal TABLEAU.csv`: see `python -m morvane_optimal --help`."""

from morvane_optimal._cli import main

raise SystemExit(main())
