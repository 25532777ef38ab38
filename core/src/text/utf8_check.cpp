#include "text/utf8_check.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace zelvor::text {

namespace {

// By lead byte: the sequence's length (0: not a lead byte) and the range of its second byte, which
// excludes overlong forms, surrogates and values above U+10FFFF.
struct Lead {
    std::uint8_t width = 0, lo = 0x80, hi = 0xBF;
};

constexpr std::array<Lead, 256> lead_table() {
    std::array<Lead, 256> t{};
    for (int b = 0; b < 0x80; ++b) t[b].width = 1;
    for (int b = 0xC2; b <= 0xDF; ++b) t[b].width = 2;
    for (int b = 0xE0; b <= 0xEF; ++b) t[b].width = 3;
    for (int b = 0xF0; b <= 0xF4; ++b) t[b].width = 4;
    t[0xE0].lo = 0xA0;
    t[0xED].hi = 0x9F;
    t[0xF0].lo = 0x90;
    t[0xF4].hi = 0x8F;
    return t;
}
constexpr std::array<Lead, 256> kLeads = lead_table();

// The shape of the text or its first bad sequence, read sequence by sequence: what the fast pass
// below stands for, and what it falls back to once it meets a bad byte.
std::expected<Utf8Shape, Utf8Error> measure_sequences(const std::uint8_t* p, std::size_t n) {
    std::size_t tails = 0;
    std::uint8_t widest = 0;
    for (std::size_t start = 0; start < n;) {
        const Lead lead = kLeads[p[start]];
        if (lead.width == 0) return std::unexpected(Utf8Error{start, 1});
        if (lead.width > 1) {
            if (start + 1 >= n) return std::unexpected(Utf8Error{start, std::nullopt});
            if (p[start + 1] < lead.lo || p[start + 1] > lead.hi) return std::unexpected(Utf8Error{start, 1});
            for (std::size_t k = 2; k < lead.width; ++k) {
                if (start + k >= n) return std::unexpected(Utf8Error{start, std::nullopt});
                if ((p[start + k] & 0xC0) != 0x80) return std::unexpected(Utf8Error{start, k});
            }
            widest = std::max(widest, p[start]);
            tails += lead.width - 1;
        }
        start += lead.width;
    }
    // Lead bytes C2 and C3 begin the code points U+0080 to U+00FF; every later lead a wider one.
    const CodePointRange range = widest >= 0xC4 ? CodePointRange::Wider
                                 : widest != 0  ? CodePointRange::Latin1
                                                : CodePointRange::Ascii;
    return Utf8Shape{n - tails, range};
}

// The validating automaton, one byte per step without a branch: a state is a bit offset (a multiple
// of 6) and kStep[byte] >> state holds the next state in its low 6 bits.
enum State : unsigned {
    kAccept = 0,     // between sequences
    kReject = 6,     // a bad byte was seen; it stays here
    kTail1 = 12,     // one continuation byte to go
    kTail2 = 18,     // two
    kTail3 = 24,     // three
    kAfterE0 = 30,   // A0-BF, then one more
    kAfterED = 36,   // 80-9F, then one more
    kAfterF0 = 42,   // 90-BF, then two more
    kAfterF4 = 48,   // 80-8F, then two more
};

constexpr std::array<std::uint64_t, 256> step_table() {
    std::array<std::uint64_t, 256> t{};
    auto set = [&t](unsigned from, int lo, int hi, unsigned to) {
        for (int b = lo; b <= hi; ++b) t[b] |= std::uint64_t{to} << from;
    };
    for (unsigned from : {kAccept, kReject, kTail1, kTail2, kTail3, kAfterE0, kAfterED, kAfterF0, kAfterF4})
        set(from, 0, 255, kReject);
    auto clear = [&t](unsigned from, int lo, int hi) {
        for (int b = lo; b <= hi; ++b) t[b] &= ~(std::uint64_t{63} << from);
    };
    auto route = [&](unsigned from, int lo, int hi, unsigned to) {
        clear(from, lo, hi);
        set(from, lo, hi, to);
    };
    route(kAccept, 0x00, 0x7F, kAccept);
    route(kAccept, 0xC2, 0xDF, kTail1);
    route(kAccept, 0xE0, 0xE0, kAfterE0);
    route(kAccept, 0xE1, 0xEC, kTail2);
    route(kAccept, 0xED, 0xED, kAfterED);
    route(kAccept, 0xEE, 0xEF, kTail2);
    route(kAccept, 0xF0, 0xF0, kAfterF0);
    route(kAccept, 0xF1, 0xF3, kTail3);
    route(kAccept, 0xF4, 0xF4, kAfterF4);
    route(kTail1, 0x80, 0xBF, kAccept);
    route(kTail2, 0x80, 0xBF, kTail1);
    route(kTail3, 0x80, 0xBF, kTail2);
    route(kAfterE0, 0xA0, 0xBF, kTail1);
    route(kAfterED, 0x80, 0x9F, kTail1);
    route(kAfterF0, 0x90, 0xBF, kTail2);
    route(kAfterF4, 0x80, 0x8F, kTail2);
    return t;
}
constexpr std::array<std::uint64_t, 256> kStep = step_table();

constexpr std::size_t kWord = sizeof(std::uint64_t);
constexpr std::size_t kChunk = 2 * kWord;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7FULL;

std::uint64_t load_word(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, kWord);
    return w;
}

