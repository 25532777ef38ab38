/*
 * Decides whether a tool call reads agent memory. The tool name from the event or context is
 * lowercased and checked against the read tool list, which decides alone. If that fails, it is
 * checked against the generic read tools, which count only when the call's path argument matches
 * the default or the given memory path patterns.
 */
#include "read_classifier.h"

#include <array>
#include <string_view>

#include "memory_classifier/memory_classifier.h"
#include "unicode/normalization.h"

namespace zelvor::py::read_classifier {

using json::JsonValue;
using memory_classifier::default_memory_path_patterns;
using memory_classifier::default_memory_read_tool_names;
using memory_classifier::extract_tool_name;
using memory_classifier::matches_memory_path;
using memory_classifier::names_contain_tool;
using memory_classifier::pick_args;

namespace {

// Keys are tried in this order. With {"path": "", "file": "a.md"}, the empty "path" is skipped and
// "a.md" is the path.
constexpr std::array<std::string_view, 5> kReadPathKeys = {"path", "file_path", "filePath", "target", "file"};

const std::vector<std::string>& default_generic_read_tool_names() {
    static const std::vector<std::string> names = {"read", "read_file"};
    return names;
}

// The first non-empty string among the path keys of the call's arguments.
std::optional<std::string_view> read_path(JsonValue event, JsonValue ctx) {
    const JsonValue args = pick_args(event, ctx);
    auto members = args.if_object();
    // Arguments that are not an object, or an empty one, give no path.
    if (!members || members->empty()) return std::nullopt;
    for (std::string_view key : kReadPathKeys) {
        auto v = args.find(key);
        // A key whose value is not a string is skipped, not treated as an error.
        auto s = v ? v->if_string() : std::nullopt;
        if (s && !s->empty()) return s;
    }
    return std::nullopt;
}

}  // namespace

bool classify_memory_read(JsonValue event, JsonValue ctx, const MemoryReadOptions& options) {
    std::string tool = extract_tool_name(event, ctx);
    // A call whose tool name cannot be found is never a read.
    if (tool.empty()) return false;
    // The lowercased name is used for both list lookups.
    const std::string lowered_tool = unicode::to_lowercase(tool);
    const auto& read_tools = options.read_tool_names ? *options.read_tool_names : default_memory_read_tool_names();
    if (names_contain_tool(read_tools, lowered_tool)) return true;
    const auto& generic_tools =
        options.generic_read_tool_names ? *options.generic_read_tool_names : default_generic_read_tool_names();
    if (!names_contain_tool(generic_tools, lowered_tool)) return false;
    const auto path = read_path(event, ctx);
    // A generic read tool with no path argument is not counted as a memory read.
    if (!path) return false;
    return matches_memory_path(*path, default_memory_path_patterns()) ||
           (options.patterns && matches_memory_path(*path, *options.patterns));
}

}  // namespace zelvor::py::read_classifier
