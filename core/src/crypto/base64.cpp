#include "crypto/base64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include "error/error.h"

namespace zelvor::crypto {

void base64_encode_into(std::span<const std::uint8_t> data, char* out) {
    // EVP_EncodeBlock takes int lengths and writes a NUL after the text; whole groups of 3 bytes
    // keep the pieces joinable. The last piece goes through a small buffer, so that its NUL lands
    // there and not one past `out`.
    constexpr std::size_t kPiece = std::size_t{3} << 28;
    auto encode = [](std::span<const std::uint8_t> piece, char* to) {
        int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(to), piece.data(), static_cast<int>(piece.size()));
        if (len != static_cast<int>(base64_size(piece.size()))) ZELVOR_INTERNAL_FAILURE("Base64 encoding failed");
    };
    const std::size_t head = data.size() >= 3 ? (data.size() - 1) / 3 * 3 : 0;
    for (std::size_t at = 0; at < head; at += kPiece) {
        const std::size_t n = std::min(head - at, kPiece);
        // The NUL after a piece is overwritten by the next one: at least one more group follows.
        encode(data.subspan(at, n), out);
        out += base64_size(n);
    }
    std::array<char, 5> last{};
    encode(data.subspan(head), last.data());
    std::copy_n(last.data(), base64_size(data.size() - head), out);
}

void base64_encode_in_place(std::uint8_t* buffer, std::size_t size) {
    // The text of bytes [3k, 3m) goes to [4k, 4m), at or after where those bytes began, so taking
    // the pieces from the back never overwrites bytes not yet read; each piece is copied out first,
    // as libcrypto's encoder reads and writes front to back.
    constexpr std::size_t kGroups = 1024;
    std::array<std::uint8_t, 3 * kGroups> in;
    std::array<char, 4 * kGroups + 1> out;
    for (std::size_t end = size; end > 0;) {
        const std::size_t start = (end - 1) / in.size() * in.size();
        std::copy(buffer + start, buffer + end, in.begin());
        base64_encode_into(std::span<const std::uint8_t>(in.data(), end - start), out.data());
        std::copy_n(out.data(), base64_size(end - start), reinterpret_cast<char*>(buffer) + start / 3 * 4);
        end = start;
    }
}

std::string base64_encode(std::span<const std::uint8_t> data) {
    std::string out(base64_size(data.size()), '\0');
    base64_encode_into(data, out.data());
    return out;
}

}  // namespace zelvor::crypto
