"""`python -m morvane_optimal TABLEAU.csv`: see `python -m morvane_optimal --help`."""

from morvane_optimal._cli import main

if __name__ == "__main__":
    raise SystemExit(main())
