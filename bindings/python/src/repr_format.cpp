#include "repr_format.h"

#include "class_info.h"
#include "error/error.h"
#include "text/text.h"
#include "unicode/utf8.h"

namespace zelvor::py {

namespace {

[[noreturn]] void bad_format(const ClassInfo& info, const char* problem) {
    ZELVOR_INTERNAL_FAILURE(std::string("the repr of ") + info.name + " " + problem);
}

std::size_t field_index(const ClassInfo& info, std::string_view name) {
    for (std::size_t i = 0; i < info.fields.size(); ++i)
        if (name == info.fields[i].name) return i;
    bad_format(info, "names an unknown field");
}

// The operation a placeholder names, and the field path after its word.
ReprOp read_op(std::string_view& placeholder) {
    constexpr std::pair<std::string_view, ReprOp> kWords[] = {
        {"len ", ReprOp::Len}, {"bytes ", ReprOp::Bytes}, {"chars ", ReprOp::Chars}, {"first10 ", ReprOp::First10}};
    for (const auto& [word, op] : kWords) {
        if (placeholder.starts_with(word)) {
            placeholder.remove_prefix(word.size());
            return op;
        }
    }
    if (placeholder.ends_with(":?")) {
        placeholder.remove_suffix(2);
        return ReprOp::Debug;
    }
    return ReprOp::Plain;
}

// Reads one placeholder (the text between the braces) and checks that its field can fill it.
void read_placeholder(ReprPiece& piece, const ClassInfo& info, std::string_view placeholder,
                      const std::vector<ClassInfo>& all) {
    piece.placeholder = true;
    piece.op = read_op(placeholder);
    const ClassInfo* owner = &info;
    while (true) {
        const std::size_t dot = placeholder.find('.');
        const std::size_t index = field_index(*owner, placeholder.substr(0, dot));
        if (piece.depth == piece.path.size()) bad_format(info, "nests too deep");
        piece.path[piece.depth++] = index;
        const FieldInfo& f = owner->fields[index];
        if (dot == std::string_view::npos) {
            if ((f.ops & bit(piece.op)) == 0) bad_format(info, "misreads a field");
            return;
        }
        if (f.nested == kNoClass) bad_format(info, "misreads a field");
        owner = &all.at(f.nested);
        placeholder.remove_prefix(dot + 1);
    }
}

}  // namespace

std::vector<ReprPiece> read_repr(const ClassInfo& info, const std::vector<ClassInfo>& all) {
    std::vector<ReprPiece> pieces;
    std::string_view format = info.repr_format;
    while (!format.empty()) {
        ReprPiece piece;
        const std::size_t open = format.find('{');
        piece.literal = format.substr(0, open);
        if (open == std::string_view::npos) {
            format = {};
        } else {
            const std::size_t close = format.find('}', open);
            if (close == std::string_view::npos) bad_format(info, "is not closed");
            read_placeholder(piece, info, format.substr(open + 1, close - open - 1), all);
            format.remove_prefix(close + 1);
        }
        pieces.push_back(piece);
    }
    return pieces;
}

std::string render_repr(const ClassInfo& info, const void* value) {
    std::string out;
    for (const ReprPiece& piece : info.repr) {
        out.append(piece.literal);
        if (!piece.placeholder) continue;
        const ClassInfo* owner = &info;
        const void* member = value;
        const FieldInfo* f = nullptr;
        for (std::size_t i = 0; i < piece.depth; ++i) {
            if (f != nullptr) owner = &class_info(f->nested);
            f = &owner->fields[piece.path[i]];
            member = f->member(member);
        }
        f->render(out, member, piece.op);
    }
    return out;
}

void append_plain(std::string& out, std::string_view s) { out.append(s); }
void append_plain(std::string& out, std::int64_t v) { out += std::to_string(v); }
void append_plain(std::string& out, std::uint64_t v) { out += std::to_string(v); }
void append_plain(std::string& out, bool v) { out += v ? "true" : "false"; }

void append_debug(std::string& out, std::string_view s) { text::append_debug_quoted(out, s); }

void append_debug(std::string& out, const std::vector<std::string>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        text::append_debug_quoted(out, items[i]);
    }
    out += ']';
}

void append_first_chars(std::string& out, std::string_view s, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t n = 0; n < count && end < s.size(); ++n) unicode::next_code_point(s, end);
    out.append(s.substr(0, end));
}

std::size_t char_count(std::string_view s) { return text::count_code_points(s); }

}  // namespace zelvor::py
