#include "text/utf8_check.h"

namespace zelvor::text {

std::string Utf8Error::display() const {
    if (error_len)
        return "invalid utf-8 sequence of " + std::to_string(*error_len) + " bytes from index " +
               std::to_string(valid_up_to);
    return "incomplete utf-8 byte sequence from index " + std::to_string(valid_up_to);
}

std::optional<Utf8Error> check_utf8(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t first = bytes[i];
        if (first < 0x80) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        auto invalid = [&](std::size_t len) { return Utf8Error{start, len}; };
        auto incomplete = [&] { return Utf8Error{start, std::nullopt}; };
        auto continuation = [](std::uint8_t b) { return (b & 0xC0) == 0x80; };
        std::size_t width = first >= 0xC2 && first <= 0xDF ? 2 : first >= 0xE0 && first <= 0xEF ? 3
                            : first >= 0xF0 && first <= 0xF4                                   ? 4
                                                                                               : 0;
        if (width == 0) return invalid(1);
        if (start + 1 >= n) return incomplete();
        // The second byte's range excludes overlong forms, surrogates and values above U+10FFFF.
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (first == 0xE0) lo = 0xA0;
        else if (first == 0xED) hi = 0x9F;
        else if (first == 0xF0) lo = 0x90;
        else if (first == 0xF4) hi = 0x8F;
        if (bytes[start + 1] < lo || bytes[start + 1] > hi) return invalid(1);
        for (std::size_t k = 2; k < width; ++k) {
            if (start + k >= n) return incomplete();
            if (!continuation(bytes[start + k])) return invalid(k);
        }
        i = start + width;
    }
    return std::nullopt;
}

}  // namespace zelvor::text
