/*
 * Converts between numbers and the text a JSON value holds: 128-bit integers to plain decimal,
 * doubles to a shortest round-trip form, and text back to an int64 or to the nearest double.
 * float_text reshapes the scientific output of std::to_chars. nearest_double calls
 * decimal_magnitude only when std::from_chars reports a value out of range, to choose between zero
 * and infinity.
 */
#include "json/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace zelvor::json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The power of ten of the leading non-zero digit of a number text (scientific exponent), saturated
// far beyond the double range so that no length of digits can overflow it.
long long decimal_magnitude(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    long long integer_digits = 0;
    // The minimum stands for "no non-zero integer digit yet"; otherwise the count of integer
    // digits before the first non-zero one, so "00123" gives 2 and a magnitude of 5-1-2 = 2.
    long long first_nonzero = std::numeric_limits<long long>::min();
    for (; i < text.size() && is_digit(text[i]); ++i) {
        if (first_nonzero == std::numeric_limits<long long>::min() && text[i] != '0') first_nonzero = integer_digits;
        ++integer_digits;
    }
    long long magnitude = 0;
    if (first_nonzero != std::numeric_limits<long long>::min()) {
        magnitude = integer_digits - 1 - first_nonzero;
    } else {
        // The integer digits are all zero, or there are none, so each zero after the point lowers
        // the magnitude: "0.00123" gives -3.
        magnitude = -1;
        if (i < text.size() && text[i] == '.') ++i;
        for (; i < text.size() && text[i] == '0'; ++i) --magnitude;
    }
    while (i < text.size() && text[i] != 'e' && text[i] != 'E') ++i;
    if (i == text.size()) return magnitude;
    ++i;
    bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    // The cap keeps exponent*10 and the final sum inside long long for any count of exponent
    // digits; "0.00123e5" ends as -3+5 = 2.
    constexpr long long cap = 1'000'000'000'000LL;
    long long exponent = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        exponent = exponent * 10 + (text[i] - '0');
        if (exponent > cap) exponent = cap;
    }
    return magnitude + (negative ? -exponent : exponent);
}

}  // namespace

std::string integer_text(unsigned __int128 v) {
    // Forty bytes hold the 39 digits of the largest unsigned 128-bit value; the do-while writes
    // "0" for zero.
    char buf[40];
    char* end = buf + sizeof buf;
    char* p = end;
    do {
        *--p = static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    } while (v != 0);
    return std::string(p, end);
}

std::string integer_text(__int128 v) {
    if (v >= 0) return integer_text(static_cast<unsigned __int128>(v));
    // Negating in the unsigned type also covers the most negative value.
    std::string out = "-";
    out += integer_text(-static_cast<unsigned __int128>(v));
    return out;
}

std::string float_text(double v) {
    std::string out;
    // std::signbit is also set for -0.0, so negative zero keeps its "-" before "0.0".
    if (std::signbit(v)) out.push_back('-');
    v = std::fabs(v);
    if (v == 0.0) return out + "0.0";

    // std::to_chars without a precision gives the shortest round-trip digits ("1.2345e+20").
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::size_t e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    std::string_view exp_text = sci.substr(e_pos + 1);
    // std::from_chars refuses a leading "+", so "+20" is cut to "20", while "-05" parses as -5.
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    const auto n = static_cast<int>(digits.size());
    // 123.5 arrives as "1.235e+02": digits "1235", exponent 2, three integer digits, giving
    // "123.5"; 100 arrives as "1e+02" and is padded to "100.0".
    if (exponent >= 0 && exponent < 16) {
        int integer_digits = exponent + 1;
        if (n <= integer_digits) {
            out += digits;
            out.append(static_cast<std::size_t>(integer_digits - n), '0');
            out += ".0";
        } else {
            out.append(digits, 0, static_cast<std::size_t>(integer_digits));
            out.push_back('.');
            out.append(digits, static_cast<std::size_t>(integer_digits));
        }
    } else if (exponent < 0 && exponent >= -5) {
        // 0.00001 arrives as "1e-05": "0.", then four zeros, then "1".
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        // 1.5e-7 gives "1.5e-7" and 1e16 gives "1e16"; std::to_string writes no "+" and no leading
        // zeros.
        out.push_back(digits[0]);
        if (n > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        out += std::to_string(exponent);
    }
    return out;
}

std::optional<std::int64_t> integer_text_value(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (!is_digit(c)) return std::nullopt;
    // from_chars takes "-" but not "+".
    std::string_view parsed = text.front() == '+' ? digits : text;
    std::int64_t value = 0;
    auto res = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
    // Digits beyond the int64 range make from_chars report out of range, so "9223372036854775808"
    // gives nullopt.
    if (res.ec != std::errc() || res.ptr != parsed.data() + parsed.size()) return std::nullopt;
    return value;
}

double nearest_double(std::string_view text) {
    double value = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        bool negative = !text.empty() && text.front() == '-';
        // A negative magnitude means the text lies below one, so out of range there is underflow
        // to zero; otherwise it is overflow to infinity.
        double limit = decimal_magnitude(text) < 0 ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -limit : limit;
    }
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::numeric_limits<double>::quiet_NaN();
    return value;
}

}  // namespace zelvor::json
