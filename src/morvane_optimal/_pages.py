"""A worked solution to hand out: one standalone page (HTML, or a LaTeX document that compiles
with pdflatex) holding the problem, the working of each method from ``morvane_steps`` (the
start, the iterations), then the answer: the plan, its total and the marginal values."""

from __future__ import annotations

import html
from collections.abc import Sequence
from typing import Any

from morvane_optimal._formats import Result, _marginal_rows, _summary, _table

PAGE_STYLE = (
    "body{font-family:system-ui,-apple-system,'Segoe UI',Roboto,sans-serif;max-width:64em;"
    "margin:2em auto;padding:0 1em;line-height:1.45;color:#222}"
    "h1{font-size:1.6em}h2{font-size:1.3em;border-bottom:1px solid #ccc;margin-top:2em}"
    "table.plan{border-collapse:collapse;margin:0.5em 0}"
    "table.plan td,table.plan th{border:1px solid #bbb;padding:2px 8px;text-align:right}"
    "table.plan th{background:#f3f3f3}"
    ".summary p{margin:0.2em 0}"
    "@media print{body{margin:0;max-width:none}h2{break-before:auto}}"
)


def _html_table(header: Sequence[str], body: Sequence[Sequence[str]]) -> str:
    head = "".join(f"<th>{html.escape(cell)}</th>" for cell in header)
    rows = "".join(
        "<tr><th>"
        + html.escape(row[0])
        + "</th>"
        + "".join(f"<td>{html.escape(cell)}</td>" for cell in row[1:])
        + "</tr>"
        for row in body
    )
    return f'<table class="plan"><thead><tr>{head}</tr></thead><tbody>{rows}</tbody></table>'


Table = tuple[Sequence[str], Sequence[Sequence[str]]]


def html_page(
    title: str, problem: Table, result: Result, traces: Sequence[Any], note: str = ""
) -> str:
    """The standalone HTML page: the problem, each trace's working, then the answer."""
    parts = [
        "<!DOCTYPE html>",
        '<html lang="en">',
        "<head>",
        '<meta charset="utf-8">',
        '<meta name="viewport" content="width=device-width, initial-scale=1">',
        f"<title>{html.escape(title)}</title>",
        f"<style>{PAGE_STYLE}</style>",
        "</head>",
        "<body>",
        f"<h1>{html.escape(title)}</h1>",
        "<h2>The problem</h2>",
        _html_table(*problem),
    ]
    for trace in traces:
        parts += ["<h2>The working</h2>", *([f"<p>{html.escape(note)}</p>"] if note else [])]
        parts.append(trace._repr_html_())
    parts += [
        "<h2>The answer</h2>",
        _html_table(*_table(result)),
        '<div class="summary">',
        *(f"<p>{html.escape(line)}.</p>" for line in _summary(result)),
        "</div>",
    ]
    marginal = _marginal_rows(result)
    if marginal:
        parts += [
            "<h2>Marginal values</h2>",
            _html_table(
                ["one more unit of", "at", "change of the optimal total"],
                [[what.split()[-2], label, value] for what, label, value in marginal],
            ),
        ]
    parts += ["</body>", "</html>"]
    return "\n".join(parts) + "\n"


def _latex_table(header: Sequence[str], body: Sequence[Sequence[str]]) -> list[str]:
    from morvane_steps._render import latex_escape

    alignment = "l" + "r" * (len(header) - 1)
    rows = [" & ".join(latex_escape(cell) for cell in row) + r" \\" for row in body]
    return [
        r"\begin{center}",
        rf"\begin{{tabular}}{{{alignment}}}",
        r"\toprule",
        " & ".join(latex_escape(cell) for cell in header) + r" \\",
        r"\midrule",
        *rows,
        r"\bottomrule",
        r"\end{tabular}",
        r"\end{center}",
    ]


def latex_page(
    title: str, problem: Table, result: Result, traces: Sequence[Any], note: str = ""
) -> str:
    """The LaTeX document (pdflatex; booktabs and geometry, both in every TeX
    distribution's recommended set): the answer first, then each trace's
    working, then the answer."""
    from morvane_steps._render import latex_escape

    parts = [
        r"\documentclass[10pt]{article}",
        r"\usepackage[utf8]{inputenc}",
        r"\usepackage[a4paper,margin=1.8cm]{geometry}",
        r"\usepackage{booktabs}",
        r"\setlength{\parindent}{0pt}",
        r"\setlength{\parskip}{0.5\baselineskip}",
        r"\sloppy",
        rf"\title{{{latex_escape(title)}}}",
        r"\date{}",
        r"\begin{document}",
        r"\maketitle",
        r"\section*{The problem}",
        *_latex_table(*problem),
    ]
    for trace in traces:
        body = trace.to_latex().split("\n", 1)[1]  # past its comment line
        parts += [r"\section*{The working}", *([latex_escape(note), ""] if note else [])]
        parts += [r"{\small", body, "}", r"\clearpage"]
    parts += [
        r"\section*{The answer}",
        *_latex_table(*_table(result)),
        "",
        *(latex_escape(line) + "." + "\n" for line in _summary(result)),
    ]
    marginal = _marginal_rows(result)
    if marginal:
        parts += [
            r"\section*{Marginal values}",
            *_latex_table(
                ["one more unit of", "at", "change of the optimal total"],
                [[what.split()[-2], label, value] for what, label, value in marginal],
            ),
        ]
    parts.append(r"\end{document}")
    return "\n".join(parts) + "\n"
