#pragma once
// Compact JSON: no white space, object members in the order the tree holds them. The text goes to
// a std::string, or to one of the outputs below.
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "json/json_value.h"

namespace zelvor::json {

// Counts the bytes only, so that a text's exact size can be reserved before it is written.
struct SizeOut {
    std::size_t size = 0;
    void append(std::string_view s) { size += s.size(); }
    void push_back(char) { ++size; }
};

// Hands the text on in pieces of at most a buffer's size, for text that is consumed as it comes
// (hashed) instead of kept. The buffer grows with the text up to its largest size, so that a short
// text takes a small one. What passed through it is wiped when it grows and when the PieceOut goes
// away.
class PieceOut {
public:
    explicit PieceOut(std::function<void(std::string_view)> take);
    ~PieceOut();
    PieceOut(const PieceOut&) = delete;
    PieceOut& operator=(const PieceOut&) = delete;
    void append(std::string_view s) {
        if (s.size() > capacity_ - used_) return append_beyond(s);
        std::memcpy(buffer_.get() + used_, s.data(), s.size());
        used_ += s.size();
    }
    void push_back(char c) {
        if (used_ == capacity_) make_room(1);
        buffer_[used_++] = c;
    }
    // Hands on what is buffered; call it once the text is complete.
    void flush();

private:
    static constexpr std::size_t first_capacity = 256;
    static constexpr std::size_t most_capacity = std::size_t{1} << 16;
    void append_beyond(std::string_view s);
    // Grows the buffer towards room for `more` bytes, or, at its largest, hands on what it holds.
    void make_room(std::size_t more);

    std::function<void(std::string_view)> take_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = first_capacity;
    std::size_t used_ = 0;
    std::size_t used_most_ = 0;  // the most of the buffer ever filled
};

// Writes what it is given to a PieceOut as the inside of a JSON string (escaped as
// append_json_string escapes, without the quotes): a JSON text written as a string of another.
struct StringContentOut {
    PieceOut& out;
    void append(std::string_view s);
    void push_back(char c) { append(std::string_view(&c, 1)); }
};

// A string in double quotes. Escaped are only the double quote, the backslash, and U+0000..U+001F
// (\b \t \n \f \r, the rest as \u00xx in lower-case hex); everything else, "/" and U+007F
// included, is written as its UTF-8 bytes.
template <class Out>
void append_json_string(Out& out, std::string_view s);
// The same without the quotes.
template <class Out>
void append_json_string_content(Out& out, std::string_view s);

// Recursive: trees come from read_json (at most 127 deep) or from the Python bridge, which bounds
// the depth it builds.
template <class Out>
void append_compact(Out& out, JsonValue value);

std::string to_compact(JsonValue value);

extern template void append_json_string(std::string&, std::string_view);
extern template void append_json_string(SizeOut&, std::string_view);
extern template void append_json_string(PieceOut&, std::string_view);
extern template void append_compact(std::string&, JsonValue);
extern template void append_compact(SizeOut&, JsonValue);
extern template void append_compact(PieceOut&, JsonValue);
extern template void append_compact(StringContentOut&, JsonValue);

}  // namespace zelvor::json
