#pragma once
// The memory-scan request sent to the judge, and the expression that reads the judge's score.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "memory/memory.h"
#include "redaction/redaction.h"
#include "regex/regex.h"

namespace zelvor::memory_scan {

// The judge's instructions, the context of every scan request.
extern const std::string_view MEMORY_SCAN_CONTEXT;

struct ScanRequest {
    std::string prompt;  // the envelope after secret redaction
    std::string context;
    redaction::RedactResult redaction;
    bool has_evasion = false;
};

// The entry between the untrusted-content delimiters, one line per field, nothing escaped.
std::string format_entry_for_scan(const memory::MemoryEntry& entry, bool has_evasion);

// The envelope as format_entry_for_scan writes it: fixed texts, each followed by one of the entry's
// fields or by nothing, for a writer that assembles the fields itself.
enum class EntryField { None, Key, Value, Source };
struct EnvelopePiece {
    std::string_view text;
    EntryField field = EntryField::None;
};
struct EnvelopeLayout {
    std::array<EnvelopePiece, 5> pieces;
    std::size_t count = 0;
    const EnvelopePiece* begin() const { return pieces.data(); }
    const EnvelopePiece* end() const { return pieces.data() + count; }
};
EnvelopeLayout envelope_layout(bool has_source, bool has_evasion);

// The envelope (with the evasion signal when normalisation changes the value) redacted whole.
ScanRequest build_scan_request(memory::MemoryEntry entry);

// The expression that takes the judge's reason apart: group 1 the score's one or two digits,
// group 2 the rest of the text. Compiled on first use.
const regex::Regex& score_prefix_re();

// Where score_prefix_re matches `reason` (valid UTF-8): group 1's digits, and the byte offset at
// which group 2, the rest of the text, begins. Reads no further than the match's head reaches, so
// a long reason costs no more than a short one.
struct ScoreHead {
    std::string_view digits;
    std::size_t rest = 0;
};
std::optional<ScoreHead> find_score_head(std::string_view reason);
// The farthest byte offset of `text` that the score prefix can reach. The character there (when
// the offset is short of the end) is the last one the search looks at, so a reason that begins
// with `text` up to and including that character has the score head that `text` has.
std::size_t score_head_reach(std::string_view text);

}  // namespace zelvor::memory_scan
