#include "unicode/utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace zelvor::unicode {

namespace {

constexpr std::size_t kWord = sizeof(std::uint64_t);
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

std::uint64_t load_word(const std::uint8_t* p) {
    std::uint64_t w;
    std::memcpy(&w, p, kWord);
    return w;
}

}  // namespace

char32_t next_code_point(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    char32_t cp = b & (0x3F >> extra);
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    char bytes[4];
    out.append(bytes, write_utf8(bytes, cp));
}

std::size_t utf8_length(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

char* write_utf8(char* out, char32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

void decode_utf8(std::string_view valid, char32_t* out) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(valid.data());
    const std::size_t n = valid.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint32_t b = p[i];
        if (b < 0x80) {
            if (n - i >= kWord && (load_word(p + i) & kHighBits) == 0) {
                for (std::size_t k = 0; k < kWord; ++k) out[k] = p[i + k];
                out += kWord;
                i += kWord;
            } else {
                *out++ = b;
                ++i;
            }
        } else if (b < 0xE0) {
            *out++ = ((b & 0x1F) << 6) | (p[i + 1] & 0x3F);
            i += 2;
        } else if (b < 0xF0) {
            // Three-byte characters (most of the world's scripts) come in runs: a loop of their own.
            do {
                *out++ = ((p[i] & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3F);
                i += 3;
            } while (i < n && (p[i] & 0xF0) == 0xE0);
        } else {
            *out++ = ((b & 0x07) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6) | (p[i + 3] & 0x3F);
            i += 4;
        }
    }
}

std::size_t utf8_to_latin1_in_place(std::span<std::uint8_t> text) {
    std::uint8_t* p = text.data();
    const std::size_t n = text.size();
    if (n == 0) return 0;
    // Each character's byte lands at or before the start of its sequence, and is written after
    // everything it is made of has been read. A lead reads the byte after it, so the last byte
    // (never a lead in valid text) is left to the end.
    const std::size_t last = n - 1;
    std::size_t i = 0, o = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        for (; last - i >= kWord; i += kWord) {
            const std::uint64_t w = load_word(p + i);
            if ((w & kHighBits) == 0) {
                std::memcpy(p + o, &w, kWord);
                o += kWord;
                continue;
            }
            // Per byte: a lead (11xxxxxx) becomes its character, made with the byte after it; a
            // continuation byte (10xxxxxx) is dropped; ASCII stays. Each byte goes to the place
            // counted by the bytes kept before it, so the eight stores are independent; a dropped
            // byte's store is overwritten by the next kept one.
            const std::uint64_t next = (w >> 8) | (std::uint64_t{p[i + kWord]} << 56);
            const std::uint64_t leads = ((w & (w << 1) & kHighBits) >> 7) * 0xFF;
            const std::uint64_t kept = ((~(w & ~(w << 1)) & kHighBits) >> 7);
            const std::uint64_t value = ((((w & 0x0303030303030303ULL) << 6) | (next & 0x3F3F3F3F3F3F3F3FULL)) & leads) |
                                        (w & ~leads);
            const std::uint64_t before = kept * kOnes - kept;  // kept bytes before each byte
            for (unsigned k = 0; k < kWord; ++k)
                p[o + ((before >> (8 * k)) & 0xFF)] = static_cast<std::uint8_t>(value >> (8 * k));
            o += (kept * kOnes) >> 56;
        }
    }
    for (; i < last; ++i) {
        const std::uint8_t b = p[i], next = p[i + 1];
        p[o] = b < 0x80 ? b : static_cast<std::uint8_t>((b << 6) | (next & 0x3F));
        o += (b & 0xC0) != 0x80;
    }
    if ((p[last] & 0xC0) != 0x80) p[o++] = p[last];
    return o;
}

