#pragma once
// Python functions that check and shape the arguments of the ledger's memory operations and queries.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "frame.h"

namespace zelvor::py::ledger_args {

Result<Record> build_add_agent_memory_args(std::string_view agent_pubkey_hex, ByteSeqArg content_cipher,
                                           ByteSeqArg nonce, std::int64_t score, std::string_view file_path);
Result<Record> build_rollback_agent_memory_args(std::string_view agent_pubkey_hex, std::int64_t to_id,
                                                std::string_view reason);
Result<void> validate_score(std::int64_t score);
Result<void> validate_memory_id(std::int64_t id);
Result<void> validate_rollback_reason(std::string_view reason);
Result<void> validate_memory_nonce(std::span<const std::uint8_t> nonce);
// Behind the five queries that take a key and an optional path.
Result<Record> build_agent_pubkey_only_query(std::string_view agent_pubkey_hex, std::optional<std::string> file_path);
Result<Record> build_get_agent_memory_by_id_query(std::string_view agent_pubkey_hex, std::int64_t id);

}  // namespace zelvor::py::ledger_args
