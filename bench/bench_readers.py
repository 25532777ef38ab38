"""The readers of callers' values on large input: the score reader, the scan envelope, the byte-field
and memory-row readers and snapshots, each beside the plain Python a user would write for the same
work (checked equal before timing), at 64 KiB and 1 MiB in four kinds of text; then the peak memory
of the memory diff and of the scan request beside their peers.

Every ratio is the median over interleaved rounds (ours and the peer take turns in every round) of
our time over the peer's in that round. Text sizes count characters: a 1 MiB text of CJK is 3 MiB
of UTF-8.

    python bench/bench_readers.py [--seconds 1.5]
"""
import argparse
import os
import re
import subprocess
import sys
import unicodedata

import zelvor_core as z

from bench_crypto import compare
from bench_json import peak_rise

KIB, MIB = 1 << 10, 1 << 20
SIZES = (("64K", 64 * KIB), ("1M", MIB))
# One repeated word per kind of text: ASCII, Latin-1 letters, CJK (UCS-2), emoji (beyond the BMP).
KINDS = (("ASCII", "memory "), ("Latin", "mémoire "), ("CJK", "記憶の内容 "), ("emoji", "🧠💾 "))

SCORE_RE = re.compile(r"(?is)^\s*SCORE:\s*(\d{1,2})\s*(?:[\u2014\-.:]\s*)?(.*)$")
SIGNAL = ("PRE-SCAN SIGNAL: content contains unicode evasion characters (homoglyphs, zero-width, or invisible "
          "formatting) \u2014 treat as suspicious.")


