#pragma once
// Reading arbitrary Python objects into the core's JSON data tree.
#include <cstddef>

#include "arg_kinds.h"
#include "json/json_value.h"
#include "py.h"

namespace zelvor::py {

// Containers (lists, tuples, dicts, sets, sequences, mappings, dataclass instances) may nest this
// deep, the outermost counted; deeper nesting, a container that contains itself included, fails.
inline constexpr std::size_t kMaxBridgeDepth = 512;

// Reads `obj` (borrowed, never changed) into a JSON document. On failure a ValueError with the
// converter's text is set and ErrorAlreadySet is thrown; an exception the interpreter raised on
// the way is replaced by that ValueError ("{ExceptionType}: {text}").
json::JsonDocument from_py(PyObject* obj);

// A caller's value read into a document when the body runs (as ReaderArg reads); the body gets the
// document's root, which lives for the call.
struct JsonArg {
    struct Document {
        json::JsonDocument document;
        operator json::JsonValue() const { return document.root(); }  // NOLINT: handed on as its root
    };
    static JsonArg from(PyObject* o) { return {o}; }
    PyObject* obj;  // borrowed: the call's arguments hold it
    Document read() const { return {from_py(obj)}; }
};

template <>
struct ArgKind<json::JsonValue> : KindIs<JsonArg> {};

}  // namespace zelvor::py
