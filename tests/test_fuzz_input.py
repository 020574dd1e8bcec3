"""The fuzz target's input layout is written once for Python (fuzz/input_format.py, read by
fuzz/decode.py and fuzz/make_seeds.py) and once in fuzz_core.cpp: the seeds decode to the
problems they were written from, and fuzz_core.cpp, built in its print mode, decodes the seeds
and many random inputs exactly as input_format.py does."""

from __future__ import annotations

import inspect
import json
import os
import random
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import model
import morvane

REPO = Path(__file__).resolve().parents[1]
FUZZ = REPO / "fuzz"
sys.path.insert(0, str(FUZZ))

import input_format  # noqa: E402
import make_seeds  # noqa: E402

MODEL_METHODS = [model.solve_nwcr, model.solve_least_cost, model.solve_vam]


def constructive(method, supply, demand, costs):
    """The allocation that fuzz_core takes from constructive method `method`, or None."""
    try:
        return MODEL_METHODS[method](supply, demand, costs)[1]
    except (ValueError, model.ModelInternalFailure):
        return None


def python_decode(data):
    return input_format.decode(data, constructive)


@pytest.mark.parametrize(("args", "options"), make_seeds.SEED_PROBLEMS)
def test_a_seed_decodes_to_the_problem_it_was_written_from(args, options):
    arguments = inspect.signature(input_format.encode).bind(*args, **options)
    arguments.apply_defaults()
    problem = arguments.arguments
    supply, demand, costs = problem["supply"], problem["demand"], problem["costs"]
    mode = problem["mode"]
    allocation = {
        input_format.ALLOCATION_EMPTY: [],
        input_format.ALLOCATION_NWCR: constructive(0, supply, demand, costs),
        input_format.ALLOCATION_CONSTRUCTIVE: constructive(1, supply, demand, costs),
        input_format.ALLOCATION_GIVEN: problem["allocation"],
    }[mode]
    data = input_format.encode(*args, **options)
    assert python_decode(data) == {
        "supply": supply,
        "demand": demand,
        "costs": costs,
        "allocation": allocation,
        "modi_cancel_at": 1 if problem["cancel_at"] else 0,
        "consumed": len(data),
    }


def random_inputs():
    """Every flag combination with each kind of value, and random inputs of every length
    (short ones end early: past its end an input reads as zeros)."""
    rng = random.Random(13)
    inputs = []
    for flags in range(256):
        shape = rng.randrange(64)
        inputs.append(bytes([shape, flags]) + rng.randbytes(rng.randrange(0, 160)))
    for _ in range(300):
        inputs.append(rng.randbytes(rng.randrange(0, 120)))
    return inputs


@pytest.fixture(scope="module")
def fuzz_core_print(tmp_path_factory):
    """fuzz_core.cpp built in its print mode, against the core library next to the module
    when there is one (else from the core's sources)."""
    compiler = shutil.which(os.environ.get("CXX", "g++"))
    if compiler is None:
        pytest.skip("no C++ compiler to build fuzz_core's print mode")
    output = tmp_path_factory.mktemp("fuzz") / "fuzz_core_print"
    command = [compiler, "-std=c++20", "-O1", "-DFUZZ_CORE_PRINT", f"-I{REPO / 'src'}"]
    command += [str(FUZZ / "fuzz_core.cpp"), "-o", str(output)]
    library = Path(morvane.__file__).resolve().parent / "libmorvane_core.a"
    sources = sorted(str(path) for path in (REPO / "src" / "core").glob("*.cpp"))
    # An instrumented library (the sanitizer build) does not link here: then the sources.
    for core in ([[str(library)]] if library.exists() else []) + [sources]:
        built = subprocess.run(
            [*command, *core], capture_output=True, text=True, env=plain_environment(), check=False
        )
        if built.returncode == 0:
            return output
    pytest.fail(f"fuzz_core.cpp does not build in its print mode:\n{built.stderr[-4000:]}")


def plain_environment():
    """Without the sanitizer runtime that tools/sanitize preloads into the test process."""
    return {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}


def cpp_decode(binary, inputs):
    result = subprocess.run(
        [str(binary)],
        input="".join(data.hex() + "\n" for data in inputs),
        capture_output=True,
        text=True,
        timeout=300,
        env=plain_environment(),
        check=False,
    )
    assert result.returncode == 0, result.stdout[-2000:] + result.stderr[-2000:]
    return [json.loads(line) for line in result.stdout.splitlines()]


@pytest.mark.slow  # builds the fuzz target's decoder from source: a minute or more
@pytest.mark.parametrize(
    "inputs",
    [pytest.param(make_seeds.SEEDS, id="seeds"), pytest.param(random_inputs(), id="random")],
)
def test_fuzz_core_decodes_as_input_format_does(fuzz_core_print, inputs):
    decoded = cpp_decode(fuzz_core_print, inputs)
    assert len(decoded) == len(inputs)
    for data, got in zip(inputs, decoded):
        assert got == python_decode(data), data.hex()
