"""Checks of the arguments that the compiled calls take as 32-bit integers."""

import operator

INT32_MAX = 2**31 - 1


def whole_number(value, name):
    """`value` as a Python int, or TypeError naming `name`."""
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None


def count_argument(value, name, least):
    """`value` as an int from `least` to 2^31 - 1, or ValueError naming `name`."""
    number = whole_number(value, name)
    if not least <= number <= INT32_MAX:
        raise ValueError(f"{name} = {number}: it must lie within {least} to {INT32_MAX}")
    return number
