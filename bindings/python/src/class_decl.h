#pragma once
// The vocabulary of the result-class table: a class is declared over a core struct by its name,
// its repr format and its fields (attribute name and member).
#include <cstddef>
#include <tuple>

namespace zelvor::py {

// How an attribute reads its member: as the member is, or as the text a secret holds.
enum class Read { AsIs, SecretText };
inline constexpr Read secret_text = Read::SecretText;

template <class S, class M>
struct FieldDecl {
    using owner = S;
    using member_type = M;
    const char* name;
    M S::*member;
    Read read;
};

template <class S, class M>
constexpr FieldDecl<S, M> field(const char* name, M S::*member, Read read = Read::AsIs) {
    return {name, member, read};
}

template <class S, class... Fields>
struct ClassDecl {
    using type = S;
    const char* name;
    const char* repr;  // in the language of repr_format.h
    std::tuple<Fields...> fields;
    const char* doc = nullptr;
    bool by_value = false;  // value equality over every field (in constant time), no hash

    constexpr ClassDecl with_doc(const char* text) const {
        ClassDecl c = *this;
        c.doc = text;
        return c;
    }
    constexpr ClassDecl compared_by_value() const {
        ClassDecl c = *this;
        c.by_value = true;
        return c;
    }
};

template <class S, class... M>
constexpr ClassDecl<S, FieldDecl<S, M>...> cls(const char* name, const char* repr, FieldDecl<S, M>... fields) {
    return {name, repr, {fields...}};
}

}  // namespace zelvor::py
