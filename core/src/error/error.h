#pragma once
// The core's single error type and the internal-failure exception.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <stdexcept>
#include <string>

#include "text/text.h"

namespace zelvor {

enum class ErrorKind {
    InvalidPrivateKey,
    InvalidBlockchainRid,
    HexDecode,
    Secp256k1,
    SigningFailed,
    RedactionPattern,
    SignatureVerification,
    MemoryCrypto,
    Ecies,
    ChainSchema,
};

// The failure kinds of the elliptic-curve layer that the module meets, each with a fixed display
// text.
enum class Secp256k1Error {
    InvalidPublicKey,
    InvalidSignature,
    InvalidSecretKey,
    InvalidTweak,
};
const char* secp256k1_error_text(Secp256k1Error e);

// A regular-expression compile failure: the engine's own description (display) and its debug form.
struct PatternCompileError {
    std::string display;
    std::string debug;
};

class Error {
public:
    ErrorKind kind() const { return kind_; }
    const std::string& message() const { return message_; }  // text payload, or RedactionPattern's kind

    std::string display() const;
    std::string debug() const;

    static Error invalid_private_key() { return Error(ErrorKind::InvalidPrivateKey); }
    static Error invalid_blockchain_rid() { return Error(ErrorKind::InvalidBlockchainRid); }
    static Error hex_decode(text::HexError e);
    static Error secp256k1(Secp256k1Error e);
    static Error signing_failed(std::string message) { return Error(ErrorKind::SigningFailed, std::move(message)); }
    static Error redaction_pattern(std::string kind, PatternCompileError source);
    static Error signature_verification(std::string message) {
        return Error(ErrorKind::SignatureVerification, std::move(message));
    }
    static Error memory_crypto(std::string message) { return Error(ErrorKind::MemoryCrypto, std::move(message)); }
    static Error ecies(std::string message) { return Error(ErrorKind::Ecies, std::move(message)); }
    static Error chain_schema(std::string message) { return Error(ErrorKind::ChainSchema, std::move(message)); }

private:
    explicit Error(ErrorKind kind, std::string message = {}) : kind_(kind), message_(std::move(message)) {}

    ErrorKind kind_;
    std::string message_;
    text::HexError hex_{};
    Secp256k1Error secp_ = Secp256k1Error::InvalidPublicKey;
    PatternCompileError source_{};
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure from a function whose result is Result<T>.
inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

// An internal failure: a broken compiled-in table or a violated invariant. The Python frame turns it
// into its panic exception; nothing else may catch it.
class InternalError : public std::runtime_error {
public:
    InternalError(std::string message, const char* file, int line)
        : std::runtime_error(std::move(message)), file_(file), line_(line) {}
    const char* file() const { return file_; }
    int line() const { return line_; }

private:
    const char* file_;
    int line_;
};

[[noreturn]] void internal_failure(std::string message, const char* file, int line);

}  // namespace zelvor

#define ZELVOR_INTERNAL_FAILURE(msg) ::zelvor::internal_failure((msg), __FILE__, __LINE__)
