/*
 * Parses a hex signature and public key into library types, hashes the body with SHA-256 and
 * verifies it in a fresh BlindedContext. verify_signature reports unreadable input as an error.
 * verify_judge_response_signature folds every result into an ok flag and a reason, and it tells a
 * malformed header apart by matching the error's display text.
 */
#include "signing/verify.h"

#include <algorithm>

#include "crypto/sha256.h"
#include "secp/secp.h"
#include "text/text.h"

namespace zelvor::signing {

namespace {

Result<secp256k1_ecdsa_signature> read_signature(std::string_view signature_hex) {
    const std::string_view digits = text::clean_hex(signature_hex, text::HexPrefix::RepeatedLowerThenUpper);
    // Every character is checked before the length, so any non-hex character gets the "not hex"
    // message, which the judge check maps to a malformed header.
    if (!std::all_of(digits.begin(), digits.end(), text::is_hex_digit))
        return fail(Error::signature_verification("signature is not hex"));
    // 64 to 256 digits is 32 to 128 bytes. A 64-byte result is read as compact and any other
    // length as DER; for example, 140 digits give 70 bytes and go to the DER parser.
    if (digits.size() < 64 || digits.size() > 256)
        return fail(Error::signature_verification("signature length out of range"));
    auto bytes = text::hex_decode(digits);
    if (!bytes) return fail(Error::hex_decode(bytes.error()));
    if (bytes->size() == 64) {
        auto sig = secp::parse_signature_compact(std::span<const std::uint8_t, 64>(*bytes));
        if (!sig) return fail(Error::signature_verification(std::string("compact sig: ") +
                                                            secp256k1_error_text(sig.error())));
        return *sig;
    }
    auto sig = secp::parse_signature_der(*bytes);
    if (!sig)
        return fail(Error::signature_verification(std::string("der sig: ") + secp256k1_error_text(sig.error())));
    return *sig;
}

Result<secp256k1_pubkey> read_public_key(std::string_view pubkey_hex) {
    auto bytes = text::hex_decode(text::clean_hex(pubkey_hex, text::HexPrefix::RepeatedLower));
    if (!bytes) return fail(Error::hex_decode(bytes.error()));
    // Lengths other than 33 or 65 bytes are refused before the parser runs, with the same
    // InvalidPublicKey text the parser would give.
    auto key = bytes->size() == 33 || bytes->size() == 65 ? secp::parse_pubkey(*bytes)
                                                          : std::unexpected(Secp256k1Error::InvalidPublicKey);
    if (!key) return fail(Error::signature_verification(std::string("pubkey: ") + secp256k1_error_text(key.error())));
    return *key;
}

}  // namespace

Result<bool> verify_signature(std::span<const std::uint8_t> body, std::string_view signature_hex,
                              std::string_view pubkey_hex) {
    auto sig = read_signature(signature_hex);
    if (!sig) return fail(sig.error());
    auto key = read_public_key(pubkey_hex);
    if (!key) return fail(key.error());
    auto digest = crypto::sha256(body);
    // A well-formed signature that does not match yields false here, not an error.
    return secp::BlindedContext().verify(*sig, digest, *key);
}

JudgeSignatureCheck verify_judge_response_signature(std::span<const std::uint8_t> body,
                                                    std::optional<std::string_view> signature_hex,
                                                    std::string_view pubkey_hex) {
    // An absent header and an empty one both give the missing-header reason, before any parsing.
    if (!signature_hex || signature_hex->empty()) return {false, "missing X-Zelvor-Signature header"};
    auto verified = verify_signature(body, *signature_hex, pubkey_hex);
    if (verified) {
        if (*verified) return {true, std::nullopt};
        return {false, "signature does not verify against configured verifyPubKey"};
    }
    std::string text = verified.error().display();
    // Only the two read_signature messages count as malformed. Hex decoding, compact, DER and
    // public-key errors fall through to the general reason with the error's text.
    if (text.find("signature is not hex") != std::string::npos ||
        text.find("signature length out of range") != std::string::npos)
        return {false, "malformed signature header"};
    return {false, "signature verification threw: " + text};
}

}  // namespace zelvor::signing
