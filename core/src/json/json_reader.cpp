// Our own reader: the kept number text, the depth limit and the surrogate rules are stricter than
// any JSON library offers.
#include "json/json_reader.h"

#include <array>
#include <stdexcept>

#include "json/json_builder.h"
#include "text/text.h"
#include "unicode/utf8.h"

namespace zelvor::json {

// The column is 1-based and counts bytes, as error() computes it.
std::string ReadError::describe() const {
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The bytes that end a run of plain string content: the quote, the backslash and U+0000..U+001F.
constexpr std::array<bool, 256> string_stops = [] {
    // The table is indexed by byte value. Bytes from 0x80 up stay false, so UTF-8 sequences are
    // copied in a plain run as they stand.
    std::array<bool, 256> stops{};
    for (int b = 0; b < 0x20; ++b) stops[b] = true;
    stops['"'] = stops['\\'] = true;
    return stops;
}();

using Text = JsonBuilder::Text;

// Numbers and strings without escapes stay slices of the text; only decoded strings and rewritten
// numbers are copied, into the document's arena.
class Reader {
public:
    // The second argument tells the builder whether the text is Secret. Slices taken later are
    // offsets into `text`.
    Reader(std::string_view text, Source source) : s_(text), out_(text, source == Source::Secret) {}

    std::expected<JsonDocument, ReadError> run();

private:
    // What reading one step of the text left: a failure, a container opened, a value complete, the
    // next item due, or the whole value read.
    enum class Step { Failed, Opened, Complete, Next, Finished };

    std::expected<JsonDocument, ReadError> read();
    Step start_value();
    Step close_after_value();
    bool at_end() const { return pos_ >= s_.size(); }
    void skip_white_space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }
    void skip_digits() {
        while (pos_ < s_.size() && is_digit(s_[pos_])) ++pos_;
    }
    // The cast to unsigned char keeps a byte above 0x7F from becoming a negative index where char
    // is signed.
    void skip_plain_string() {
        while (pos_ < s_.size() && !string_stops[static_cast<unsigned char>(s_[pos_])]) ++pos_;
    }
    // Only a static message is stored. error() later derives line and column from pos_, so pos_
    // must be left on the offending byte.
    bool fail(const char* message) {
        error_ = message;
        return false;
    }
    Step fail_step(const char* message) {
        error_ = message;
        return Step::Failed;
    }
    std::unexpected<ReadError> error() const;

    bool read_scalar();
    bool read_literal(std::string_view word);
    bool read_number();
    bool read_string(Text kind);
    bool read_hex4(char32_t& out);
    bool read_escape(std::string& out);
    bool read_key();

    std::string_view s_;
    JsonBuilder out_;
    std::size_t pos_ = 0;
    // Holds the literal message set by fail or fail_step.
    const char* error_ = "";
    std::array<bool, max_nesting_depth> is_object_at_{};  // each open container, the outermost first
    // Counts only open containers that have at least one item. An empty `[]` or `{}` opens and
    // closes within start_value and never raises it.
    std::size_t depth_ = 0;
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

// A std::length_error that escapes the builder is reported as "too many values" at the position
// reached.
std::expected<JsonDocument, ReadError> Reader::run() {
    try {
        return read();
    } catch (const std::length_error&) {
        fail("too many values");
        return error();
    }
}

// Uses its own stack instead of recursion: each pass starts one value, then closes every container
// the following brackets close. Example: "[[1]]" opens twice and completes 1; close_after_value
// then closes both arrays and returns Finished.
std::expected<JsonDocument, ReadError> Reader::read() {
    for (;;) {
        switch (start_value()) {
            case Step::Failed: return error();
            case Step::Opened: continue;  // the first item of a container comes next
            default: break;
        }
        switch (close_after_value()) {
            case Step::Failed: return error();
            case Step::Finished: return out_.finish();
            default: break;  // the next item of an open container comes next
        }
    }
}

// When an object returns Opened, its first key and colon have already been read, so the next
// start_value reads a member's value.
Reader::Step Reader::start_value() {
    skip_white_space();
    if (at_end()) return fail_step("EOF while parsing a value");
    const char open = s_[pos_];
    if (open != '[' && open != '{') return read_scalar() ? Step::Complete : Step::Failed;
    // The limit is checked before the bracket is consumed, so even an empty container one level
    // too deep fails.
    if (depth_ >= max_nesting_depth) return fail_step("recursion limit exceeded");
    ++pos_;
    const bool is_object = open == '{';
    if (is_object) out_.begin_object();
    else out_.begin_array();
    skip_white_space();
    if (!at_end() && s_[pos_] == (is_object ? '}' : ']')) {
        ++pos_;
        if (is_object) out_.end_object();
        else out_.end_array();
        return Step::Complete;
    }
    // Only a non-empty container is pushed. Its slot records whether the closing bracket is `}` or
    // `]`.
    is_object_at_[depth_++] = is_object;
    if (is_object && !read_key()) return Step::Failed;
    return Step::Opened;
}

Reader::Step Reader::close_after_value() {
    for (;;) {
        skip_white_space();
        // At depth 0 the whole value has been read, and anything but white space after it fails.
        // "01" also ends here, because read_number stops after the 0.
        if (depth_ == 0) return at_end() ? Step::Finished : fail_step("trailing characters");
        const bool is_object = is_object_at_[depth_ - 1];
        if (at_end()) return fail_step(is_object ? "EOF while parsing an object" : "EOF while parsing a list");
        const char c = s_[pos_];
        if (c == ',') {
            ++pos_;
            if (is_object && !read_key()) return Step::Failed;
            return Step::Next;
        }
        // A trailing comma is caught elsewhere: after the comma, start_value or read_key meets the
        // bracket and fails ("[1,]" gives "expected value").
        if (c != (is_object ? '}' : ']')) return fail_step(is_object ? "expected `,` or `}`" : "expected `,` or `]`");
        ++pos_;
        // Closing pops one level and loops, so several closing brackets in a row are handled in
        // one call.
        --depth_;
        if (is_object) out_.end_object();
        else out_.end_array();
    }
}

// Reads a member's key and its colon; white space may surround the key.
bool Reader::read_key() {
    skip_white_space();
    if (at_end()) return fail("EOF while parsing an object");
    if (s_[pos_] != '"') return fail("key must be a string");
    if (!read_string(Text::Key)) return false;
    skip_white_space();
    if (at_end()) return fail("EOF while parsing an object");
    if (s_[pos_] != ':') return fail("expected `:`");
    ++pos_;
    return true;
}

// Precondition: pos_ is inside the text, because start_value checks at_end before calling.
bool Reader::read_scalar() {
    switch (s_[pos_]) {
        case 'n':
            if (!read_literal("null")) return false;
            out_.null();
            return true;
        case 't':
            if (!read_literal("true")) return false;
            out_.boolean(true);
            return true;
        case 'f':
            if (!read_literal("false")) return false;
            out_.boolean(false);
            return true;
        case '"':
            return read_string(Text::String);
        default:
            if (s_[pos_] == '-' || is_digit(s_[pos_])) return read_number();
            return fail("expected value");
    }
}

// substr stops at the end of the text, so a truncated word such as "tru" compares unequal and
// fails instead of reading past the end.
bool Reader::read_literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return fail("expected ident");
    pos_ += word.size();
    return true;
}

// Checks the JSON number grammar byte by byte and records the text without converting it, so there
// is no range limit.
bool Reader::read_number() {
    const std::size_t start = pos_;
    if (s_[pos_] == '-') ++pos_;
    if (at_end() || !is_digit(s_[pos_])) return fail("invalid number");
    // A leading 0 ends the integer part. A digit after it is left to the caller, which rejects it.
    if (s_[pos_] == '0') ++pos_;
    else skip_digits();
    bool integral = true;
    if (!at_end() && s_[pos_] == '.') {
        integral = false;
        ++pos_;
        if (at_end() || !is_digit(s_[pos_])) return fail("invalid number");
        skip_digits();
    }
    std::size_t exponent = 0;  // where the exponent's letter is, if there is one
    bool sign_given = false;
    if (!at_end() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
        integral = false;
        exponent = pos_++;
        sign_given = !at_end() && (s_[pos_] == '+' || s_[pos_] == '-');
        if (sign_given) ++pos_;
        if (at_end() || !is_digit(s_[pos_])) return fail("invalid number");
        skip_digits();
    }
    // JSON allows neither leading zeros nor "+", so "-0" is the only integer whose 64-bit value
    // is written otherwise.
    if (integral && s_.substr(start, pos_ - start) == "-0") {
        // Only the "0" after the minus sign is kept, as a slice.
        out_.source_text(Text::Number, start + 1, 1);
    } else if (exponent == 0 || (s_[exponent] == 'e' && sign_given)) {
        // exponent is 0 only when there is no exponent, since the letter always follows at least
        // one digit. A lower-case e with its sign, as in "1e-5", is kept as written.
        out_.source_text(Text::Number, start, pos_ - start);
    } else {
        // The exponent is rewritten to a lower-case e with an explicit sign: "1E2" becomes "1e+2"
        // and "2.5E-3" becomes "2.5e-3".
        std::string& arena = out_.arena();
        const std::size_t offset = arena.size();
        arena.append(s_, start, exponent - start);
        arena.push_back('e');
        if (!sign_given) arena.push_back('+');
        arena.append(s_, exponent + 1, pos_ - exponent - 1);
        // Only the start is passed; the number is what was appended to the arena after offset.
        out_.arena_text(Text::Number, offset);
    }
    return true;
}

// Precondition: pos_ is on the opening quote. A string without escapes stays a slice of the
// source; the first backslash or control byte switches to decoding into the arena.
bool Reader::read_string(Text kind) {
    ++pos_;  // the opening quote
    const std::size_t start = pos_;
    skip_plain_string();
    if (at_end()) return fail("EOF while parsing a string");
    if (s_[pos_] == '"') {
        out_.source_text(kind, start, pos_ - start);
        ++pos_;
        return true;
    }
    std::string& arena = out_.arena();
    const std::size_t offset = arena.size();
    // The plain run before the first escape is copied first.
    arena.append(s_, start, pos_ - start);
    for (;;) {
        const char c = s_[pos_];
        if (c == '"') {
            ++pos_;
            out_.arena_text(kind, offset);
            return true;
        }
        // skip_plain_string stops on a quote, a backslash or a byte below 0x20, so only a control
        // byte reaches this failure.
        if (c != '\\') return fail("control character (\\u0000-\\u001F) found while parsing a string");
        ++pos_;
        if (!read_escape(arena)) return false;
        // The next plain run is copied in one append rather than byte by byte.
        const std::size_t run = pos_;
        skip_plain_string();
        arena.append(s_, run, pos_ - run);
        if (at_end()) return fail("EOF while parsing a string");
    }
}

// Precondition: pos_ is just past the backslash. The decoded bytes are written to out as UTF-8.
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
        // Steps back so the error column points at the escape letter.
        default: --pos_; return fail("invalid escape");
    }
    char32_t cp = 0;
    if (!read_hex4(cp)) return false;
    // A trailing surrogate is accepted only as the second half of a pair.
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

// Reads exactly four hex digits, most significant first: "00e9" gives 0xE9.
bool Reader::read_hex4(char32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
        if (at_end()) return fail("EOF while parsing a string");
        int d = text::hex_value(s_[pos_]);
        if (d < 0) return fail("invalid escape");
        out = (out << 4) | static_cast<char32_t>(d);
        ++pos_;
    }
    return true;
}

}  // namespace

// Each call uses a fresh Reader. The document it returns refers to `text` for its slices.
std::expected<JsonDocument, ReadError> read_json(std::string_view text, Source source) {
    return Reader(text, source).run();
}

}  // namespace zelvor::json
