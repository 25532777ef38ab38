/*
 * Turns an Error into text in two forms: display() gives a readable sentence for each kind, and
 * debug() gives the kind's name with its payload in a quoted, structured form. Private switch
 * tables map each enumerator to a fixed name. The factories set only the field that their kind
 * reads (hex_, secp_ or source_), and the other fields keep their defaults. internal_failure
 * throws the InternalError that the ZELVOR_INTERNAL_FAILURE macro reports.
 */
#include "error/error.h"

#include <cstdio>

#include "text/text.h"

namespace zelvor {

const char* secp256k1_error_text(Secp256k1Error e) {
    switch (e) {
        case Secp256k1Error::InvalidPublicKey: return "malformed public key";
        case Secp256k1Error::InvalidSignature: return "malformed signature";
        case Secp256k1Error::InvalidSecretKey: return "malformed or out-of-range secret key";
        case Secp256k1Error::InvalidTweak: return "bad tweak";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    return "";
}

namespace {
const char* secp256k1_error_name(Secp256k1Error e) {
    switch (e) {
        case Secp256k1Error::InvalidPublicKey: return "InvalidPublicKey";
        case Secp256k1Error::InvalidSignature: return "InvalidSignature";
        case Secp256k1Error::InvalidSecretKey: return "InvalidSecretKey";
        case Secp256k1Error::InvalidTweak: return "InvalidTweak";
    }
    return "";
}

const char* kind_name(ErrorKind k) {
    switch (k) {
        case ErrorKind::InvalidPrivateKey: return "InvalidPrivateKey";
        case ErrorKind::InvalidBlockchainRid: return "InvalidBlockchainRid";
        case ErrorKind::HexDecode: return "HexDecode";
        case ErrorKind::Secp256k1: return "Secp256k1";
        case ErrorKind::SigningFailed: return "SigningFailed";
        case ErrorKind::RedactionPattern: return "RedactionPattern";
        case ErrorKind::SignatureVerification: return "SignatureVerification";
        case ErrorKind::MemoryCrypto: return "MemoryCrypto";
        case ErrorKind::Ecies: return "Ecies";
        case ErrorKind::ChainSchema: return "ChainSchema";
    }
    return "";
}

std::string hex_error_debug(const text::HexError& e) {
    switch (e.kind) {
        case text::HexError::Kind::OddLength: return "OddLength";
        case text::HexError::Kind::InvalidCharacter:
            // The offending byte is widened to a code point for char_quote, and its position is
            // printed in decimal.
            return "InvalidHexCharacter { c: " + text::char_quote(static_cast<char32_t>(e.byte)) +
                   ", index: " + std::to_string(e.position) + " }";
        case text::HexError::Kind::InvalidLength: return "InvalidStringLength";
    }
    return {};
}
}  // namespace

Error Error::hex_decode(text::HexError e) {
    Error err(ErrorKind::HexDecode);
    err.hex_ = e;
    return err;
}

Error Error::secp256k1(Secp256k1Error e) {
    Error err(ErrorKind::Secp256k1);
    err.secp_ = e;
    return err;
}

// Here message_ holds the redaction kind rather than a text payload, which is why display() and
// debug() print it as the kind.
Error Error::redaction_pattern(std::string kind, PatternCompileError source) {
    Error err(ErrorKind::RedactionPattern, std::move(kind));
    err.source_ = std::move(source);
    return err;
}

std::string Error::display() const {
    switch (kind_) {
        case ErrorKind::InvalidPrivateKey:
            return "invalid private key: must be 64 hex characters (secp256k1)";
        case ErrorKind::InvalidBlockchainRid:
            return "invalid blockchain RID: must be 64 hex characters";
        // hex_ and secp_ are read only under their own kinds; under any other kind they hold
        // defaults that mean nothing.
        case ErrorKind::HexDecode: return "hex decode failed: " + hex_.display();
        case ErrorKind::Secp256k1: return std::string("secp256k1 operation failed: ") + secp256k1_error_text(secp_);
        case ErrorKind::SigningFailed: return "signing failed: " + message_;
        case ErrorKind::RedactionPattern:
            return "redaction regex compile failed for kind " + message_ + ": " + source_.display;
        case ErrorKind::SignatureVerification: return "signature verification failed: " + message_;
        case ErrorKind::MemoryCrypto: return "memory-crypto error: " + message_;
        case ErrorKind::Ecies: return "ecies error: " + message_;
        case ErrorKind::ChainSchema: return "chain schema error: " + message_;
    }
    return {};
}

std::string Error::debug() const {
    std::string name = kind_name(kind_);
    // The kinds without a payload print their bare name. The default branch covers the kinds whose
    // only payload is message_, so SigningFailed with message m gives "SigningFailed(" followed by
    // m quoted by debug_quote and ")".
    switch (kind_) {
        case ErrorKind::InvalidPrivateKey:
        case ErrorKind::InvalidBlockchainRid:
            return name;
        case ErrorKind::HexDecode: return name + "(" + hex_error_debug(hex_) + ")";
        case ErrorKind::Secp256k1: return name + "(" + secp256k1_error_name(secp_) + ")";
        case ErrorKind::RedactionPattern:
            return name + " { kind: " + text::debug_quote(message_) + ", source: " + source_.debug + " }";
        default:
            return name + "(" + text::debug_quote(message_) + ")";
    }
}

// The macro passes __FILE__ and __LINE__, so the exception records where the failure was detected,
// not this function.
void internal_failure(std::string message, const char* file, int line) {
    throw InternalError(std::move(message), file, line);
}

}  // namespace zelvor
