import os
import threading

import numpy as np
import pytest

import occtools


@pytest.mark.parametrize("m, n", [(2, 3), (7, 1), (0, 5), (20, 4), (2, 30), (3, 13)])
def test_read_table_equals_the_table(m, n, occgen, tmp_path):
    table = occtools.read_table(occgen(m, n, tmp_path))
    assert table.dtype == np.int32 and table.flags.c_contiguous
    np.testing.assert_array_equal(table, occtools.occupancy_table(m, n))


def test_every_field_that_i5_writes_is_read(tmp_path):
    path = tmp_path / "fields.txt"
    path.write_text("    0   -1-9999 \n99999    7   42 \n\n")
    np.testing.assert_array_equal(occtools.read_table(path), [[0, -1, -9999], [99999, 7, 42]])


def test_empty_file_is_the_table_of_no_vectors(tmp_path):
    path = tmp_path / "empty.txt"
    path.write_bytes(b"")
    assert occtools.read_table(path).shape == (0, 0)


GOOD = "    2    0    0 \n    1    1    0 \n    1    0    1 \n"


@pytest.mark.parametrize(
    "text, line, reason",
    [
        (GOOD.replace("    1    1", "*****    1", 1) + "\n", 2, "100000 or more"),
        (GOOD.replace("    1    0    1", "    1  x      1") + "\n", 3, "not a whole number"),
        (GOOD.replace("    1    0    1", "   1     0    1") + "\n", 3, "not a whole number"),
        (GOOD.replace("    1    0    1", "         0    1") + "\n", 3, "not a whole number"),
        (GOOD.replace("    1    1    0 ", "    1    1") + "\n", 2, "has 10 characters"),
        (GOOD.replace("    1    0    1 ", "    1    0    1    3 ") + "\n", 3, "characters"),
        (GOOD.replace("    1    0    1 ", "    1    0    1x") + "\n", 3, "characters"),
        (GOOD, 4, "without the empty line"),
        (GOOD[:-6], 3, "ends inside this line"),
        (GOOD + "\n    1\n", 5, "after the empty line"),
        ("    2    0    0\n\n", 1, "one blank"),
        ("\n\n", 2, "after the empty line"),
        ("    2    0    0 ", 1, "ends inside its first line"),
    ],
)
def test_bad_files_are_refused_naming_the_line(text, line, reason, tmp_path):
    path = tmp_path / "bad.txt"
    path.write_text(text)
    with pytest.raises(ValueError, match=rf"^line {line}: .*{reason}"):
        occtools.read_table(path)


def test_files_that_cannot_be_read_raise_os_errors(tmp_path):
    with pytest.raises(FileNotFoundError):
        occtools.read_table(tmp_path / "missing.txt")
    with pytest.raises(OSError, match="not a regular file"):
        occtools.read_table(tmp_path)


@pytest.mark.parametrize(
    "field, error",
    [("*****", "100000 or more"), ("  1 2", "not a whole number"), ("   +1", "not a whole number"),
     ("   -7", None), ("    \t", "not a whole number"), ("00012", None)],
)
def test_fields_deep_inside_a_large_file(field, error, tmp_path):
    # Lines far from the file's end take the reader's fast way; a field it does not take
    # there is read, or refused, field by field.
    table = occtools.occupancy_table(8, 9)
    lines = ["".join(f"{entry:5d}" for entry in vector) + " \n" for vector in table.tolist()]
    lines[700] = lines[700][:25] + field + lines[700][30:]
    path = tmp_path / "table.txt"
    path.write_text("".join(lines) + "\n")
    if error is None:
        expected = table.copy()
        expected[700, 5] = int(field)
        np.testing.assert_array_equal(occtools.read_table(path), expected)
    else:
        with pytest.raises(ValueError, match=rf"^line 701: field 6 .*{error}"):
            occtools.read_table(path)


@pytest.mark.parametrize("name", ["table.txt\0other.txt", b"table.txt\0other.txt"])
def test_a_name_with_a_nul_byte_is_refused_as_open_refuses_it(name, tmp_path, monkeypatch):
    # The name up to the NUL byte is a table, which the reader must not take for the file named.
    monkeypatch.chdir(tmp_path)
    (tmp_path / "table.txt").write_text(GOOD + "\n")
    with pytest.raises(ValueError, match="NUL byte"):
        occtools.read_table(name)


def _shorten(path, size):
    os.truncate(path, size // 2)


def _copy_over(path, size):
    # As `cp new old`: the file is emptied, then written again.
    with open(path, "wb") as file:
        file.write(b"    1 \n" * (size // 7))


@pytest.mark.parametrize("disturb", [_shorten, _copy_over])
def test_a_file_changed_while_it_is_read_raises_instead_of_ending_the_process(disturb, tmp_path):
    # A mapped file that shrinks under its reader faults it with SIGBUS; the reader must give
    # the table that the file held, or an error. The changes fall at spread moments of the reads.
    table = occtools.occupancy_table(16, 8)
    text = "".join("".join(f"{entry:5d}" for entry in vector) + " \n" for vector in table.tolist())
    whole = (text + "\n").encode()
    path = tmp_path / "table.txt"
    for attempt in range(24):
        path.write_bytes(whole)
        delay = attempt * 0.0004
        changer = threading.Timer(delay, disturb, (path, len(whole)))
        changer.start()
        try:
            read = occtools.read_table(path)
            # The whole table, or the empty file that a copy leaves for a moment.
            if read.size > 0:
                np.testing.assert_array_equal(read, table)
        except ValueError as error:
            assert str(path) in str(error) or str(error).startswith("line ")
        finally:
            changer.join()
