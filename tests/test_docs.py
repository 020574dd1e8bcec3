"""The documentation site's examples print what they say they print: every `>>>` block of
every page under docs/, each page's blocks run in order in one namespace (as the README's)."""

import doctest
import pathlib
import re

import pytest

DOCS = pathlib.Path(__file__).resolve().parent.parent / "docs"
PAGES = sorted(
    path
    for path in DOCS.rglob("*.md")
    if re.search(r"^\s*>>> ", path.read_text(), flags=re.MULTILINE)
)


@pytest.mark.parametrize("page", PAGES, ids=lambda path: str(path.relative_to(DOCS)))
def test_page_examples(page):
    blocks = re.findall(r"```(?:python|\{eval-rst\})\n(.*?)```", page.read_text(), flags=re.DOTALL)
    sessions = [block for block in blocks if ">>> " in block]
    assert sessions
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE | doctest.ELLIPSIS)
    parser = doctest.DocTestParser()
    namespace: dict = {}
    for index, text in enumerate(sessions):
        test = parser.get_doctest(text, namespace, f"{page.name} block {index}", str(page), 0)
        runner.run(test, clear_globs=False)
        namespace.update(test.globs)
    assert runner.summarize(verbose=False).failed == 0
