#pragma once
// The lookup tables of normalize_data.json: invisible characters, look-alikes, fullwidth forms.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zelvor::normalize {

struct RawConfusable {
    std::string from;
    std::string to;
};

struct RawFullwidth {
    std::string from_start;
    std::string from_end;
    std::string to_start;
};

// The document's four lists, as texts.
struct RawData {
    std::vector<std::string> invisible_singletons;
    std::vector<std::array<std::string, 2>> invisible_ranges;
    std::vector<RawConfusable> confusables;
    std::vector<RawFullwidth> fullwidth_ranges;
};

struct FullwidthRange {
    std::uint32_t from_start;
    std::uint32_t from_end;
    std::uint32_t to_start;
};

struct Tables {
    std::unordered_set<char32_t> invisible_singletons;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> invisible_ranges;  // inclusive, document order
    std::unordered_map<char32_t, char32_t> confusables;
    std::vector<FullwidthRange> fullwidth_ranges;  // document order
    bool ascii_untouched = true;                   // no table entry covers an ASCII character

    // Whether any list holds or covers c (so that the mapping step may change it).
    bool covers(char32_t c) const;
};

// A hexadecimal code-point text (optional leading "+", no prefix, at most 0xFFFFFFFF); anything
// else is an internal failure.
std::uint32_t parse_codepoint(std::string_view text);

// Reads a normalize_data.json document; a malformed one is an internal failure.
RawData parse_raw_data(std::string_view document);

// Checks and converts the lists; a bad entry is an internal failure.
Tables build_tables(const RawData& raw);

// The tables of the compiled-in document, built on the first call (a failed build is retried).
const Tables& tables();

// The mapping step alone, over text that is already in NFKC: invisible characters dropped,
// look-alikes and fullwidth forms mapped.
void append_mapped(std::string& out, std::string_view nfkc_text, const Tables& tables);

}  // namespace zelvor::normalize
