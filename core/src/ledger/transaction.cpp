/*
 * Builds the ledger value of a transaction and writes its encoding as hexadecimal text. The body
 * is the array [chain id bytes, [operations], [signer keys]], each operation is [name,
 * [arguments]], and a signed transaction pairs the body with the array of signatures. Arguments
 * enter as references to the transaction's own values, so a built value must not outlive the
 * transaction.
 */
#include "ledger/transaction.h"

#include "text/text.h"

namespace zelvor::ledger {

namespace {
template <std::size_t N>
LedgerValue byte_array(const std::array<std::uint8_t, N>& bytes) {
    return LedgerValue::byte_array(Bytes(bytes.begin(), bytes.end()));
}

template <std::size_t N>
LedgerValue byte_arrays(const std::vector<std::array<std::uint8_t, N>>& list) {
    std::vector<LedgerValue> items;
    items.reserve(list.size());
    for (const auto& b : list) items.push_back(byte_array(b));
    return LedgerValue::array(std::move(items));
}
}  // namespace

LedgerValue LedgerOperation::to_value() const {
    std::vector<LedgerValue> refs;
    refs.reserve(args.size());
    // The references point at the values held in args, so args must stay alive and in place while
    // this value is used.
    for (const auto& a : args) refs.push_back(LedgerValue::ref(a));
    return LedgerValue::array({LedgerValue::text(name), LedgerValue::array(std::move(refs))});
}

LedgerValue transaction_body(const LedgerTransaction& tx) {
    std::vector<LedgerValue> ops;
    ops.reserve(tx.operations.size());
    for (const auto& op : tx.operations) ops.push_back(op.to_value());
    return LedgerValue::array({byte_array(tx.chain_id), LedgerValue::array(std::move(ops)), byte_arrays(tx.signer_keys)});
}

LedgerValue signed_transaction(const LedgerTransaction& tx) {
    return LedgerValue::array({transaction_body(tx), byte_arrays(tx.signatures)});
}

std::string encode_signed_transaction(const LedgerTransaction& tx) {
    // Written as hexadecimal straight from the values: the encoding itself is never held.
    struct ToHex final : EncodingSink {
        std::string text;
        void write(std::span<const std::uint8_t> piece) override { text::append_hex(text, piece); }
    } out;
    const LedgerValue value = signed_transaction(tx);
    // Two hexadecimal characters for each encoded byte, so the text is reserved once.
    out.text.reserve(2 * encoded_size(value));
    write_ledger_value(out, value);
    return std::move(out.text);
}

}  // namespace zelvor::ledger
