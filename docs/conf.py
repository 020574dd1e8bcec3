"""Sphinx configuration of morvane's documentation site.

Build it from the repository's root (the package must be importable: installed, or a dev build
on PYTHONPATH):

    python3.12 -m pip install ".[docs]"
    python3.12 -m sphinx -W --keep-going -b html docs build/docs
"""

import re

project = "morvane"
author = "morvane's developers"
copyright = "morvane's developers"

extensions = ["sphinx.ext.autodoc", "numpydoc", "myst_parser"]
source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
root_doc = "index"
exclude_patterns = ["_build"]

# Markdown pages: anchors for headings (links such as bench.md#targets), and the colon fence.
myst_heading_anchors = 3
myst_enable_extensions = ["colon_fence"]

# The API pages list each class's members themselves (autodoc), so numpydoc adds no table.
numpydoc_show_class_members = False
numpydoc_class_members_toctree = False
autodoc_member_order = "bysource"
autodoc_typehints = "none"

html_theme = "alabaster"
html_title = "morvane"
html_theme_options = {"description": "The transportation problem, optimal and step by step"}


def _repository_links(app, docname, source):
    """Pages written for the repository (steps.md, by tools/steps_doc.py) may link to files
    beside docs/, which the site does not hold: those links become the path in plain text."""
    link = r"\[([^\]]*)\]\(\.\./((?:examples|bench|tools)/[^)]*)\)"
    source[0] = re.sub(link, r"\1 (`\2`)", source[0])


def setup(app):
    app.connect("source-read", _repository_links)
