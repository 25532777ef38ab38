#pragma once
// The ledger's value model and its encoding: DER in which every value sits under a
// context-specific constructed tag naming its kind.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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

    Kind kind() const { return static_cast<Kind>(value_.index()); }

    const Bytes& as_byte_array() const { return std::get<Bytes>(value_); }
    const std::string& as_text() const { return std::get<std::string>(value_); }
    std::int64_t as_integer() const { return std::get<std::int64_t>(value_); }
    bool as_boolean() const { return std::get<bool>(value_); }
    const std::vector<Entry>& as_dict() const { return std::get<std::vector<Entry>>(value_); }
    const std::vector<LedgerValue>& as_array() const { return std::get<std::vector<LedgerValue>>(value_); }
    const BigInteger& as_big_integer() const { return std::get<BigInteger>(value_); }
    const Decimal& as_decimal() const { return std::get<Decimal>(value_); }

private:
    using Alternatives = std::variant<std::monostate, Bytes, std::string, std::int64_t, bool,
                                      std::vector<Entry>, std::vector<LedgerValue>, BigInteger, Decimal>;
    explicit LedgerValue(Alternatives value) : value_(std::move(value)) {}

    Alternatives value_;
};

// The full encoding of a value (outer context tag, inner universal tag, content).
Bytes encode_ledger_value(const LedgerValue& value);
void append_ledger_value(Bytes& out, const LedgerValue& value);

}  // namespace zelvor::ledger
