import pathlib
import re
import shutil
import subprocess

import pytest

import occtools

PACKAGE = pathlib.Path(occtools.__file__).parent
# The C++ runtime and the C library that it needs.
SYSTEM = {"libstdc++.so.6", "libgcc_s.so.1", "libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2"}


def dynamic_section(path):
    if shutil.which("readelf") is None:
        pytest.fail("readelf (binutils) is needed to check the extension's linkage")
    text = subprocess.run(["readelf", "-d", str(path)], check=True, capture_output=True, text=True).stdout
    needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", text))
    runpath = re.findall(r"\((?:RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[(.+)\]", text)
    return needed, runpath


def test_extension_links_only_the_projects_libraries_and_the_cpp_runtime():
    extension = next(PACKAGE.glob("_core*.so"))
    needed, runpath = dynamic_section(extension)
    project = needed - SYSTEM
    assert {re.sub(r"\.so.*", "", name) for name in project} == {"libgpurng", "libocctools_hostcuda"}
    assert runpath == ["$ORIGIN"]
    # Each of the project's libraries is in the package under the name recorded, and finds
    # the others beside it.
    for name in project:
        library = PACKAGE / name
        assert library.is_file() and not library.is_symlink()
        library_needed, library_runpath = dynamic_section(library)
        assert library_needed - SYSTEM <= project
        assert library_runpath == ["$ORIGIN"]


def test_the_loader_finds_them_in_the_package():
    extension = next(PACKAGE.glob("_core*.so"))
    text = subprocess.run(["ldd", str(extension)], check=True, capture_output=True, text=True).stdout
    found = dict(re.findall(r"^\s*(\S+) => (\S+)", text, re.MULTILINE))
    for name in ("libgpurng", "libocctools_hostcuda"):
        (soname,) = [key for key in found if key.startswith(name + ".so")]
        assert pathlib.Path(found[soname]).parent == PACKAGE
