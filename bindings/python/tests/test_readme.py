"""The README's usage examples run as written, and every result they show holds.

Each ```python block of README.md (at the repository root) runs on its own, statement by
statement, and the comment of every expression statement (a line that computes a value and keeps
it nowhere) is checked:

    z.contains_evasion_characters("ign\\u200bore")    # True
    z.load_agent("11" * 32)                          # AgentAuth(privkey='<redacted>', pubkey='034f…')
    z.validate_score(11)   # ValueError: chain schema error: score must be an integer in [1, 10], got 11
    z.classify_memory_write(event, {})
    # MemoryEntry(key="/home/u/memory/notes.md", value="hi", source=Some("plugin:Write"), timestamp=None)

- The shown result is the comment at the end of the statement's last line or, when there is none
  there, a comment line directly below the statement.
- It is compared with repr() of the value. "…" (U+2026) in it stands for any text, none included;
  everything else must match exactly.
- A result "Name: message", Name a built-in exception, means that the statement raises exactly
  that exception (not a subclass) with exactly that message.
- Every other statement just runs, and a comment after it is prose; so is a comment that a blank
  line separates from the statement above it.
"""
import ast
import builtins
import io
import pathlib
import re
import tokenize

import pytest

README = pathlib.Path(__file__).resolve().parents[3] / "README.md"
NO_README = "no README.md at the repository root above this folder: the tests run outside the repository"
ELLIPSIS = "\u2026"


def python_blocks(text):
    """(number of the first line, source) of every ```python block."""
    blocks, lines, start = [], text.splitlines(), None
    for number, line in enumerate(lines, 1):
        if start is None and line.strip() == "```python":
            start = number + 1
        elif start is not None and line.strip() == "```":
            blocks.append((start, "\n".join(lines[start - 1:number - 1]) + "\n"))
            start = None
    return blocks


def comments(source):
    """{line number: (comment text, whether the comment is the whole line)}."""
    found = {}
    for token in tokenize.generate_tokens(io.StringIO(source).readline):
        if token.type == tokenize.COMMENT:
            found[token.start[0]] = (token.string[1:].strip(), not token.line[:token.start[1]].strip())
    return found


def shown_result(statement, found):
    text, whole = found.get(statement.end_lineno, (None, True))
    if text is not None and not whole:
        return text
    text, whole = found.get(statement.end_lineno + 1, (None, False))
    return text if whole else None


def expected_exception(result):
    name, colon, message = result.partition(": ")
    kind = getattr(builtins, name, None) if colon else None
    if isinstance(kind, type) and issubclass(kind, BaseException):
        return kind, message
    return None


def matches(result, actual):
    pattern = ".*".join(re.escape(piece) for piece in result.split(ELLIPSIS))
    return re.fullmatch(pattern, actual, re.DOTALL) is not None


def run_block(first_line, source):
    """Runs one block; returns its failures (texts) and the number of results it checked."""
    source = "\n" * (first_line - 1) + source  # line numbers as in the README, in tracebacks too
    found, failures, checked = comments(source), [], 0
    namespace = {"__name__": "readme"}
    for statement in ast.parse(source).body:
        result = shown_result(statement, found) if isinstance(statement, ast.Expr) else None
        if result is None:
            exec(compile(ast.Module([statement], type_ignores=[]), str(README), "exec"), namespace)
            continue
        checked += 1
        where = "README.md:%d: %s" % (statement.lineno, ast.get_source_segment(source, statement))
        raises = expected_exception(result)
        try:
            value = eval(compile(ast.Expression(statement.value), str(README), "eval"), namespace)
        except Exception as error:
            if raises is None or type(error) is not raises[0] or str(error) != raises[1]:
                failures.append("%s\n  raises %s: %s\n  shown  %s" % (where, type(error).__name__, error, result))
            continue
        if raises is not None or not matches(result, repr(value)):
            failures.append("%s\n  gives  %r\n  shown  %s" % (where, value, result))
    return failures, checked


BLOCKS = python_blocks(README.read_text(encoding="utf-8")) if README.is_file() else []


@pytest.mark.skipif(not README.is_file(), reason=NO_README)
def test_readme_has_python_examples():
    assert BLOCKS, "README.md has no ```python block"


@pytest.mark.skipif(not README.is_file(), reason=NO_README)
@pytest.mark.parametrize("first_line, source", [pytest.param(*block, id="line%d" % block[0]) for block in BLOCKS])
def test_readme_block_shows_true_results(first_line, source):
    failures, checked = run_block(first_line, source)
    assert not failures, "\n".join(failures)
    assert checked, "the block at README.md:%d shows no result" % first_line


@pytest.mark.parametrize("source, fails", [
    ("len('abc')  # 3\n", False),
    ("len('abc')  # 4\n", True),
    ("len('abc')\n# 4\n", True),
    ("len('abc')\n\n# 4 is prose here\n", False),
    ("n = len('abc')  # 4 is prose here\n", False),
    ("'abcdef'  # 'ab…ef'\n", False),
    ("'abcdef'  # 'ab…eg'\n", True),
    ("int('x')  # ValueError: invalid literal for int() with base 10: 'x'\n", False),
    ("int('x')  # ValueError: another message\n", True),
    ("{}['k']  # LookupError: 'k'\n", True),
    ("int('1')  # ValueError: invalid literal for int() with base 10: '1'\n", True),
    ("int('x')  # 1\n", True),
])
def test_a_wrong_result_is_caught(source, fails):
    failures, _ = run_block(1, source)
    assert bool(failures) == fails, failures