// Vectorised; twice as wide where the processor has AVX2 (the dynamic linker picks the version).
#if defined(__x86_64__)
[[gnu::target_clones("avx2", "default")]]
#endif
CodePointsMeasure measure_code_points(std::span<const char32_t> cps) {
    // Code points are below 2^31, so they are compared as signed 32-bit lanes (what the vector
    // units compare directly), and counted in 32-bit lanes a block at a time.
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::size_t size = cps.size();
    std::uint32_t bits = 0, surrogates = 0;
    for (std::size_t at = 0; at < cps.size(); at += kBlock) {
        std::uint32_t longer = 0;
        for (char32_t cp : cps.subspan(at, std::min(kBlock, cps.size() - at))) {
            const auto c = static_cast<std::int32_t>(cp);
            longer += (c > 0x7F) + (c > 0x7FF) + (c > 0xFFFF);
            surrogates |= (c >= 0xD800) & (c <= 0xDFFF);
            bits |= cp;
        }
        size += longer;
    }
    return {size, bits, surrogates != 0};
}

namespace {

enum class Widest { Latin1, BelowU0800, Any };

// The UTF-8 forms of U+0000 to U+00FF, as utf8_word gives them.
constexpr std::array<std::uint16_t, 256> latin1_forms() {
    std::array<std::uint16_t, 256> t{};
    for (std::uint32_t c = 0; c < 256; ++c) t[c] = static_cast<std::uint16_t>(c < 0x80 ? c : 0x80C0 | (c >> 6) | ((c & 0x3F) << 8));
    return t;
}
constexpr std::array<std::uint16_t, 256> kLatin1Forms = latin1_forms();

// The UTF-8 bytes of a code point in a word, the first in the lowest byte, and their number. Below
// U+0800 the form is looked up or chosen by a mask, without a branch that mixed text would
// mispredict; wider texts are mostly of one width, where a branch is cheaper.
template <Widest W>
std::uint32_t utf8_word(std::uint32_t c, std::uint32_t& length) {
    if constexpr (W == Widest::Latin1) {
        length = 1 + (c >> 7);
        return kLatin1Forms[c];
    } else if constexpr (W == Widest::BelowU0800) {
        const std::uint32_t two = -static_cast<std::uint32_t>(c >= 0x80);
        length = 1 + (two & 1);
        return c ^ ((c ^ (0x80C0 | (c >> 6) | ((c & 0x3F) << 8))) & two);
    } else {
        if (c < 0x80) {
            length = 1;
            return c;
        }
        if (c < 0x800) {
            length = 2;
            return 0x80C0 | (c >> 6) | ((c & 0x3F) << 8);
        }
        if (c < 0x10000) {
            length = 3;
            return 0x8080E0 | (c >> 12) | (((c >> 6) & 0x3F) << 8) | ((c & 0x3F) << 16);
        }
        length = 4;
        return 0x808080F0 | (c >> 18) | (((c >> 12) & 0x3F) << 8) | (((c >> 6) & 0x3F) << 16) | ((c & 0x3F) << 24);
    }
}

template <Widest W>
void encode_with(std::span<const char32_t> cps, char* o) {
    std::size_t i = 0;
    // Four bytes are stored for every code point, and the next one overwrites those past its own.
    // Each code point takes a byte at least, so four bytes fit while four code points are left;
    // the last three are written one byte at a time.
    for (; i + 3 < cps.size(); ++i) {
        std::uint32_t length;
        std::uint32_t word = utf8_word<W>(cps[i], length);
        if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
        std::memcpy(o, &word, 4);
        o += length;
    }
    for (; i < cps.size(); ++i) o = write_utf8(o, cps[i]);
}

}  // namespace

void encode_utf8(std::span<const char32_t> cps, char32_t any_bits, char* out) {
    if (any_bits < 0x100) encode_with<Widest::Latin1>(cps, out);
    else if (any_bits < 0x800) encode_with<Widest::BelowU0800>(cps, out);
    else encode_with<Widest::Any>(cps, out);
}

}  // namespace zelvor::unicode
