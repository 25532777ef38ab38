#pragma once
// Python functions that classify an agent host's tool calls as memory writes and memory reads.
#include <optional>

#include "frame.h"

namespace zelvor::py::memory_guard {

std::optional<Record> classify_memory_write(AnyArg event, AnyArg ctx, OptTextList patterns, OptTextList tool_names);
bool classify_memory_read(AnyArg event, AnyArg ctx, OptTextList read_tool_names, OptTextList patterns,
                          OptTextList generic_read_tool_names);

}  // namespace zelvor::py::memory_guard
