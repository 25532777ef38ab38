#pragma once
// What the Python types need to know of each result class, built once from the class table:
// every field's getter, repr renderer and member access, over the class's value as `const void*`.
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

struct ClassInfo {
    const char* name;
    const char* repr_format;
    const char* doc;
    bool by_value;
    std::size_t size;  // of the value
    void (*destroy)(void* value);
    std::vector<FieldInfo> fields;
    std::vector<ReprPiece> repr;  // the repr format, read and checked against the fields once
};

// Built on first use; a table that does not check out is an internal failure.
const ClassInfo& class_info(std::size_t cls);
std::size_t class_count();

}  // namespace zelvor::py
