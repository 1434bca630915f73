import os
import pathlib
import subprocess

import pytest

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def occgen():
    """A function that runs occgen for m channels over n states and returns its file's bytes.

    occgen is the one that the environment variable OCCGEN names, or else the default preset's
    build of it. Without one the tests that need it fail: they are the check that the package
    and the tool agree.
    """
    program = pathlib.Path(os.environ.get("OCCGEN", REPOSITORY / "build/default/bin/occgen"))
    if not program.is_file():
        pytest.fail(f"occgen not found at {program}: build it, or set OCCGEN to its path")

    def run(m, n, directory):
        path = pathlib.Path(directory) / f"table_{m}_{n}.txt"
        subprocess.run(
            [str(program), str(m), str(n), str(path)],
            check=True,
            capture_output=True,
            env={**os.environ, "NO_STOP_MESSAGE": "1"},
        )
        return path

    return run
