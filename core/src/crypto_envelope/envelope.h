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

// An envelope whose payload is written straight into it: the text is made with the room its
// Base64 text takes, the payload's bytes go to the start of that room (payload()), and finish()
// encodes them where they are. No buffer of the payload's size is made besides the envelope.
class EnvelopeBuilder {
public:
    EnvelopeBuilder(std::string_view key_tag, std::string_view claim_hash, std::size_t payload_size);
    std::span<std::uint8_t> payload();
    std::string finish() &&;

private:
    std::string text_;
    std::size_t head_;
    std::size_t payload_size_;
};

// The first 16 characters of the organisation key text after trimming white space, removing
// leading "0x" prefixes and then leading "0X" prefixes, and lower-casing. Meant for keys that
// encrypt_for_org has accepted; only ASCII letters are lower-cased.
std::string org_key_tag(std::string_view org_pub_key_hex);

}  // namespace zelvor::crypto_envelope
