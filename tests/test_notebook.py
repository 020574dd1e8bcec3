"""The classroom notebook: committed with the outputs of a fresh run (tools/run_notebook.py),
and showing what its text says."""

import importlib.util
import pathlib

import nbformat

TOOL = pathlib.Path(__file__).resolve().parent.parent / "tools" / "run_notebook.py"


def load_tool():
    found = importlib.util.spec_from_file_location("run_notebook", TOOL)
    tool = importlib.util.module_from_spec(found)
    found.loader.exec_module(tool)
    return tool


def test_committed_outputs_are_those_of_a_fresh_run():
    tool = load_tool()
    committed = nbformat.read(tool.NOTEBOOK, as_version=4)
    fresh = tool.execute()
    assert tool.outputs(fresh) == tool.outputs(committed), (
        "the committed outputs are stale: run python3.12 tools/run_notebook.py --update"
    )
    shown = [output for cell in tool.outputs(committed) for output in cell]
    assert not [output for output in shown if output[0] == "error"]
    pages = [text for kind, mime, text in shown if mime == "text/html"]
    assert len(pages) == 6  # the three methods, MODI to the optimum, stuck, the textbook way
    assert all('class="chosen' in page for page in pages[2:])  # Vogel's lines, entering cells
    assert all("minus" in page for page in pages[3:])  # loop corners
    stuck, textbook = pages[4], pages[5]
    assert "Plan seen before" in stuck and "Optimal" not in stuck
    assert "<td>ε</td>" in textbook and "<th>Avon</th>" in textbook
    assert "Shortage (dummy)" in textbook and "Optimal: no non-basic cell" in textbook
    text = "".join(text for kind, mime, text in shown if kind == "stream" or mime == "text/plain")
    assert "the method would cycle for ever" in text
    assert "(240, <Ending.OPTIMAL: 'optimal'>, 240)" in text  # the traced optimum is the optimum
    assert "True the total rises by 60" in text and "Ending.NOT_PROVED" in text
    assert r"\begin{tabular}" in text
