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


def plain(cell):
    """A code cell's outputs as their text: printed text, and each result's text/plain."""
    texts = []
    for output in cell.outputs:
        if output.output_type == "stream":
            texts.append(output.text)
        elif "text/plain" in output.get("data", {}):
            texts.append(output.data["text/plain"])
    return "\n".join(texts)


def test_committed_outputs_are_those_of_a_fresh_run():
    tool = load_tool()
    committed = nbformat.read(tool.NOTEBOOK, as_version=4)
    fresh = tool.execute()
    assert tool.outputs(fresh) == tool.outputs(committed), (
        "the committed outputs are stale: run python3.12 tools/run_notebook.py --update"
    )
    cells = [cell for cell in committed.cells if cell.cell_type == "code"]
    assert not [o for cell in cells for o in cell.outputs if o.output_type == "error"]
    shown = [plain(cell) for cell in cells]
    traces = [text for text in shown if text.startswith("<Trace ")]
    assert traces == [
        "<Trace solve_nwcr: total 755, 6 steps>",
        "<Trace solve_least_cost: total 675, 6 steps>",
        "<Trace solve_vam: total 645, 5 steps>",
        "<Trace optimize_modi: total 645, 2 steps, optimal>",
        "<Trace optimize_modi: total 190, 2 steps, plan seen before>",
        "<Trace optimal_plan: total 240, 10 steps, optimal>",
    ]
    text = "\n".join(shown)
    assert "MODI came back to a plan it had already seen" in text  # the plain sentence first
    assert "(240, <Ending.OPTIMAL: 'optimal'>, 240)" in text  # the traced optimum is the optimum
    assert "True the total rises by 60" in text and "Ending.NOT_PROVED" in text
    assert r"\begin{tabular}" in text and "S1 & 8 & 6 & 10" in text  # counted from 1


def test_the_plot_draws_the_table_above_it_and_the_marginal_values_are_a_table():
    """The picture's cell draws the traced optimum's plan (the table just above), and its
    title, the cell's result, says which optimum that is; the marginal values are a
    labelled table, not a tuple."""
    committed = nbformat.read(load_tool().NOTEBOOK, as_version=4)
    cells = [cell for cell in committed.cells if cell.cell_type == "code"]
    (picture,) = [cell for cell in cells if ".plot(" in cell.source]
    assert "plan=textbook.allocation" in picture.source
    title = '"Another optimal plan: total cost 240 (the solver\'s plan differs)"'
    assert plain(picture).splitlines()[0] == title
    assert any(o.get("data", {}).get("image/png") for o in picture.outputs)
    (marginal,) = [cell for cell in cells if "marginal_supply" in cell.source]
    table = plain(marginal)
    assert "change of the optimal total" in table and "Avon" in table and "Ely" in table
    assert not table.startswith("(")
