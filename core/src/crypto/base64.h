#pragma once
// Base64 with the standard alphabet and "=" padding, no line breaks.
#include <cstdint>
#include <span>
#include <string>

namespace zelvor::crypto {

std::string base64_encode(std::span<const std::uint8_t> data);

}  // namespace zelvor::crypto
