/*
 * Encodes a LedgerValue as DER, each value being a constructed context tag 0xA0 plus its kind
 * around a universal TLV. content_size and encoded_size recurse the way write_ledger_value does,
 * and write_headers writes their sizes as lengths before the content, so the counted and written
 * bytes must agree for every kind. Header gathers tag and length bytes so that they reach the
 * EncodingSink as one write.
 */
#include "ledger/ledger_value.h"

#include <algorithm>
#include <array>

namespace zelvor::ledger {

namespace {

// Context tag numbers; the first byte of a value is 0xA0 plus the number.
constexpr std::uint8_t kTagNull = 0;
constexpr std::uint8_t kTagByteArray = 1;
constexpr std::uint8_t kTagText = 2;
constexpr std::uint8_t kTagInteger = 3;
constexpr std::uint8_t kTagDict = 4;
constexpr std::uint8_t kTagArray = 5;
constexpr std::uint8_t kTagBigInteger = 6;

// Universal tags of the inner value.
constexpr std::uint8_t kUniversalInteger = 0x02;
constexpr std::uint8_t kUniversalOctetString = 0x04;
constexpr std::uint8_t kUniversalNull = 0x05;
constexpr std::uint8_t kUniversalUtf8String = 0x0C;
constexpr std::uint8_t kUniversalSequence = 0x30;

std::size_t length_size(std::size_t n) {
    // Short form below 0x80; otherwise a count byte plus the length's bytes: 0x80 takes 2 bytes,
    // 0x100 takes 3.
    if (n < 0x80) return 1;
    std::size_t bytes = 0;
    for (; n != 0; n >>= 8) ++bytes;
    return 1 + bytes;
}

std::size_t tlv_size(std::size_t content) { return 1 + length_size(content) + content; }

// The header bytes in front of a content (at most two tags and two lengths), gathered so that
// they reach the sink as one piece.
class Header {
public:
    void put(std::uint8_t b) { bytes_[size_++] = b; }
    // DER definite length, shortest form.
    void length(std::size_t n) {
        // For example 300 becomes 0x82 0x01 0x2C.
        if (n < 0x80) return put(static_cast<std::uint8_t>(n));
        std::size_t count = length_size(n) - 1;
        put(static_cast<std::uint8_t>(0x80 + count));
        for (std::size_t i = count; i-- > 0;) put(static_cast<std::uint8_t>(n >> (8 * i)));
    }
    void write_to(EncodingSink& out) const { out.write({bytes_.data(), size_}); }

private:
    // Two tags and two lengths, each of at most a count byte plus sizeof(std::size_t) bytes.
    std::array<std::uint8_t, 2 * (1 + 1 + sizeof(std::size_t))> bytes_;
    std::size_t size_ = 0;
};

// Outer context tag and inner universal tag around a content of `content` bytes.
void write_headers(EncodingSink& out, std::uint8_t tag, std::uint8_t universal, std::size_t content) {
    Header h;
    h.put(static_cast<std::uint8_t>(0xA0 + tag));
    // The outer length covers the whole inner TLV, tag and length included; a null becomes A0 02
    // 05 00.
    h.length(tlv_size(content));
    h.put(universal);
    h.length(content);
    h.write_to(out);
}

void write_bytes(EncodingSink& out, const void* data, std::size_t n) {
    out.write({static_cast<const std::uint8_t*>(data), n});
}

std::size_t integer_size(std::int64_t v) {
    std::size_t n = 1;
    // The fewest bytes whose two's-complement range holds v: 127 and -128 need one, 128 and -129
    // need two, and the widest values need eight.
    while (n < 8) {
        std::int64_t bound = std::int64_t{1} << (8 * n - 1);
        if (v >= -bound && v < bound) break;
        ++n;
    }
    return n;
}

void write_integer(EncodingSink& out, std::int64_t v) {
    auto u = static_cast<std::uint64_t>(v);
    Header h;
    // The low integer_size bytes of the two's-complement pattern, most significant first: -1 is FF
    // and 128 is 00 80.
    for (std::size_t i = integer_size(v); i-- > 0;) h.put(static_cast<std::uint8_t>(u >> (8 * i)));
    h.write_to(out);
}

// Minimal big-endian two's complement of a sign and magnitude. Written here because libcrypto 3.0
// has no signed BIGNUM serialisation, and a negation over bytes is all it takes.
Bytes big_integer_bytes(const LedgerValue::BigInteger& v) {
    // A zero byte, then the magnitude, sized in one step: reserve and push_back here made GCC 14
    // report a free of a non-heap pointer on a growth path that cannot run (-Wfree-nonheap-object).
    Bytes out(v.magnitude.size() + 1);
    std::copy(v.magnitude.begin(), v.magnitude.end(), out.begin() + 1);
    if (v.negative) {
        // Invert every byte and add one, starting at the least significant; the leading zero byte
        // gives the carry room and becomes the sign.
        unsigned carry = 1;
        for (std::size_t i = out.size(); i-- > 0;) {
            unsigned b = static_cast<std::uint8_t>(~out[i]) + carry;
            out[i] = static_cast<std::uint8_t>(b);
            carry = b >> 8;
        }
    }
    std::size_t start = 0;
    // Drops leading bytes that only repeat the sign: magnitude 80 negated is FF 80, kept as 80 for
    // -128, and an empty magnitude stays a single 00.
    while (start + 1 < out.size()) {
        bool redundant = (out[start] == 0x00 && (out[start + 1] & 0x80) == 0) ||
                         (out[start] == 0xFF && (out[start + 1] & 0x80) != 0);
        if (!redundant) break;
        ++start;
    }
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(start));
    return out;
}

// An entry is a sequence holding the key's UTF-8 string TLV and the value's full encoding.
std::size_t entry_size(const LedgerValue::Entry& e) { return tlv_size(e.first.size()) + encoded_size(e.second); }

std::size_t content_size(const LedgerValue& v) {
    using Kind = LedgerValue::Kind;
    switch (v.kind()) {
        case Kind::Null: return 0;
        case Kind::ByteArray: return v.as_byte_array().size();
        case Kind::Text: return v.as_text().size();
        case Kind::Integer: return integer_size(v.as_integer());
        case Kind::Boolean: return 1;
        case Kind::Dict: {
            std::size_t n = 0;
            for (const auto& e : v.as_dict()) n += tlv_size(entry_size(e));
            return n;
        }
        case Kind::Array: {
            std::size_t n = 0;
            for (const auto& item : v.as_array()) n += encoded_size(item);
            return n;
        }
        // The size is found by building the bytes, which write_ledger_value builds again.
        case Kind::BigInteger: return big_integer_bytes(v.as_big_integer()).size();
        case Kind::Decimal: return v.as_decimal().text.size();
    }
    return 0;
}

}  // namespace

