#pragma once
// The text envelope of an organisation-key payload: "zlv1.{key tag}.{claim hash or empty}.{Base64 payload}".
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zelvor::crypto_envelope {

inline constexpr std::string_view kEnvelopeTag = "zlv1";

std::string pack_envelope(std::span<const std::uint8_t> payload, std::string_view key_tag,
                          std::string_view claim_hash);

// The first 16 characters of the organisation key text after trimming white space, removing
// leading "0x" prefixes and then leading "0X" prefixes, and lower-casing. Meant for keys that
// encrypt_for_org has accepted; only ASCII letters are lower-cased.
std::string org_key_tag(std::string_view org_pub_key_hex);

}  // namespace zelvor::crypto_envelope
