/*
 * Decides whether an agent host's tool call writes to memory or reads from it. Both entry points
 * first convert the Python event and context through the JSON bridge. Write checks are handed to
 * the memory classifier, and its entry comes back as a Record. Read checks are made here: the
 * lowercased tool name is matched first against memory read tools, then against generic read
 * tools, and for a generic tool the path argument is matched against memory path patterns.
 */
#include "memory_guard.h"

#include <array>
#include <string_view>

#include "json_bridge.h"
#include "memory_records.h"
#include "memory_classifier/memory_classifier.h"
#include "unicode/normalization.h"

namespace zelvor::py::memory_guard {

namespace {

using json::JsonValue;
namespace mc = memory_classifier;

// Keys are tried in this order, and the first one holding a non-empty string gives the path. For
// example, {"path": "", "file": "a"} yields "a" because the empty "path" is skipped.
constexpr std::array<std::string_view, 5> kReadPathKeys = {"path", "file_path", "filePath", "target", "file"};

const std::vector<std::string>& default_generic_read_tool_names() {
    static const std::vector<std::string> names = {"read", "read_file"};
    return names;
}

// Any read tool, or a generic read tool whose path argument points into memory.
bool is_memory_read(JsonValue event, JsonValue ctx, const OptTextList& read_tool_names,
                    const OptTextList& patterns, const OptTextList& generic_read_tool_names) {
    std::string tool = mc::extract_tool_name(event, ctx);
    if (tool.empty()) return false;
    const std::string lowered_tool = unicode::to_lowercase(tool);
    // A dedicated read tool counts as a memory read without any look at its arguments. Here a
    // given name list replaces the defaults, unlike the path patterns below, which only widen
    // them.
    if (mc::names_contain_tool(read_tool_names ? *read_tool_names : mc::default_memory_read_tool_names(),
                               lowered_tool))
        return true;
    if (!mc::names_contain_tool(
            generic_read_tool_names ? *generic_read_tool_names : default_generic_read_tool_names(), lowered_tool))
        return false;

    const JsonValue args = mc::pick_args(event, ctx);
    auto members = args.if_object();
    // Missing arguments, or an empty object, leave no path to test, so a generic read without a
    // path is not a memory read.
    if (!members || members->empty()) return false;
    std::optional<std::string_view> path;
    for (std::string_view key : kReadPathKeys) {
        auto v = args.find(key);
        auto s = v ? v->if_string() : std::nullopt;
        if (s && !s->empty()) {
            path = s;
            break;
        }
    }
    if (!path) return false;
    // Given patterns widen the defaults, never replace them.
    return mc::matches_memory_path(*path, mc::default_memory_path_patterns()) ||
           (patterns && mc::matches_memory_path(*path, *patterns));
}

}  // namespace

std::optional<Record> classify_memory_write(AnyArg event, AnyArg ctx, OptTextList patterns, OptTextList tool_names) {
    // The documents are kept in locals so that the roots handed to the classifier stay valid for
    // the whole call.
    const json::JsonDocument event_value = from_py(event.obj);
    const json::JsonDocument ctx_value = from_py(ctx.obj);
    auto entry = mc::classify_memory_write(event_value.root(), ctx_value.root(),
                                           {std::move(patterns), std::move(tool_names)});
    if (!entry) return std::nullopt;
    return to_record(*entry);
}

bool classify_memory_read(AnyArg event, AnyArg ctx, OptTextList read_tool_names, OptTextList patterns,
                          OptTextList generic_read_tool_names) {
    const json::JsonDocument event_value = from_py(event.obj);
    const json::JsonDocument ctx_value = from_py(ctx.obj);
    return is_memory_read(event_value.root(), ctx_value.root(), read_tool_names, patterns, generic_read_tool_names);
}

}  // namespace zelvor::py::memory_guard
