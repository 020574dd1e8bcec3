"""The README's interactive examples print what they say they print."""

import doctest
import pathlib
import re

README = pathlib.Path(__file__).resolve().parent.parent / "README.md"


def test_readme_examples():
    blocks = re.findall(r"```python\n(.*?)```", README.read_text(), flags=re.DOTALL)
    sessions = [block for block in blocks if block.startswith(">>>")]
    assert len(sessions) >= 2
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    parser = doctest.DocTestParser()
    namespace: dict = {}
    for index, text in enumerate(sessions):
        test = parser.get_doctest(text, namespace, f"README block {index}", str(README), 0)
        runner.run(test, clear_globs=False)
        namespace.update(test.globs)  # later blocks go on from earlier ones
    assert runner.summarize(verbose=False).failed == 0
