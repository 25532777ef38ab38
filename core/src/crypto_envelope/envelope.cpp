/*
 * Assembles the envelope text in one string: the builder writes the header with its dots, sizes
 * the rest for the Base64 form, lets the caller fill the front of that room with raw bytes, and
 * finish() encodes them there. pack_envelope runs that sequence for a payload already in hand, and
 * org_key_tag makes the key tag part.
 */
#include "crypto_envelope/envelope.h"

#include <algorithm>

#include "crypto/base64.h"
#include "text/text.h"
#include "unicode/utf8.h"

namespace zelvor::crypto_envelope {

EnvelopeBuilder::EnvelopeBuilder(std::string_view key_tag, std::string_view claim_hash, std::size_t payload_size)
    : payload_size_(payload_size) {
    const std::size_t room = crypto::base64_size(payload_size);
    // The 3 is the three dots after the envelope tag, the key tag and the claim hash, so no later
    // append reallocates.
    text_.reserve(kEnvelopeTag.size() + key_tag.size() + claim_hash.size() + 3 + room);
    text_ += kEnvelopeTag;
    text_ += '.';
    text_ += key_tag;
    text_ += '.';
    text_ += claim_hash;
    text_ += '.';
    // head_ marks where the payload starts; payload() exposes only the first payload_size_ bytes
    // of the room sized after it.
    head_ = text_.size();
    text_.resize(head_ + room);
}

std::span<std::uint8_t> EnvelopeBuilder::payload() {
    return {reinterpret_cast<std::uint8_t*>(text_.data() + head_), payload_size_};
}

std::string EnvelopeBuilder::finish() && {
    crypto::base64_encode_in_place(payload().data(), payload_size_);
    return std::move(text_);
}

std::string pack_envelope(std::span<const std::uint8_t> payload, std::string_view key_tag,
                          std::string_view claim_hash) {
    EnvelopeBuilder envelope(key_tag, claim_hash, payload.size());
    std::copy(payload.begin(), payload.end(), envelope.payload().begin());
    return std::move(envelope).finish();
}

std::string org_key_tag(std::string_view org_pub_key_hex) {
    // An accepted key is ASCII hexadecimal here, where ASCII lower-casing is the full mapping.
    std::string tag = text::clean_hex_lower(org_pub_key_hex, text::HexPrefix::RepeatedLowerThenUpper);
    std::size_t end = 0;
    // Steps by code points, not bytes, stopping after 16 or at the end of the text; a shorter key
    // keeps all of it.
    for (std::size_t chars = 0; chars < 16 && end < tag.size(); ++chars) unicode::next_code_point(tag, end);
    tag.resize(end);
    return tag;
}

}  // namespace zelvor::crypto_envelope
