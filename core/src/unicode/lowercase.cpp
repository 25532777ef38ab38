/*
 * Lower-cases UTF-8 text using generated per-code-point tables, with a Final_Sigma context check
 * for capital sigma. ASCII is folded inline, and a leading run with no upper-case ASCII is copied
 * in bulk.
 */
#include <cstdint>

#include "unicode/generated_tables.h"
#include "unicode/normalization.h"
#include "unicode/utf8.h"

namespace zelvor::unicode {

namespace {

constexpr char32_t kCapitalSigma = 0x3A3, kSmallSigma = 0x3C3, kFinalSigma = 0x3C2;

// Code points above U+10FFFF get no properties, so they count as neither cased nor case-ignorable.
std::uint32_t props(char32_t cp) { return cp <= 0x10FFFF ? generated::props_of(cp) : 0; }

// The code point that ends at s[end - 1]; `end` moves to its start.
char32_t previous_code_point(std::string_view s, std::size_t& end) {
    // end must be above 0 on entry; the loop backs up over continuation bytes but stops at 0.
    do --end;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80);
    std::size_t i = end;
    return next_code_point(s, i);
}

// Final_Sigma: a cased letter, then any case-ignorable characters, before the sigma, and no
// case-ignorable characters followed by a cased letter after it.
bool is_final_sigma(std::string_view s, std::size_t start, std::size_t end) {
    bool cased_before = false;
    // In "ΑΣ" the cased Α comes before the sigma and nothing follows it, so it becomes ς; in "ΣΑ"
    // nothing precedes it, so it becomes σ.
    while (start > 0) {
        std::uint32_t p = props(previous_code_point(s, start));
        if (p & generated::kPropCased) {
            cased_before = true;
            break;
        }
        if (!(p & generated::kPropCaseIgnorable)) break;
    }
    if (!cased_before) return false;
    while (end < s.size()) {
        std::uint32_t p = props(next_code_point(s, end));
        if (p & generated::kPropCased) return false;
        if (!(p & generated::kPropCaseIgnorable)) break;
    }
    return true;
}

}  // namespace

std::string to_lowercase(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80 && !(s[i] >= 'A' && s[i] <= 'Z')) ++i;
    if (i == s.size()) return std::string(s);

    std::string out;
    out.reserve(s.size());
    out.append(s, 0, i);
    while (i < s.size()) {
        char c = s[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c);
            ++i;
            continue;
        }
        std::size_t start = i;
        char32_t cp = next_code_point(s, i);
        if (cp == kCapitalSigma) {
            append_utf8(out, is_final_sigma(s, start, i) ? kFinalSigma : kSmallSigma);
            continue;
        }
        std::uint32_t offset = cp <= 0x10FFFF ? generated::lower_of(cp) : 0;
        // Offset 0 means no mapping, so the original bytes are kept.
        if (offset == 0) {
            out.append(s, start, i - start);
            continue;
        }
        const std::uint32_t* entry = &generated::kLowerMappings[offset];
        // entry[0] holds the length, so one code point may map to several.
        for (std::uint32_t k = 1; k <= entry[0]; ++k) append_utf8(out, entry[k]);
    }
    return out;
}

}  // namespace zelvor::unicode
