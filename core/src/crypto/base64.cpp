#include "crypto/base64.h"

#include <openssl/evp.h>

#include <algorithm>

#include "error/error.h"

namespace zelvor::crypto {

std::string base64_encode(std::span<const std::uint8_t> data) {
    // EVP_EncodeBlock takes int lengths; whole groups of 3 bytes keep the pieces joinable.
    constexpr std::size_t kPiece = std::size_t{3} << 28;
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    std::size_t written = 0;
    while (!data.empty()) {
        std::size_t n = std::min(data.size(), kPiece);
        int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written), data.data(),
                                  static_cast<int>(n));
        if (len != static_cast<int>(4 * ((n + 2) / 3))) ZELVOR_INTERNAL_FAILURE("Base64 encoding failed");
        written += static_cast<std::size_t>(len);
        data = data.subspan(n);
    }
    return out;
}

}  // namespace zelvor::crypto
