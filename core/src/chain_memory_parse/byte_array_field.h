#pragma once
// Byte fields of ledger rows, which arrive as hex text, an array of numbers or {"data": [...]}.
#include <cstdint>
#include <vector>

#include "error/error.h"
#include "json/json_value.h"

namespace zelvor::chain_memory_parse {

// Every element a number whose text is an optional "+" and decimal digits, at most 255.
Result<std::vector<std::uint8_t>> decode_num_array(const json::JsonArray& items);

// Text (trimmed, one "0x"/"0X" prefix dropped, hex of either case), array or {"data": array}.
Result<std::vector<std::uint8_t>> parse_byte_array_field(json::JsonValue value);

}  // namespace zelvor::chain_memory_parse
