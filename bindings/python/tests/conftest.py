import sys

import pytest

HAS_NOTES = sys.version_info >= (3, 11)


def assert_note(excinfo, parameter):
    """The conversion failure names its parameter where the interpreter has exception notes."""
    if HAS_NOTES:
        assert excinfo.value.__notes__ == ["while processing '%s'" % parameter]
    else:
        assert not hasattr(excinfo.value, "__notes__")


@pytest.fixture
def key_hex():
    return "02" + "ab" * 32
