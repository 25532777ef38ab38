#pragma once
// Private keys as text: 64 hexadecimal digits of either case, most significant byte first. The one
// place where private-key text is decoded and encoded; no step branches on a digit's value or
// indexes memory by it.
#include <expected>
#include <string_view>

#include "crypto/secret.h"
#include "error/error.h"

namespace zelvor::crypto {

inline constexpr std::size_t kPrivateKeyHexLen = 64;

// Decodes 64 digits into the 32 key bytes. A text that fails gets the plain decoder's error for
// it: an odd length first (OddLength), then the first byte that is not a digit (InvalidCharacter,
// counted from 0), and an even number of digits other than 64 gives InvalidLength. Which error
// applies is worked out only once the text has failed.
std::expected<SecretKey, text::HexError> decode_private_key(std::string_view hex);

// Exactly 64 digits of either case; the value's range is not tested.
bool is_private_key_text(std::string_view hex);

// The key's 64 lower-case digits.
Secret<kPrivateKeyHexLen> encode_private_key(const SecretKey& key);

}  // namespace zelvor::crypto
