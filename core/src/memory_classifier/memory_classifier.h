#pragma once
// Decides from a host's tool-call event and context whether a call writes an agent memory file,
// and which entry it writes. The read classifier lives beside the Python functions and reuses
// these steps.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.h"
#include "memory/memory.h"

namespace zelvor::memory_classifier {

using json::JsonValue;

// The default tables, in order; built once on first use.
const std::vector<std::string>& default_memory_write_tool_names();
const std::vector<std::string>& default_memory_path_patterns();
const std::vector<std::string>& default_memory_read_tool_names();

// An absent list means the default table; a given list (even an empty one) replaces it.
struct MemoryWriteOptions {
    std::optional<std::vector<std::string>> patterns;
    std::optional<std::vector<std::string>> tool_names;
};

// event "toolName", then ctx "tool"."name", "toolName", "name": the first string found, else "".
std::string extract_tool_name(JsonValue event, JsonValue ctx);

// The first of "params", "args", "arguments" in event, then in ctx, that is not null; else null.
JsonValue pick_args(JsonValue event, JsonValue ctx);

// Whether one of `names`, lower-cased, equals `lowered_tool`.
bool names_contain_tool(std::span<const std::string> names, std::string_view lowered_tool);

// Backslashes become slashes and both sides are lower-cased. A pattern without a slash must equal
// the base name; one that starts with a slash may occur anywhere; any other must have one of its
// non-overlapping occurrences start the path or follow a slash. Empty patterns are skipped.
bool matches_memory_path(std::string_view path, std::span<const std::string> patterns);

// The written content of a call whose arguments are `args` (an object); no value when nothing
// holds a string.
std::optional<std::string> pick_content(JsonValue args, std::string_view lowered_tool);

// The entry a memory-file write makes, or no value for any call that is not one.
std::optional<memory::MemoryEntry> classify_memory_write(JsonValue event, JsonValue ctx,
                                                         const MemoryWriteOptions& options);

}  // namespace zelvor::memory_classifier
