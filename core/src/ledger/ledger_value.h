#pragma once
// The ledger's value model and its encoding: DER in which every value sits under a
// context-specific constructed tag naming its kind.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "error/error.h"

namespace zelvor::ledger {

using Bytes = std::vector<std::uint8_t>;

class LedgerValue {
public:
    // In the order of the alternatives held.
    enum class Kind { Null, ByteArray, Text, Integer, Boolean, Dict, Array, BigInteger, Decimal };

    // A signed integer of any size: sign and big-endian magnitude (leading zeros allowed).
    struct BigInteger {
        bool negative = false;
        Bytes magnitude;
    };
    // A decimal number, held as its text form.
    struct Decimal {
        std::string text;
    };
    using Entry = std::pair<std::string, LedgerValue>;

    LedgerValue() = default;  // null

    static LedgerValue null() { return LedgerValue(); }
    static LedgerValue byte_array(Bytes bytes) { return LedgerValue(Alternatives(std::move(bytes))); }
    static LedgerValue text(std::string text) { return LedgerValue(Alternatives(std::move(text))); }
    static LedgerValue integer(std::int64_t value) {
        return LedgerValue(Alternatives(std::in_place_type<std::int64_t>, value));
    }
    static LedgerValue boolean(bool value) { return LedgerValue(Alternatives(std::in_place_type<bool>, value)); }
    // Entries end up in ascending byte order of their keys; of a repeated key the last one given stays.
    static LedgerValue dict(std::vector<Entry> entries);
    static LedgerValue array(std::vector<LedgerValue> items) {
        return LedgerValue(Alternatives(std::move(items)));
    }
    static LedgerValue big_integer(BigInteger value) { return LedgerValue(Alternatives(std::move(value))); }
    static LedgerValue decimal(std::string text) {
        return LedgerValue(Alternatives(Decimal{std::move(text)}));
    }
    // A value that reads as `v` without a copy of it; `v` must outlive it. A frame built around
    // values held elsewhere (a transaction's arguments) refers to them this way.
    static LedgerValue ref(const LedgerValue& v) { return LedgerValue(Alternatives(std::in_place_type<const LedgerValue*>, &v.resolved())); }

    Kind kind() const { return static_cast<Kind>(resolved().value_.index()); }

    // Each accessor requires its kind; asking a value for another kind is an internal failure.
    const Bytes& as_byte_array() const { return get<Bytes>(); }
    const std::string& as_text() const { return get<std::string>(); }
    std::int64_t as_integer() const { return get<std::int64_t>(); }
    bool as_boolean() const { return get<bool>(); }
    const std::vector<Entry>& as_dict() const { return get<std::vector<Entry>>(); }
    const std::vector<LedgerValue>& as_array() const { return get<std::vector<LedgerValue>>(); }
    const BigInteger& as_big_integer() const { return get<BigInteger>(); }
    const Decimal& as_decimal() const { return get<Decimal>(); }

private:
    // The kinds in the order of Kind, then a reference to a value held elsewhere.
    using Alternatives = std::variant<std::monostate, Bytes, std::string, std::int64_t, bool, std::vector<Entry>,
                                      std::vector<LedgerValue>, BigInteger, Decimal, const LedgerValue*>;
    explicit LedgerValue(Alternatives value) : value_(std::move(value)) {}

    const LedgerValue& resolved() const {
        const auto* referred = std::get_if<const LedgerValue*>(&value_);
        return referred != nullptr ? **referred : *this;
    }

    template <class T>
    const T& get() const {
        const T* p = std::get_if<T>(&resolved().value_);
        if (p == nullptr) ZELVOR_INTERNAL_FAILURE("ledger value read as another kind");
        return *p;
    }

    Alternatives value_;
};

// Takes an encoding piece by piece, wherever it goes (a byte buffer, a digest, hexadecimal text).
class EncodingSink {
public:
    virtual void write(std::span<const std::uint8_t> piece) = 0;

protected:
    ~EncodingSink() = default;
};

// The full encoding of a value (outer context tag, inner universal tag, content), its size, and
// the same written to a sink.
Bytes encode_ledger_value(const LedgerValue& value);
std::size_t encoded_size(const LedgerValue& value);
void write_ledger_value(EncodingSink& out, const LedgerValue& value);

}  // namespace zelvor::ledger
