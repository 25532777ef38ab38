// Our own reader: the kept number text, the depth limit and the surrogate rules are stricter than
// any JSON library offers.
#include "json/json_reader.h"

#include <charconv>
#include <cstdint>
#include <system_error>
#include <type_traits>
#include <vector>

#include "unicode/utf8.h"

namespace zelvor::json {

std::string ReadError::describe() const {
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An integer text that fits a 64-bit integer, in plain decimal (only "-0" differs from JSON's own
// integer form).
void rewrite_integer(std::string& text) {
    if (text.size() > 20) return;
    char buf[24];
    const char* first = text.data();
    const char* last = first + text.size();
    std::int64_t s = 0;
    auto rs = std::from_chars(first, last, s);
    if (rs.ec == std::errc() && rs.ptr == last) {
        text.assign(buf, std::to_chars(buf, buf + sizeof buf, s).ptr);
        return;
    }
    std::uint64_t u = 0;
    auto ru = std::from_chars(first, last, u);
    if (ru.ec == std::errc() && ru.ptr == last) text.assign(buf, std::to_chars(buf, buf + sizeof buf, u).ptr);
}

// Object members stay where they are when their map moves, so the pointers collected for repeated
// keys stay valid while the tree is assembled, as long as no move falls back to a copy.
static_assert(std::is_nothrow_move_constructible_v<JsonValue> && std::is_nothrow_move_assignable_v<JsonValue>);

class Reader {
public:
    Reader(std::string_view text, std::vector<const JsonValue*>* repeated) : s_(text), repeated_(repeated) {}

    std::expected<JsonValue, ReadError> run();

private:
    struct Frame {
        JsonValue container;
        std::string key;  // the member whose value is being read (objects)
    };

    bool at_end() const { return pos_ >= s_.size(); }
    void skip_white_space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }
    bool fail(const char* message) {
        error_ = message;
        return false;
    }
    std::unexpected<ReadError> error() const;

    // Drops what was listed inside a value that a later member of the same key replaces.
    void forget_repeats_in(const JsonValue& v);
    bool read_scalar(JsonValue& out);
    bool read_literal(std::string_view word);
    bool read_number(JsonValue& out);
    bool read_string(std::string& out);
    bool read_hex4(char32_t& out);
    bool read_escape(std::string& out);
    bool read_key(std::string& key);
    void append_digits(std::string& out) {
        std::size_t start = pos_;
        while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
        out.append(s_, start, pos_ - start);
    }

    std::string_view s_;
    std::vector<const JsonValue*>* repeated_;
    std::size_t pos_ = 0;
    const char* error_ = "";
};

std::unexpected<ReadError> Reader::error() const {
    ReadError e{error_, 1, 1};
    std::size_t end = pos_ < s_.size() ? pos_ : s_.size();
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (s_[i] == '\n') {
            ++e.line;
            line_start = i + 1;
        }
    }
    e.column = end - line_start + 1;
    return std::unexpected(std::move(e));
}

std::expected<JsonValue, ReadError> Reader::run() {
    std::vector<Frame> stack;
    JsonValue value;
    for (;;) {
        // A value starts here.
        skip_white_space();
        if (at_end()) {
            fail("EOF while parsing a value");
            return error();
        }
        const char open = s_[pos_];
        if (open == '[' || open == '{') {
            if (stack.size() >= max_nesting_depth) {
                fail("recursion limit exceeded");
                return error();
            }
            ++pos_;
            const bool is_object = open == '{';
            stack.push_back(Frame{is_object ? JsonValue::object() : JsonValue::array(), {}});
            skip_white_space();
            if (!at_end() && s_[pos_] == (is_object ? '}' : ']')) {
                ++pos_;
                value = std::move(stack.back().container);
                stack.pop_back();
            } else {
                if (is_object && !read_key(stack.back().key)) return error();
                continue;
            }
        } else if (!read_scalar(value)) {
            return error();
        }

        // A value is complete: place it in its container and close what ends here.
        for (;;) {
            if (stack.empty()) {
                skip_white_space();
                if (!at_end()) {
                    fail("trailing characters");
                    return error();
                }
                return value;
            }
            Frame& top = stack.back();
            const bool is_object = top.container.kind() == JsonValue::Kind::Object;
            if (is_object) {
                auto [member, added] = top.container.if_object()->try_emplace(std::move(top.key), std::move(value));
                if (!added) {
                    if (repeated_ != nullptr) {
                        forget_repeats_in(member->second);
                        repeated_->push_back(&member->second);
                    }
                    member->second = std::move(value);
                }
            } else {
                top.container.if_array()->push_back(std::move(value));
            }
            skip_white_space();
            if (at_end()) {
                fail(is_object ? "EOF while parsing an object" : "EOF while parsing a list");
                return error();
            }
            const char c = s_[pos_];
            if (c == ',') {
                ++pos_;
                if (is_object && !read_key(top.key)) return error();
                break;
            }
            if (c == (is_object ? '}' : ']')) {
                ++pos_;
                value = std::move(top.container);
                stack.pop_back();
                continue;
            }
            fail(is_object ? "expected `,` or `}`" : "expected `,` or `]`");
            return error();
        }
    }
}

void Reader::forget_repeats_in(const JsonValue& v) {
    if (const JsonValue::Object* members = v.if_object()) {
        for (const auto& [key, member] : *members) {
            std::erase(*repeated_, &member);
            forget_repeats_in(member);
        }
    } else if (const JsonValue::Array* items = v.if_array()) {
        for (const JsonValue& item : *items) forget_repeats_in(item);
    }
}

bool Reader::read_key(std::string& key) {
    skip_white_space();
    if (at_end()) return fail("EOF while parsing an object");
    if (s_[pos_] != '"') return fail("key must be a string");
    if (!read_string(key)) return false;
    skip_white_space();
    if (at_end()) return fail("EOF while parsing an object");
    if (s_[pos_] != ':') return fail("expected `:`");
    ++pos_;
    return true;
}

bool Reader::read_scalar(JsonValue& out) {
    switch (s_[pos_]) {
        case 'n':
            if (!read_literal("null")) return false;
            out = JsonValue::null();
            return true;
        case 't':
            if (!read_literal("true")) return false;
            out = JsonValue::boolean(true);
            return true;
        case 'f':
            if (!read_literal("false")) return false;
            out = JsonValue::boolean(false);
            return true;
        case '"': {
            std::string text;
            if (!read_string(text)) return false;
            out = JsonValue::string(std::move(text));
            return true;
        }
        default:
            if (s_[pos_] == '-' || is_digit(s_[pos_])) return read_number(out);
            return fail("expected value");
    }
}

bool Reader::read_literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return fail("expected ident");
    pos_ += word.size();
    return true;
}

