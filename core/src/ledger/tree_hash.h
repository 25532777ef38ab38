#pragma once
// The tree hash that signers sign: a binary SHA-256 hash tree over the structure of a value.
#include "crypto/sha256.h"
#include "ledger/ledger_value.h"

namespace zelvor::ledger {

// Version 1 is what a new transaction carries until it is set; only version 2 is ever hashed.
enum class HashVersion { V1 = 1, V2 = 2 };

crypto::Digest ledger_tree_hash(const LedgerValue& value, HashVersion version);

}  // namespace zelvor::ledger
