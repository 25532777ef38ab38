#pragma once
// Reading arbitrary Python objects into the core's JSON data tree.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "arg_kinds.h"
#include "json/json_value.h"
#include "py.h"

namespace zelvor::py {

// Containers (lists, tuples, dicts, sets, sequences, mappings, dataclass instances) may nest this
// deep, the outermost counted; deeper nesting, a container that contains itself included, fails.
inline constexpr std::size_t kMaxBridgeDepth = 512;

// Reads `obj` (borrowed, never changed) into a JSON document. On failure a ValueError with the
// converter's text is set and ErrorAlreadySet is thrown; an exception the interpreter raised on
// the way is replaced by that ValueError ("{ExceptionType}: {text}"). The document's long strings
// are the texts of the encoded objects added to `kept`, which must outlive it.
json::JsonDocument from_py(PyObject* obj, std::vector<Ref>& kept);

// A caller's value read into a document when the body runs (as ReaderArg reads); the body gets the
// document's root, which lives for the call.
struct JsonArg {
    struct Document {
        std::vector<Ref> kept;
        json::JsonDocument document;
        operator json::JsonValue() const { return document.root(); }  // NOLINT: handed on as its root
    };
    static JsonArg from(PyObject* o) { return {o}; }
    PyObject* obj;  // borrowed: the call's arguments hold it
    Document read() const {
        Document d;
        d.document = from_py(obj, d.kept);
        return d;
    }
};

template <>
struct ArgKind<json::JsonValue> : KindIs<JsonArg> {};

// The value of a byte field: a list or tuple whose items are all ints (of the type int itself) from
// 0 to 255 is read straight into `bytes`, which is what the document and the field's array shape
// would make of it; any other value is read into `document`.
struct ByteFieldValue {
    std::optional<std::vector<std::uint8_t>> bytes;
    JsonArg::Document document;
};
ByteFieldValue read_byte_field_value(PyObject* obj);

template <>
struct ArgKind<ByteFieldValue> : KindIs<ReaderArg<read_byte_field_value>> {};

}  // namespace zelvor::py
