#include "crypto_envelope/envelope.h"

#include "crypto/base64.h"
#include "text/text.h"
#include "unicode/utf8.h"

namespace zelvor::crypto_envelope {

std::string pack_envelope(std::span<const std::uint8_t> payload, std::string_view key_tag,
                          std::string_view claim_hash) {
    std::string out;
    out.reserve(kEnvelopeTag.size() + key_tag.size() + claim_hash.size() + 3 + 4 * ((payload.size() + 2) / 3));
    out += kEnvelopeTag;
    out += '.';
    out += key_tag;
    out += '.';
    out += claim_hash;
    out += '.';
    out += crypto::base64_encode(payload);
    return out;
}

std::string org_key_tag(std::string_view org_pub_key_hex) {
    // An accepted key is ASCII hexadecimal here, where ASCII lower-casing is the full mapping.
    std::string tag = text::clean_hex_lower(org_pub_key_hex, text::HexPrefix::RepeatedLowerThenUpper);
    std::size_t end = 0;
    for (std::size_t chars = 0; chars < 16 && end < tag.size(); ++chars) unicode::next_code_point(tag, end);
    tag.resize(end);
    return tag;
}

}  // namespace zelvor::crypto_envelope
