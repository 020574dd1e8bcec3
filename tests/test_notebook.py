"""The classroom notebook runs from top to bottom and shows what its text says."""

import pathlib

import nbclient
import nbformat

NOTEBOOK = pathlib.Path(__file__).resolve().parent.parent / "examples" / "classroom.ipynb"


def test_classroom_notebook_runs():
    notebook = nbformat.read(NOTEBOOK, as_version=4)
    assert all(not cell.get("outputs") for cell in notebook.cells if cell.cell_type == "code")
    nbclient.NotebookClient(notebook, timeout=120, kernel_name="python3").execute()
    outputs = [
        output for cell in notebook.cells if cell.cell_type == "code" for output in cell.outputs
    ]
    assert not [output for output in outputs if output.output_type == "error"]
    pages = [
        output.data["text/html"] for output in outputs if "text/html" in output.get("data", {})
    ]
    assert len(pages) == 5  # the three methods, MODI to the optimum, the degenerate run
    assert all('class="chosen' in page for page in pages[2:])  # Vogel's lines, entering cells
    assert all('class="minus"' in page for page in pages[3:])  # loop corners
    text = "".join(output.get("text", "") for output in outputs)
    assert "the method would cycle for ever" in text
    assert "645" in str(outputs[-3].data["text/plain"])  # modi.total
