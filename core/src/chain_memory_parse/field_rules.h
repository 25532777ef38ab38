#pragma once
// How ledger row fields are read from a JsonValue: integers, flags.
#include <cstdint>
#include <optional>
#include <string_view>

#include "json/json_value.h"

namespace zelvor::chain_memory_parse {

// A number whose text is an integer ("+" or "-" optional) in the signed 64-bit range.
std::optional<std::int64_t> strict_integer(json::JsonValue value);

// A strict integer, or a number whose nearest double is finite, integral and at most 2^53 in
// magnitude (so a Python float such as 3.0 counts).
std::optional<std::int64_t> required_integer(json::JsonValue value);

// The required integer held by `key`; nullopt when the key is absent or holds anything else.
std::optional<std::int64_t> field_i64(const json::JsonObject& row, std::string_view key);

// True unless `key` holds false or a number that reads as the required integer 0.
bool field_bool_default_true(const json::JsonObject& row, std::string_view key);

}  // namespace zelvor::chain_memory_parse