// Per byte of a word, its high bit set where the byte is a continuation byte (10xxxxxx), and where
// it is C4 or above (a lead of a code point from U+0100 on).
std::uint64_t continuations(std::uint64_t w) { return w & ~(w << 1) & kHighBits; }
std::uint64_t wide_leads(std::uint64_t w) { return w & ((w & kLowBits) + 0x3C3C3C3C3C3C3C3CULL) & kHighBits; }

// The number of high bits set in a word.
std::size_t high_bits(std::uint64_t w) { return ((w >> 7) * 0x0101010101010101ULL) >> 56; }

// Two words whose sequences are all below U+0100 (ASCII, and leads C2 or C3 each followed by one
// continuation byte), read a word at a time: kAccept or kTail1 for the state after them (a lead
// as the last byte waits for its continuation), or kReject when they are anything else, which the
// automaton then reads. `tail1` says that the first byte must be a continuation.
unsigned latin1_chunk(std::uint64_t a, std::uint64_t b, bool tail1) {
    if constexpr (std::endian::native != std::endian::little) return kReject;
    auto leads = [](std::uint64_t w) { return w & (w << 1) & kHighBits; };
    // High bits of the bytes that are not C2 or C3 (exact per byte: no carry crosses a byte).
    auto not_c2_c3 = [](std::uint64_t w) {
        const std::uint64_t y = (w ^ 0xC2C2C2C2C2C2C2C2ULL) & 0xFEFEFEFEFEFEFEFEULL;
        return (((y & kLowBits) + kLowBits) | y) & kHighBits;
    };
    const std::uint64_t la = leads(a), lb = leads(b);
    if (((la & not_c2_c3(a)) | (lb & not_c2_c3(b))) != 0) return kReject;
    // Every continuation byte, and only those, follows a lead.
    const std::uint64_t carry = tail1 ? 0x80 : 0;
    if (continuations(a) != ((la << 8) | carry) || continuations(b) != ((lb << 8) | (la >> 56))) return kReject;
    return (lb >> 56) != 0 ? kTail1 : kAccept;
}

}  // namespace

std::string Utf8Error::display() const {
    if (error_len)
        return "invalid utf-8 sequence of " + std::to_string(*error_len) + " bytes from index " +
               std::to_string(valid_up_to);
    return "incomplete utf-8 byte sequence from index " + std::to_string(valid_up_to);
}

std::expected<Utf8Shape, Utf8Error> measure_utf8(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::uint64_t state = kAccept;
    std::uint64_t high = 0, wide = 0;
    std::size_t tails = 0;  // continuation bytes
    std::size_t i = 0;
    // Two words at a time: ASCII between sequences is only looked at, characters below U+0100 are
    // checked a word at a time, anything else steps the automaton; continuation bytes and wide leads
    // are read off the words.
    for (; n - i >= kChunk; i += kChunk) {
        const std::uint64_t a = load_word(p + i), b = load_word(p + i + kWord);
        const std::uint64_t h = (a | b) & kHighBits;
        if (h == 0 && state == kAccept) continue;
        const unsigned latin1 = state == kAccept || state == kTail1 ? latin1_chunk(a, b, state == kTail1) : kReject;
        if (latin1 != kReject) {
            state = latin1;
        } else {
            for (std::size_t k = 0; k < kChunk; ++k) state = kStep[p[i + k]] >> (state & 63);
            state &= 63;
            if (state == kReject) break;
        }
        high |= h;
        wide |= wide_leads(a) | wide_leads(b);
        tails += high_bits(continuations(a)) + high_bits(continuations(b));
    }
    for (; i < n && state != kReject; ++i) {
        const std::uint8_t c = p[i];
        state = (kStep[c] >> (state & 63)) & 63;
        high |= c & 0x80;
        wide |= c >= 0xC4;
        tails += (c & 0xC0) == 0x80;
    }
    if (state != kAccept) return measure_sequences(p, n);
    const CodePointRange range = wide != 0 ? CodePointRange::Wider : high != 0 ? CodePointRange::Latin1 : CodePointRange::Ascii;
    return Utf8Shape{n - tails, range};
}

std::optional<Utf8Error> check_utf8(std::span<const std::uint8_t> bytes) {
    auto shape = measure_utf8(bytes);
    if (shape) return std::nullopt;
    return shape.error();
}

}  // namespace zelvor::text
