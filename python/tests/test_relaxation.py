import importlib.util
import os
import pathlib
import subprocess

import pytest

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="module")
def relaxation():
    """examples/python/relaxation.py as a module."""
    path = REPOSITORY / "examples/python/relaxation.py"
    spec = importlib.util.spec_from_file_location("relaxation", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def gating():
    """The reference program: the one that the environment variable GATING names, or else the
    default preset's build. Without it the test fails: it is the check that the example and
    the program agree."""
    program = pathlib.Path(os.environ.get("GATING", REPOSITORY / "build/default/bin/gating"))
    if not program.is_file():
        pytest.fail(f"gating not found at {program}: build it, or set GATING to its path")
    return program


def program_means(gating, directory, method, grid, channels, duration, record_every):
    """The time course's t and mean_k columns as the program prints them."""
    output = directory / f"{method}.txt"
    subprocess.run(
        [str(gating), "--method", method.replace("_", "-"), "--grid", "x".join(map(str, grid)),
         "--channels", str(channels), "--dt", "0.1", "--duration", str(duration),
         "--record-every", str(record_every), "--seed", "2026", "--clamp", "40",
         "--output", str(output)],
        check=True, capture_output=True,
    )
    lines = [line.split() for line in output.read_text().splitlines() if not line.startswith("#")]
    return [[line[0]] + line[1::3] for line in lines]


@pytest.mark.parametrize("method", ["per_channel", "multinomial", "gillespie"])
def test_the_example_gives_the_programs_means_bit_for_bit(relaxation, gating, tmp_path, method):
    grid, channels = (8, 8, 5), 30
    expected = program_means(gating, tmp_path, method, grid, channels, duration=3, record_every=0.5)
    times, means = relaxation.simulate(
        relaxation.occtools.potassium_gates(40.0), method, cells=8 * 8 * 5, channels=channels,
        steps_per_record=5, records=6,
    )
    printed = [[f"{t:.10g}"] + [f"{m:.10g}" for m in row] for t, row in zip(times, means)]
    assert printed == expected
