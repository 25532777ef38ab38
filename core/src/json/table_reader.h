#pragma once
// Reading the compiled-in tables: the fields a table knows are read strictly (their kind, a key
// given twice, a missing one), every other key is ignored. A failure is a text naming the problem
// and where it is ("missing field `flags` at behavior_patterns[1]").
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/json_value.h"

namespace zelvor::json {

// The failure text, or nothing when the reading went well.
using TableFailure = std::optional<std::string>;

// A value of a table document and its place in it.
class TableNode {
public:
    using ReadItem = std::function<TableFailure(const TableNode&)>;
    using ReadField = std::function<TableFailure(std::size_t index, const TableNode&)>;

    // `message`, followed by " at " and the place unless this is the whole document.
    std::string failure(std::string message) const;

    TableFailure read_text(std::string& out) const;
    TableFailure read_u64(std::uint64_t& out) const;
    TableFailure read_bool(bool& out) const;
    // A list of any length, read item by item.
    TableFailure read_list(const ReadItem& item) const;
    // An array of exactly `size` values.
    TableFailure read_tuple(std::size_t size, const ReadField& item) const;
    // A row of the named record: an object (fields in any order, other keys ignored, a field given
    // twice refused) or an array of exactly its fields in declaration order. `field` reads the
    // value of the field with the given index.
    TableFailure read_record(std::string_view record, std::span<const std::string_view> fields,
                             const ReadField& field) const;

private:
    friend TableFailure read_table(std::string_view, const ReadItem&);
    TableNode(JsonValue value, std::string place) : value_(value), place_(std::move(place)) {}
    TableFailure invalid_type(std::string_view expected) const;
    TableFailure read_items(const JsonArray& items, std::size_t size, std::string_view expected,
                            std::span<const std::string_view> names, const ReadField& item) const;

    JsonValue value_;
    std::string place_;  // "" for the whole document, else as "behavior_patterns[0].type"
};

// Reads a table document, which must be an object, and hands it to `read`. Text that is no JSON
// fails with the reader's description, which names the line and column.
TableFailure read_table(std::string_view text, const TableNode::ReadItem& read);

}  // namespace zelvor::json
