/*
 * Brings text to the form matchers compare: NFKC first, then table-driven removal of invisible
 * characters and mapping of look-alikes and fullwidth forms. clean_prefix scans once to find how
 * much of the input can be copied unchanged, skipping ASCII in blocks when no table entry touches
 * ASCII. normalize_for_matching then runs NFKC only on the tail from the last stable starter and
 * passes the result through append_mapped. needs_normalization and contains_evasion_characters
 * reuse the same scan, so text needing no work is judged without building a copy.
 */
#include "normalize/normalize.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "normalize/tables.h"
#include "unicode/normalization.h"
#include "unicode/utf8.h"

namespace zelvor::normalize {

namespace {

// A position no real string reaches, used by clean_prefix to mean nothing needs work.
constexpr std::size_t kClean = static_cast<std::size_t>(-1);

// Skips whole blocks of ASCII from i: SSE2 where the target has it, eight bytes at a time else.
std::size_t skip_ascii(std::string_view s, std::size_t i) {
#if defined(__SSE2__)
    // Each pass ORs four 16-byte loads and tests all their high bits at once, so one branch covers
    // 64 bytes; a block holding any byte at or above 0x80 stops the loop and leaves the eight-byte
    // loop to narrow it down.
    while (i + 64 <= s.size()) {
        const auto* p = reinterpret_cast<const __m128i*>(s.data() + i);
        __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                                   _mm_or_si128(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
        if (_mm_movemask_epi8(any) != 0) break;
        i += 64;
    }
#endif
    // Every byte of the mask is 0x80, so any non-ASCII byte in the word sets a bit; memcpy gives
    // an unaligned load.
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    while (i + 8 <= s.size()) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if ((w & kHigh) != 0) break;
        i += 8;
    }
    return i;
}

// kClean when NFKC leaves s alone and no list covers any of its characters; otherwise the start
// of the last stable starter before the first character that needs work (0 when there is none):
// everything before it is its own result.
std::size_t clean_prefix(std::string_view s, const Tables& t) {
    std::size_t boundary = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        if (static_cast<unsigned char>(s[i]) < 0x80 && t.ascii_untouched) {
            std::size_t run = i;
            i = skip_ascii(s, i);
            // ASCII characters are stable starters, so the last byte skipped becomes the boundary:
            // a skip from 0 to 64 sets it to 63.
            if (i != run) boundary = i - 1;
            while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) boundary = i++;
            continue;
        }
        std::size_t start = i;
        char32_t c = unicode::next_code_point(s, i);
        bool stable = unicode::is_nfkc_stable_starter(c);
        if (stable) boundary = start;
        // A non-stable character may combine with what precedes it under NFKC, so the previous
        // starter is returned and joins the normalized part; a covered stable starter returns its
        // own start.
        if (!stable || t.covers(c)) return boundary;
    }
    return kClean;
}

}  // namespace

void append_mapped(std::string& out, std::string_view nfkc_text, const Tables& t) {
    std::size_t i = 0;
    while (i < nfkc_text.size()) {
        if (static_cast<unsigned char>(nfkc_text[i]) < 0x80 && t.ascii_untouched) {
            out.push_back(nfkc_text[i++]);
            continue;
        }
        std::size_t start = i;
        char32_t c = unicode::next_code_point(nfkc_text, i);
        if (t.invisible_singletons.contains(c)) continue;
        bool dropped = false;
        // Invisible checks come before confusables, so a character listed both ways is dropped
        // rather than mapped.
        for (const auto& [low, high] : t.invisible_ranges) dropped = dropped || (low <= c && c <= high);
        if (dropped) continue;
        if (auto it = t.confusables.find(c); it != t.confusables.end()) {
            unicode::append_utf8(out, it->second);
            continue;
        }
        const FullwidthRange* row = nullptr;
        for (const auto& f : t.fullwidth_ranges) {
            if (f.from_start <= c && c <= f.from_end) {
                row = &f;
                break;
            }
        }
        if (row) {
            // The character's offset in the source range is added to the target start: a range
            // from 0x100 with to_start 0x41 maps 0x102 to 0x43. A result that is not a scalar
            // value falls through and the original bytes are copied.
            std::uint64_t m = std::uint64_t{row->to_start} + (c - row->from_start);
            if (m <= 0x10FFFF && !(m >= 0xD800 && m <= 0xDFFF)) {
                unicode::append_utf8(out, static_cast<char32_t>(m));
                continue;
            }
        }
        out.append(nfkc_text, start, i - start);
    }
}

std::string normalize_for_matching(std::string_view s) {
    const Tables& t = tables();
    std::size_t boundary = clean_prefix(s, t);
    if (boundary == kClean) return std::string(s);
    // Only the part from the boundary on is normalized; the prefix before it is its own NFKC
    // result and is copied as it stands.
    std::string normalized = unicode::nfkc(s.substr(boundary));
    std::string out;
    out.reserve(boundary + normalized.size());
    out.append(s, 0, boundary);
    append_mapped(out, normalized, t);
    return out;
}

bool needs_normalization(std::string_view s) { return clean_prefix(s, tables()) != kClean; }

bool contains_evasion_characters(std::string_view s) {
    const Tables& t = tables();
    // A flagged character can still come out unchanged, since NFKC may leave an unstable character
    // alone, so the full result is compared.
    return clean_prefix(s, t) != kClean && normalize_for_matching(s) != s;
}

}  // namespace zelvor::normalize
