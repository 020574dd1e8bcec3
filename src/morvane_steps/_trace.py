"""The trace of a method: the balanced problem, the steps, the result, and its renderings
(the data is ``_records.TraceData``, which the renderings read)."""

from __future__ import annotations

import dataclasses
from collections.abc import Sequence
from dataclasses import dataclass

from morvane_steps import _render
from morvane_steps._records import Ending, Labels, ModiEnd, TraceData


@dataclass(frozen=True, repr=False)
class Trace(TraceData):
    """A method's working: the balanced problem, the steps, and the result.

    ``total`` and ``allocation`` are exactly what the morvane function returns for the same
    call (for ``optimal_plan``, an optimal plan and its exact total, the total of
    ``morvane_optimal.optimal_plan``); ``steps`` holds one record per step (``Shipment``,
    ``LeastCostStep`` or ``VogelStep`` for the constructive methods; ``Pivot`` records then
    one ``ModiEnd`` for MODI; for ``optimal_plan`` and ``stepping_stone`` the start's steps,
    ``EpsilonCells``, then MODI's). ``supply``, ``demand`` and ``costs`` are the balanced
    problem, dummy line included (``dummy`` is "source", "destination" or None); ``start`` is
    MODI's padded starting allocation. ``str(trace)``, ``to_markdown()``, ``to_latex()`` and
    ``_repr_html_()`` (what Jupyter shows) give the textbook tables.

    Examples
    --------
    >>> import morvane_steps
    >>> trace = morvane_steps.solve_nwcr([20, 30], [25, 25], [[8, 6], [9, 12]])
    >>> trace.result
    (505, [[20, 0], [5, 25]])
    >>> print(trace.with_labels(["Leeds", "York"], ["Hull", "Bath"]).to_markdown())
    ... # doctest: +ELLIPSIS
    ## North-West Corner Rule (solve_nwcr)
    ...
    | 2 | (York, Hull) | 9 | 5 | 25 | 0 | 205 |
    ...
    """

    def __repr__(self) -> str:
        reason = self.ending
        ending = f", {reason.value}" if reason is not None else ""
        return f"<Trace {self.method}: total {self.total}, {len(self.steps)} steps{ending}>"

    @property
    def ending(self) -> Ending | None:
        """How MODI's iterations ended (the last step's ``ModiEnd.reason``), or None for a
        constructive method's trace.

        Examples
        --------
        >>> import morvane_steps
        >>> trace = morvane_steps.optimize_modi([20, 30], [25, 25], [[8, 6], [9, 12]],
        ...                                     [[20, 0], [5, 25]])
        >>> trace.ending
        <Ending.OPTIMAL: 'optimal'>
        >>> morvane_steps.solve_nwcr([20, 30], [25, 25], [[8, 6], [9, 12]]).ending is None
        True
        """
        end = self.steps[-1] if self.steps else None
        return end.reason if isinstance(end, ModiEnd) else None

    @property
    def result(self) -> tuple[int, list[list[int]]]:
        """(total, allocation), as the morvane function returns it."""
        return self.total, [list(row) for row in self.allocation]

    def with_labels(
        self,
        sources: Sequence[str] | None = None,
        destinations: Sequence[str] | None = None,
        start: int = 1,
    ) -> Trace:
        """The same trace, rendered with the exercise's names of the sources (rows) and
        destinations (columns), or with numbers counted from ``start`` (1 for most
        textbooks) where names are not given. Names are given for the problem's own lines
        (the dummy line is then named for what it holds: "Surplus" or "Shortage"), or for
        every line of the balanced problem, the dummy included.

        Examples
        --------
        >>> import morvane_steps
        >>> trace = morvane_steps.solve_vam([20, 30], [25, 20], [[8, 6], [9, 12]])
        >>> "Surplus (dummy)" in str(trace.with_labels(["Leeds", "York"], ["Hull", "Bath"]))
        True
        >>> text = str(trace.with_labels(start=1))
        >>> "(S1, D2)" in text and "S0" not in text
        True
        """
        m, n = len(self.supply), len(self.demand)
        real_rows = m - (self.dummy == "source")
        real_columns = n - (self.dummy == "destination")
        for what, names, count, every in (
            ("sources", sources, real_rows, m),
            ("destinations", destinations, real_columns, n),
        ):
            if names is not None and (isinstance(names, str) or len(names) not in (count, every)):
                raise ValueError(
                    f"{what}: {count} names needed (one per line of the problem, the dummy "
                    f"line named for you), got {names!r}"
                )
        labels = Labels(
            None if sources is None else tuple(str(name) for name in sources),
            None if destinations is None else tuple(str(name) for name in destinations),
            int(start),
        )
        return dataclasses.replace(self, labels=labels)

    def __str__(self) -> str:
        return _render.text(self)

    def to_markdown(self) -> str:
        """The tables as Markdown, for notes and exercise sheets."""
        return _render.markdown(self)

    def to_latex(self) -> str:
        """The tables as LaTeX: booktabs ``tabular``s (``\\usepackage{booktabs}``) and the text
        between them, for a handout; the chosen cell and line in bold, the loop's corners
        with a superscript + or -.

        Examples
        --------
        >>> import morvane_steps
        >>> latex = morvane_steps.solve_nwcr([5], [5], [[3]]).to_latex()
        >>> latex.count(r"\\begin{tabular}") == latex.count(r"\\end{tabular}") == 3
        True
        """
        return _render.latex(self)

    def _repr_html_(self) -> str:
        return _render.html_page(self)
