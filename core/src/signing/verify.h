#pragma once
// Checks of the secp256k1 ECDSA signatures that the judge service puts on its response bodies.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error/error.h"

namespace zelvor::signing {

// Verifies `signature_hex` (compact r||s when 64 bytes, DER otherwise) over SHA-256(body) against
// `pubkey_hex` (33 or 65 bytes). False when the inputs are well formed but the signature does not
// verify (a high-S signature included); an error when an input cannot be read.
Result<bool> verify_signature(std::span<const std::uint8_t> body, std::string_view signature_hex,
                              std::string_view pubkey_hex);

struct JudgeSignatureCheck {
    bool ok = false;
    std::optional<std::string> reason;  // empty exactly when ok
};

// As verify_signature, with every outcome turned into a reason; nothing fails. A missing header
// is std::nullopt.
JudgeSignatureCheck verify_judge_response_signature(std::span<const std::uint8_t> body,
                                                    std::optional<std::string_view> signature_hex,
                                                    std::string_view pubkey_hex);

}  // namespace zelvor::signing
