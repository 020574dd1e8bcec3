"""Runs the classroom notebook from top to bottom in a fresh kernel.

python3.12 tools/run_notebook.py            run it; the executed copy goes to a new temporary
                                            directory (printed), nothing in the tree changes
python3.12 tools/run_notebook.py --update   write the fresh outputs into examples/classroom.ipynb
python3.12 tools/run_notebook.py --check    fail if the committed outputs differ from fresh ones

Outputs are compared as text (stream text, text/plain, text/html, text/markdown, errors);
execution counts and metadata are ignored, and images are compared by kind only.
"""

from __future__ import annotations

import pathlib
import sys
import tempfile
from typing import Any

import nbclient
import nbformat

NOTEBOOK = pathlib.Path(__file__).resolve().parent.parent / "examples" / "classroom.ipynb"
TEXT_KINDS = ("text/plain", "text/html", "text/markdown", "text/latex")


def execute(path: pathlib.Path = NOTEBOOK) -> Any:
    """The notebook at ``path``, executed in a fresh kernel (cleared outputs first)."""
    notebook = nbformat.read(path, as_version=4)
    for cell in notebook.cells:
        if cell.cell_type == "code":
            cell.outputs, cell.execution_count = [], None
    # the kernel runs in the temporary directory, so that nothing it does writes to the tree
    resources = {"metadata": {"path": tempfile.gettempdir()}}
    client = nbclient.NotebookClient(
        notebook, timeout=120, kernel_name="python3", resources=resources
    )
    client.execute()
    for cell in notebook.cells:  # no timing or kernel details in the committed file
        cell.metadata.pop("execution", None)
    notebook.metadata.pop("widgets", None)
    return notebook


def outputs(notebook: Any) -> list[list[tuple[str, ...]]]:
    """Each code cell's outputs, as comparable text."""
    cells = []
    for cell in notebook.cells:
        if cell.cell_type != "code":
            continue
        shown: list[tuple[str, ...]] = []
        for output in cell.outputs:
            kind = output.output_type
            if kind == "stream":
                shown.append((kind, output.name, output.text))
            elif kind == "error":
                shown.append((kind, output.ename, output.evalue))
            else:
                data = output.get("data", {})
                for mime in sorted(data):
                    text = data[mime] if mime in TEXT_KINDS else "<image>"
                    shown.append((kind, mime, "".join(text)))
        cells.append(shown)
    return cells


def main() -> int:
    arguments = sys.argv[1:]
    fresh = execute()
    if arguments == ["--check"]:
        if outputs(fresh) != outputs(nbformat.read(NOTEBOOK, as_version=4)):
            print(f"{NOTEBOOK}: the outputs are stale; run tools/run_notebook.py --update")
            return 1
        print(f"{NOTEBOOK}: the committed outputs are those of a fresh run")
        return 0
    if arguments == ["--update"]:
        nbformat.write(fresh, NOTEBOOK)
        print(f"wrote {NOTEBOOK}")
        return 0
    if arguments:
        print(__doc__)
        return 2
    target = pathlib.Path(tempfile.mkdtemp(prefix="morvane-notebook-")) / NOTEBOOK.name
    nbformat.write(fresh, target)
    errors = [o for cell in outputs(fresh) for o in cell if o[0] == "error"]
    print(f"executed {NOTEBOOK.name}: {len(errors)} errors; the executed copy is {target}")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
