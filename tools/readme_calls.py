"""Writes the README's Python examples as one plain script, so that a type checker reads the
calls exactly as a user copies them (tools/check runs `mypy --strict` on it).

    python3.12 tools/readme_calls.py build/readme/readme_calls.py
"""

import pathlib
import re
import sys

readme = pathlib.Path(__file__).resolve().parent.parent / "README.md"
blocks = re.findall(r"```python\n(.*?)```", readme.read_text(encoding="utf-8"), re.S)
lines = [
    line[4:] for block in blocks for line in block.splitlines() if line.startswith((">>> ", "... "))
]
target = pathlib.Path(sys.argv[1])
target.parent.mkdir(parents=True, exist_ok=True)
target.write_text("\n".join(lines) + "\n", encoding="utf-8")
