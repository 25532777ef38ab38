#pragma once
// What the Python types need to know of each result class, built once from the class table
// (result_classes.h): every field's getter, repr renderer and member access, over the class's
// value as `const void*`, and the class's repr format read against its fields.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "py.h"
#include "repr_format.h"

namespace zelvor::py {

struct FieldInfo {
    const char* name;
    const void* (*member)(const void* value);  // the member's address in the class's value
    PyObject* (*get)(const void* member);      // a new object of the member
    void (*render)(std::string& out, const void* member, ReprOp op);
    unsigned ops;        // the ReprOp bits the member can be rendered with
    std::size_t nested;  // the class of a member that is a result itself, else kNoClass
    // The bytes of a text member, compared by value equality; NULL for other members.
    std::string_view (*text)(const void* member);
};

inline constexpr std::size_t kNoClass = static_cast<std::size_t>(-1);

// Literal text, then the placeholder that follows it (if any): the fields it reads, from the
// class's value down (a field, or a field of the result that a field holds).
struct ReprPiece {
    std::string_view literal;
    bool placeholder = false;
    ReprOp op = ReprOp::Plain;
    std::array<const FieldInfo*, 2> path{};
    std::size_t depth = 0;
};

struct ClassInfo {
    const char* name;
    const char* repr_format;
    const char* doc;
    bool by_value;
    std::size_t size;  // of the value
    void (*destroy)(void* value);
    std::vector<FieldInfo> fields;
    std::vector<ReprPiece> repr;  // the repr format, read and checked against the fields once
    std::size_t index = 0;        // in the class table, and in each interpreter's classes (class_types.h)
};

// The pieces of the class's format, checked against its fields and those of the classes in `all`
// (whose fields are in place and stay there: the pieces point at them).
std::vector<ReprPiece> read_repr(const ClassInfo& info, const std::vector<ClassInfo>& all);
std::string render_repr(const ClassInfo& info, const void* value);

}  // namespace zelvor::py
