/*
 * Reads a class's repr format once into pieces and renders values from them. read_repr splits the
 * format and resolves each placeholder's dotted path field by field, following a field's nested
 * class at each dot. render_repr then appends each literal and walks the stored member accessors
 * down from the value. A bad format is rejected by bad_repr while reading, so rendering assumes
 * the pieces are checked.
 */
#include "class_info.h"

namespace zelvor::py {

namespace {

// A linear search by name. An unknown name never returns here.
std::size_t field_index(const ClassInfo& info, std::string_view name) {
    for (std::size_t i = 0; i < info.fields.size(); ++i)
        if (name == info.fields[i].name) return i;
    bad_repr(info.name, "names an unknown field");
}

// Resolves a placeholder's field path and checks that its field can fill it.
void read_placeholder(ReprPiece& piece, const ClassInfo& info, std::string_view path, const std::vector<ClassInfo>& all) {
    piece.placeholder = true;
    const ClassInfo* owner = &info;
    while (true) {
        const std::size_t dot = path.find('.');
        const FieldInfo& f = owner->fields[field_index(*owner, path.substr(0, dot))];
        // The path has two slots, so "a.b" fits and "a.b.c" is rejected.
        if (piece.depth == piece.path.size()) bad_repr(info.name, "nests too deep");
        piece.path[piece.depth++] = &f;
        if (dot == std::string_view::npos) {
            // Only the final field must support the op. The fields before it must hold nested
            // results.
            if ((f.ops & bit(piece.op)) == 0) bad_repr(info.name, "misreads a field");
            return;
        }
        if (f.nested == kNoClass) bad_repr(info.name, "misreads a field");
        owner = &all.at(f.nested);
        path.remove_prefix(dot + 1);
    }
}

}  // namespace

std::vector<ReprPiece> read_repr(const ClassInfo& info, const std::vector<ClassInfo>& all) {
    std::vector<ReprPiece> pieces;
    for (const ReprToken& token : split_repr(info.name, info.repr_format)) {
        ReprPiece piece;
        piece.literal = token.literal;
        piece.op = token.op;
        if (token.placeholder) read_placeholder(piece, info, token.path, all);
        pieces.push_back(piece);
    }
    return pieces;
}

std::string render_repr(const ClassInfo& info, const void* value) {
    std::string out;
    for (const ReprPiece& piece : info.repr) {
        out.append(piece.literal);
        if (!piece.placeholder) continue;
        const void* member = value;
        // For the path {a, b}, member moves from the value to a's address, then to b's address
        // inside a's result.
        for (std::size_t i = 0; i < piece.depth; ++i) member = piece.path[i]->member(member);
        piece.path[piece.depth - 1]->render(out, member, piece.op);
    }
    return out;
}

}  // namespace zelvor::py
