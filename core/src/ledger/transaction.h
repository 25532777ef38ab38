#pragma once
// A ledger transaction: a body naming the chain, the operations and the signers, then the signatures.
#include <array>
#include <string>
#include <vector>

#include "ledger/ledger_value.h"
#include "ledger/tree_hash.h"

namespace zelvor::ledger {

using ChainId = std::array<std::uint8_t, 32>;
using SignerKey = std::array<std::uint8_t, 33>;  // compressed secp256k1 public key
using Signature = std::array<std::uint8_t, 64>;  // compact ECDSA signature, r then s

struct LedgerOperation {
    std::string name;
    std::vector<LedgerValue> args;  // in the order the ledger app declares them

    // [text name, array of the arguments], referring to the arguments (valid while they live).
    LedgerValue to_value() const;
};

struct LedgerTransaction {
    ChainId chain_id{};
    std::vector<LedgerOperation> operations;
    std::vector<SignerKey> signer_keys;  // in signing order
    std::vector<Signature> signatures;   // the i-th made by the i-th signer
    HashVersion hash_version = HashVersion::V1;
};

// [byte array chain id, array of the operations, array of the signer keys]: what is hashed.
// [body, array of the signatures]: what is sent. Both refer to the operations' arguments, so they
// are valid while `tx` is and cost no copy of them.
LedgerValue transaction_body(const LedgerTransaction& tx);
LedgerValue signed_transaction(const LedgerTransaction& tx);
// The encoding of the signed transaction as lower-case hexadecimal text.
std::string encode_signed_transaction(const LedgerTransaction& tx);

}  // namespace zelvor::ledger
