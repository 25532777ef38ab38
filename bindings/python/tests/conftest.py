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


def pytest_addoption(parser):
    parser.addoption("--leaks", action="store_true",
                     help="run only the leak check (tests marked 'leak'), which is left out otherwise")


def pytest_configure(config):
    config.addinivalue_line("markers", "leak: the slow leak check, run only with --leaks")


def pytest_collection_modifyitems(config, items):
    leaks = config.getoption("--leaks")
    keep, drop = [], []
    for item in items:
        (keep if (item.get_closest_marker("leak") is not None) == leaks else drop).append(item)
    if drop:
        config.hook.pytest_deselected(items=drop)
        items[:] = keep