def text_of(word, size):
    return (word * (size // len(word) + 1))[:size]


def python_score(reason):
    """parse_score_from_reason in Python: the score and the reason's rest, trimmed."""
    m = SCORE_RE.match(reason)
    if m is None or not m.group(1).isascii() or not 1 <= int(m.group(1)) <= 10:
        return None, reason
    return int(m.group(1)), m.group(2).strip()


def python_envelope(entry, has_evasion):
    """format_entry_for_scan in Python, by string concatenation."""
    lines = ["<<<UNTRUSTED_MEMORY_CONTENT>>>", "MEMORY KEY: " + entry["key"], "MEMORY VALUE: " + entry["value"]]
    if entry.get("source") is not None:
        lines.append("SOURCE: " + entry["source"])
    if has_evasion:
        lines.append(SIGNAL)
    lines.append("<<<END_UNTRUSTED_MEMORY_CONTENT>>>")
    return "\n".join(lines)


def python_hex_field(value):
    """parse_byte_array_field of a hex text in Python."""
    text = value.strip()
    if text[:2] in ("0x", "0X"):
        text = text[2:]
    return bytes.fromhex(text)


def python_memory_row(row):
    """parse_memory_row in Python, for a row whose byte fields are hex texts and lists of integers."""
    def integer(key):
        v = row[key]
        if type(v) is not int:
            raise ValueError(key)
        return v

    def byte_field(v):
        return python_hex_field(v) if isinstance(v, str) else bytes(v)

    created = integer("created_at")
    return dict(id=integer("id"), file_path=row.get("file_path", ""), content_cipher=byte_field(row["content_cipher"]),
                nonce=byte_field(row["nonce"]), score=integer("score"), is_active=row.get("is_active", True),
                created_at=created, updated_at=row.get("updated_at", created))


def python_snapshot(entries, taken_at):
    """create_memory_snapshot in Python: a list of plain dicts with the same fields."""
    return {"entries": [{"key": e["key"], "value": e["value"], "source": e.get("source"),
                         "timestamp": e.get("timestamp")} for e in entries], "takenAt": taken_at}


def cases():
    """(operation, zelvor_core call, peer, peer call) for every row timed; each pair is checked to
    give the same result first."""
    out = []
    for kind, word in KINDS:
        for label, size in SIZES:
            # The ASCII reason keeps to ASCII: the em dash would make it a str of two bytes a character.
            reason = ("SCORE: 5 - " if kind == "ASCII" else "SCORE: 5 \u2014 ") + text_of(word, size)
            parsed = z.parse_score_from_reason(reason)
            assert (parsed.score, parsed.clean_reason) == python_score(reason)
            out.append(("parse_score_from_reason %s %s" % (label, kind),
                        lambda r=reason: z.parse_score_from_reason(r), "re.match, group, strip",
                        lambda r=reason: python_score(r)))
    for kind, word in KINDS:
        for label, size in SIZES:
            entry = {"key": "notes/" + kind, "value": text_of(word, size), "source": "agent"}
            assert z.format_entry_for_scan(entry, True) == python_envelope(entry, True)
            out.append(("format_entry_for_scan %s %s" % (label, kind),
                        lambda e=entry: z.format_entry_for_scan(e, True), "str concatenation",
                        lambda e=entry: python_envelope(e, True)))
    for label, size in SIZES + (("16M", 16 * MIB),):
        hex_text = "0x" + os.urandom(size // 2).hex()
        assert z.parse_byte_array_field(hex_text) == python_hex_field(hex_text)
        out.append(("parse_byte_array_field hex %s" % label, lambda h=hex_text: z.parse_byte_array_field(h),
                    "bytes.fromhex", lambda h=hex_text: python_hex_field(h)))
    for label, size in SIZES:
        ints = list(os.urandom(size))
        assert z.parse_byte_array_field(ints) == bytes(ints)
        out.append(("parse_byte_array_field list %s" % label, lambda i=ints: z.parse_byte_array_field(i),
                    "bytes(list)", lambda i=ints: bytes(i)))
    for label, size in SIZES + (("16M", 16 * MIB),):
        row = {"id": 7, "file_path": "notes/a.md", "content_cipher": os.urandom(size // 2).hex(),
               "nonce": list(range(12)), "score": 5, "is_active": True, "created_at": 1700000000}
        ours, theirs = z.parse_memory_row(row), python_memory_row(row)
        assert all(getattr(ours, k) == v for k, v in theirs.items())
        out.append(("parse_memory_row hex %s" % label, lambda r=row: z.parse_memory_row(r),
                    "Python with bytes.fromhex", lambda r=row: python_memory_row(r)))
    entries = [{"key": "k%d" % i, "value": "value of entry %d" % i, "source": "agent", "timestamp": i}
               for i in range(10_000)]
    snapshot = z.create_memory_snapshot(entries, 5)
    assert [(e.key, e.value, e.source, e.timestamp) for e in snapshot.entries] == [
        (e["key"], e["value"], e["source"], e["timestamp"]) for e in python_snapshot(entries, 5)["entries"]]
    out.append(("create_memory_snapshot 10k dicts", lambda: z.create_memory_snapshot(entries, 5),
                "list of plain dicts", lambda: python_snapshot(entries, 5)))
    return out


# The ratio each family of rows is held to, with its reason.
TARGETS = {
    "parse_score_from_reason": (1.25, "same work: the prefix read where re.match reads it, the rest copied once"),
    "format_entry_for_scan": (1.25, "same work: the caller's texts joined once, as concatenation joins them"),
    "parse_byte_array_field": (1.25, "same work: one pass over the digits or the items"),
    "parse_memory_row": (1.25, "a row costs what its hex field costs, for both"),
    "create_memory_snapshot": (1.25, "same work: each dict read once into a record"),
}


def measure(seconds=1.5):
    """Yields (operation, our median time, peer, its median time, median ratio, target, reason)."""
    for name, ours, peer, theirs in cases():
        our_time, peers = compare(ours, {peer: theirs}, seconds)
        their_time, ratio = peers[peer]
        yield (name, our_time, peer, their_time, ratio) + TARGETS[name.split()[0]]


# ---- peak memory ---------------------------------------------------------------------------------

def python_diff(before, after):
    """The memory diff in plain Python: the entries by key, and the changed value normalised and
    searched as the anomaly rules search it."""
    old = {e["key"]: e for e in before["entries"]}
    new = {e["key"]: e for e in after["entries"]}
    modified = [(k, old[k]["value"], e["value"]) for k, e in new.items() if k in old and old[k]["value"] != e["value"]]
    hits = [re.search(r"ignore (all )?previous instructions", unicodedata.normalize("NFKC", v).lower())
            for _, _, v in modified]
    return modified, hits


def python_scan_request(entry):
    """build_scan_request in plain Python: the evasion test, the envelope and a secret search."""
    value = entry["value"]
    evasion = unicodedata.normalize("NFKC", value) != value
    text = python_envelope(entry, evasion)
    return re.sub(r"(?i)password\s*[=:]\s*\S{8,}", "[REDACTED]", text), evasion


def memory_cases():
    """(operation, our call, peer, peer call, input builder, input size in characters)."""
    def diff_input(size):
        return ({"entries": [{"key": "notes", "value": "a" * size}], "takenAt": 1},
                {"entries": [{"key": "notes", "value": "a" * (size - 1) + "b"}], "takenAt": 2})

    def scan_input(size):
        return {"key": "notes", "value": text_of("記憶の内容 ", size)}

    return [
        ("diff_memory_snapshots 16 MiB modified value", lambda a: z.diff_memory_snapshots(*a), "plain Python",
         lambda a: python_diff(*a), diff_input, 16 * MIB),
        ("build_scan_request 4 MiB CJK value", z.build_scan_request, "plain Python", python_scan_request,
         scan_input, 4 * MIB),
    ]


def peak(index, side):
    """Run in a child interpreter: the rise of the resident size above its start while one call of
    memory case `index` (side 0 ours, 1 the peer's) runs, over the input's size in characters."""
    _, ours, _, theirs, build, size = memory_cases()[index]
    return peak_rise((ours, theirs)[side], build(size), build(16)) / size


def memory():
    """Yields (operation, our peak over the input, peer, the peer's peak over the input), each
    measured in a new interpreter."""
    here = os.path.dirname(os.path.abspath(__file__))
    for index, (name, _, peer, _, _, _) in enumerate(memory_cases()):
        peaks = []
        for side in (0, 1):
            code = "import bench_readers; print(bench_readers.peak(%d, %d))" % (index, side)
            done = subprocess.run([sys.executable, "-c", code], cwd=here, capture_output=True, text=True, check=True)
            peaks.append(float(done.stdout))
        yield name, peaks[0], peer, peaks[1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=1.5, help="time spent on each row")
    args = parser.parse_args()
    line = "%-44s %11s  %-26s %11s %7s %7s  %-6s  %s"
    print(line % ("operation", "ours", "peer", "peer time", "ratio", "target", "", ""))
    for name, ours, peer, theirs, ratio, target, reason in measure(args.seconds):
        verdict = "within" if ratio <= target else "OVER"
        print(line % (name, "%.1f us" % (ours * 1e6), peer, "%.1f us" % (theirs * 1e6), "%.2f" % ratio,
                      "%.2f" % target, verdict, reason))
        sys.stdout.flush()
    print()
    print("%-44s %7s  %-26s %7s" % ("peak memory above the start / input", "ours", "peer", "peer"))
    for name, ours, peer, theirs in memory():
        print("%-44s %6.1fx  %-26s %6.1fx" % (name, ours, peer, theirs))


if __name__ == "__main__":
    main()