std::size_t encoded_size(const LedgerValue& v) { return tlv_size(tlv_size(content_size(v))); }

LedgerValue LedgerValue::dict(std::vector<Entry> entries) {
    // stable_sort keeps equal keys in the order given, so skipping each entry followed by the same
    // key keeps the last: ("b",1),("a",2),("b",3) becomes ("a",2),("b",3).
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.first < b.first; });
    std::vector<Entry> unique;
    unique.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i + 1 < entries.size() && entries[i + 1].first == entries[i].first) continue;
        unique.push_back(std::move(entries[i]));
    }
    return LedgerValue(Alternatives(std::move(unique)));
}

void write_ledger_value(EncodingSink& out, const LedgerValue& v) {
    using Kind = LedgerValue::Kind;
    switch (v.kind()) {
        case Kind::Null:
            write_headers(out, kTagNull, kUniversalNull, 0);
            return;
        case Kind::ByteArray: {
            const auto& b = v.as_byte_array();
            write_headers(out, kTagByteArray, kUniversalOctetString, b.size());
            write_bytes(out, b.data(), b.size());
            return;
        }
        case Kind::Text: {
            const auto& t = v.as_text();
            write_headers(out, kTagText, kUniversalUtf8String, t.size());
            write_bytes(out, t.data(), t.size());
            return;
        }
        case Kind::Integer:
        case Kind::Boolean: {
            // A boolean shares the Integer tag, so boolean(true) encodes exactly as integer(1).
            std::int64_t n = v.kind() == Kind::Integer ? v.as_integer() : (v.as_boolean() ? 1 : 0);
            write_headers(out, kTagInteger, kUniversalInteger, integer_size(n));
            write_integer(out, n);
            return;
        }
        case Kind::Dict:
            write_headers(out, kTagDict, kUniversalSequence, content_size(v));
            for (const auto& e : v.as_dict()) {
                Header h;
                h.put(kUniversalSequence);
                h.length(entry_size(e));
                h.put(kUniversalUtf8String);
                h.length(e.first.size());
                h.write_to(out);
                write_bytes(out, e.first.data(), e.first.size());
                write_ledger_value(out, e.second);
            }
            return;
        case Kind::Array:
            write_headers(out, kTagArray, kUniversalSequence, content_size(v));
            for (const auto& item : v.as_array()) write_ledger_value(out, item);
            return;
        case Kind::BigInteger: {
            Bytes b = big_integer_bytes(v.as_big_integer());
            write_headers(out, kTagBigInteger, kUniversalInteger, b.size());
            write_bytes(out, b.data(), b.size());
            return;
        }
        case Kind::Decimal: {
            const auto& t = v.as_decimal().text;
            // Written under the Text tag, so a Decimal encodes exactly as a Text with the same
            // characters.
            write_headers(out, kTagText, kUniversalUtf8String, t.size());
            write_bytes(out, t.data(), t.size());
            return;
        }
    }
}

Bytes encode_ledger_value(const LedgerValue& value) {
    struct ToBytes final : EncodingSink {
        Bytes bytes;
        void write(std::span<const std::uint8_t> piece) override { bytes.insert(bytes.end(), piece.begin(), piece.end()); }
    } out;
    // Reserving the exact encoded size means the inserts never reallocate.
    out.bytes.reserve(encoded_size(value));
    write_ledger_value(out, value);
    return std::move(out.bytes);
}

}  // namespace zelvor::ledger