bool Reader::read_number(JsonValue& out) {
    std::string text;
    if (s_[pos_] == '-') {
        text.push_back('-');
        ++pos_;
    }
    if (at_end() || !is_digit(s_[pos_])) return fail("invalid number");
    if (s_[pos_] == '0') {
        text.push_back('0');
        ++pos_;
    } else {
        append_digits(text);
    }
    bool integral = true;
    if (!at_end() && s_[pos_] == '.') {
        integral = false;
        text.push_back('.');
        ++pos_;
        if (at_end() || !is_digit(s_[pos_])) return fail("invalid number");
        append_digits(text);
    }
    if (!at_end() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
        integral = false;
        text.push_back('e');
        ++pos_;
        if (!at_end() && (s_[pos_] == '+' || s_[pos_] == '-')) {
            text.push_back(s_[pos_]);
            ++pos_;
        } else {
            text.push_back('+');
        }
        if (at_end() || !is_digit(s_[pos_])) return fail("invalid number");
        append_digits(text);
    }
    if (integral) rewrite_integer(text);
    out = JsonValue::number(std::move(text));
    return true;
}

bool Reader::read_string(std::string& out) {
    out.clear();
    ++pos_;  // the opening quote
    for (;;) {
        std::size_t start = pos_;
        while (pos_ < s_.size()) {
            auto b = static_cast<unsigned char>(s_[pos_]);
            if (b == '"' || b == '\\' || b < 0x20) break;
            ++pos_;
        }
        out.append(s_, start, pos_ - start);
        if (at_end()) return fail("EOF while parsing a string");
        const char c = s_[pos_];
        if (c == '"') {
            ++pos_;
            return true;
        }
        if (c != '\\') return fail("control character (\\u0000-\\u001F) found while parsing a string");
        ++pos_;
        if (!read_escape(out)) return false;
    }
}

bool Reader::read_escape(std::string& out) {
    if (at_end()) return fail("EOF while parsing a string");
    const char e = s_[pos_++];
    switch (e) {
        case '"': out.push_back('"'); return true;
        case '\\': out.push_back('\\'); return true;
        case '/': out.push_back('/'); return true;
        case 'b': out.push_back('\b'); return true;
        case 'f': out.push_back('\f'); return true;
        case 'n': out.push_back('\n'); return true;
        case 'r': out.push_back('\r'); return true;
        case 't': out.push_back('\t'); return true;
        case 'u': break;
        default: --pos_; return fail("invalid escape");
    }
    char32_t cp = 0;
    if (!read_hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (s_.substr(pos_, 2) != "\\u") return fail("lone leading surrogate in hex escape");
        pos_ += 2;
        char32_t low = 0;
        if (!read_hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    unicode::append_utf8(out, cp);
    return true;
}

bool Reader::read_hex4(char32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
        if (at_end()) return fail("EOF while parsing a string");
        int d = hex_digit_value(s_[pos_]);
        if (d < 0) return fail("invalid escape");
        out = (out << 4) | static_cast<char32_t>(d);
        ++pos_;
    }
    return true;
}

}  // namespace

std::expected<JsonValue, ReadError> read_json(std::string_view text) { return Reader(text, nullptr).run(); }

std::expected<JsonValue, ReadError> read_json(std::string_view text, std::vector<const JsonValue*>& repeated) {
    repeated.clear();
    return Reader(text, &repeated).run();
}

}  // namespace zelvor::json
