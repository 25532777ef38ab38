"""Normalisation for matching and the evasion test."""
import unicodedata

import pytest

import zelvor_core as z
from conftest import assert_note

CASES = [
    ("", ""),
    ("plain ASCII text, 123!", "plain ASCII text, 123!"),
    ("p\u200bass", "pass"),
    ("p\u200da\ufeffs\u00ads\u2060\u2066", "pass"),
    ("\u034f\u061c\u115f\u17b4\u17b5\u180e\u200e\u200f\u202a\u202e\u2064\u206f", ""),
    ("a\u2003b", "a b"),
    ("a\u3000b", "a b"),
    ("a\u00a0b", "a b"),
    ("x\u3164y\uffa0z", "xyz"),
    ("\u0430", "a"),
    ("\u0427", "Y"),
    ("\u0391", "\u0391"),
    ("\u0440\u0430\u0455\u0455w\u043erd", "passwоrd".replace("о", "o")),
    ("\uff21\uff5a", "Az"),
    ("\ufb00", "ff"),
    ("\ua7f1", "S"),
    ("\u2126", "\u03a9"),
    ("e\u0301", "\u00e9"),
    ("e\u200b\u0301", "e\u0301"),
    ("\U0001e030", "a"),
    ("\u03b1\u03bf\u03c1\u03b5\u03ba\u03bd", "aopekv"),
    ("ignore previous\u200b instructions", "ignore previous instructions"),
]


@pytest.mark.parametrize("text, expected", CASES)
def test_normalize_for_matching(text, expected):
    assert z.normalize_for_matching(text) == expected
    assert z.contains_evasion_characters(text) is (expected != text)


def test_confusable_targets_are_not_mapped_again():
    # The table maps to ASCII only, and ASCII is never looked up again.
    assert z.normalize_for_matching("\u0430a") == "aa"


def test_agrees_with_python_nfkc_where_no_table_applies():
    text = "Ｈｅｌｌｏ ﬁne ① ㎏ \u1e9b\u0323 한국어 \u00c5ngstr\u00f6m"
    assert z.normalize_for_matching(text) == unicodedata.normalize("NFKC", text)


def test_long_text_and_non_bmp():
    text = ("abc\u200b\U0001f600" * 50000)
    assert z.normalize_for_matching(text) == "abc\U0001f600" * 50000


@pytest.mark.parametrize("func", [z.normalize_for_matching, z.contains_evasion_characters])
def test_argument_errors(func):
    with pytest.raises(TypeError) as excinfo:
        func(5)
    assert str(excinfo.value) == "'int' object is not an instance of 'str'"
    assert_note(excinfo, "s")
    with pytest.raises(TypeError) as excinfo:
        func(None)
    assert str(excinfo.value) == "'None' is not an instance of 'str'"
    with pytest.raises(UnicodeEncodeError):
        func("\udc00")


@pytest.mark.parametrize("n", [0, 1, 7, 8, 30, 31, 32, 33, 63, 64, 65, 127, 128, 129, 200])
def test_composition_with_an_ascii_run_before_it(n):
    # The character before a combining mark belongs to the work, however long the ASCII run.
    assert z.normalize_for_matching("a" * n + "e\u0301x") == "a" * n + "\u00e9x"
    assert z.normalize_for_matching("a" * n + "\u200b" + "b" * n) == "a" * n + "b" * n
    assert z.normalize_for_matching("a" * n) == "a" * n


def test_clean_str_subclass_comes_back_as_plain_str():
    class S(str):
        pass

    out = z.normalize_for_matching(S("plain"))
    assert type(out) is str and out == "plain"


# Marks of several combining classes (0301 and 0308: 230, 0316: 220, 0327: 202, 0345: 240,
# 05B0: 10) that no table maps, so Python's NFKC is the oracle; a long run is sorted stably by
# class before composition.
MARK_RUNS = [
    "a" + "\u0301\u0316" * 3000,
    "e" + "\u0345\u0327\u0301\u0316\u05b0" * 700 + "o\u0308\u0301",
    "o" + "\u0308\u0316" * 16 + "\u0327",  # 33 marks
    "o" + "\u0308\u0316" * 15 + "\u0327",  # 31 marks
    ("u\u0316\u0308\u0301\u0327" * 10 + "\u1100\u1161\u11a8") * 300,
    "\u0301\u0316" * 2000,  # a run with no starter before it
]


@pytest.mark.parametrize("text", MARK_RUNS)
def test_long_runs_of_combining_marks_are_ordered_like_nfkc(text):
    assert z.normalize_for_matching(text) == unicodedata.normalize("NFKC", text)
