#pragma once
// Whether a tool call reads an agent memory file, from the write classifier's steps.
#include <optional>
#include <string>
#include <vector>

#include "json/json_value.h"

namespace zelvor::py::read_classifier {

// Absent lists mean the default tables; given patterns widen the default patterns, never replace them.
struct MemoryReadOptions {
    std::optional<std::vector<std::string>> read_tool_names;
    std::optional<std::vector<std::string>> patterns;
    std::optional<std::vector<std::string>> generic_read_tool_names;  // default: "read", "read_file"
};

// Any read tool, or a generic read tool whose path argument points into memory.
bool classify_memory_read(json::JsonValue event, json::JsonValue ctx, const MemoryReadOptions& options);

}  // namespace zelvor::py::read_classifier
