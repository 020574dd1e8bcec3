"""The type stub describes the module as it is."""

import ast
import inspect
import pathlib

import morvane

STUB = pathlib.Path(__file__).resolve().parent.parent / "morvane.pyi"


def stub_functions():
    tree = ast.parse(STUB.read_text())
    return {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}


def test_stub_lists_every_function_with_the_module_parameters():
    functions = stub_functions()
    assert list(functions) == morvane.__all__
    for name, node in functions.items():
        parameters = [arg.arg for arg in node.args.args]
        assert parameters == list(inspect.signature(getattr(morvane, name)).parameters)
        assert ast.get_docstring(node)
        assert ast.unparse(node.returns) == "tuple[int, list[list[int]]]"
        for arg in node.args.args:
            expected = "Vector" if arg.arg in ("supply", "demand") else "Matrix"
            assert ast.unparse(arg.annotation) == expected
