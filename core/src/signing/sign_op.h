#pragma once
// Signing one-operation ledger transactions with an agent's private key.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.h"
#include "ledger/transaction.h"

namespace zelvor::signing {

inline constexpr std::string_view kOpLogToolCall = "log_tool_call";
inline constexpr std::string_view kOpJudgeAction = "judge_action";

// The checks every signing call makes first, in this order: the private key is 64 hexadecimal
// digits (InvalidPrivateKey), the chain identifier decodes as hex (HexDecode) to 32 bytes
// (InvalidBlockchainRid). Returns the chain identifier's bytes.
Result<ledger::ChainId> check_signing_inputs(std::string_view privkey, std::string_view blockchain_rid);

// Adds the key's compressed public key as a signer, then signs the body's tree hash and appends
// the compact signature. The key text must have passed check_signing_inputs.
Result<void> sign_transaction(ledger::LedgerTransaction& tx, std::string_view privkey);

// Builds the transaction of one operation `name` with the texts as its arguments (taken over, not
// copied), signs it and returns its hex text. Inputs as after check_signing_inputs.
Result<std::string> sign_checked_operation(std::string_view name, std::vector<std::string> args,
                                           std::string_view privkey, const ledger::ChainId& chain_id);

// check_signing_inputs, then sign_checked_operation.
Result<std::string> sign_op(std::string_view name, std::span<const std::string_view> args, std::string_view privkey,
                            std::string_view blockchain_rid);

}  // namespace zelvor::signing
