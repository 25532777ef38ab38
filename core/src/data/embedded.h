#pragma once
#include <string_view>

namespace zelvor {
// The content of a compiled-in table from core/data by its file name ("behavior_patterns.json"),
// or an empty view when there is no such table.
std::string_view embedded_data(std::string_view name);
}  // namespace zelvor
